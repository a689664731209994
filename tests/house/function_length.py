#!/usr/bin/env python3
"""Functions of the ensemble services and the command line are short.

Finds every function body in the C++ sources of the folders named (by
default src/ensemble and src/cli) and fails when one is longer than the
limit (60 lines from the line of its opening brace to that of its closing
one). Bodies are found by their braces, outside comments, strings and
character literals: a brace that follows a parenthesised parameter list
(with const, noexcept, override, a trailing return type or a constructor's
initialisers between) opens a function; braces of namespaces, classes,
enums and initialisers do not. Lambdas count towards the function that
holds them.

Usage: function_length.py REPOSITORY [FOLDER...]
"""

import os
import re
import sys

LIMIT = 60
SUFFIXES = (".h", ".cpp")


def code_only(text):
    """The text with comments, strings and character literals blanked
    (line ends kept, so that line numbers stay)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j, n - 1) - i + 1))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


HEAD = re.compile(r"\)\s*(const\s*)?(noexcept\s*)?(override\s*)?(final\s*)?(->\s*[\w:<>,\s*&]+)?$")
NOT_FUNCTION = re.compile(r"\b(namespace|class|struct|enum|union)\b[^;{)]*$")


def opens_function(before):
    """Whether the text before a brace (stripped) ends like a function's head."""
    tail = before[-400:]
    if NOT_FUNCTION.search(tail):
        return False
    if HEAD.search(tail):
        return not re.search(r"\b(if|for|while|switch|catch)\s*\([^()]*(\([^()]*\)[^()]*)*\)\s*$", tail)
    # A constructor's initialiser list: ") : a_(x), b_(y)" ends in ")".
    return False


def long_functions(path):
    text = code_only(open(path, encoding="utf-8", errors="replace").read())
    found, stack, line = [], [], 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            in_function = any(kind == "f" for kind, _ in stack)
            kind = "f" if not in_function and opens_function(text[:i].rstrip()) else "b"
            stack.append((kind, line))
        elif c == "}" and stack:
            kind, start = stack.pop()
            if kind == "f" and line - start + 1 > LIMIT:
                found.append((start, line - start + 1))
    return found


def main():
    repo = sys.argv[1]
    folders = sys.argv[2:] or ["src/ensemble", "src/cli"]
    faults = []
    for folder in folders:
        for d, _, names in os.walk(os.path.join(repo, folder)):
            for name in sorted(names):
                if name.endswith(SUFFIXES):
                    p = os.path.join(d, name)
                    for start, length in long_functions(p):
                        faults.append(f"{os.path.relpath(p, repo)}:{start}: a function of {length} lines")
    for f in faults:
        print(f, file=sys.stderr)
    print(f"function_length: {len(faults)} functions over {LIMIT} lines in {', '.join(folders)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
