#!/usr/bin/env python3
"""The house's include graph: no cycle between folders or between files.

Reads every quoted #include of the project's sources (src/, include/,
python/src/), resolves it as the compiler does (next to the including file,
then below src/ and include/), and fails when
  - an include names no file of the project (a graph with a hole could hide
    a cycle),
  - two folders include each other, directly or through others,
  - two files include each other, directly or through others,
  - the core (src/random, src/geometry, src/aggregation) or the public header
    (include/aggregate) includes anything above it: the core reports to a
    sink and knows no console, text or file, and the public header needs only
    the standard library;
  - a folder above the core includes the core other than through the
    library's face, src/api (the console program, the tools and Python reach
    the engine only through it);
  - the ensemble services or the Python module include the command line.

Usage: include_graph.py [REPOSITORY]   (default: the folder above this one)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_TOPS = ("src", "include", os.path.join("python", "src"))
SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
# What each folder at the bottom of the house may include besides itself.
BOTTOM = {
    "src/random": set(),
    "src/geometry": set(),
    "src/aggregation": {"src/random", "src/geometry", "include/aggregate"},
    "include/aggregate": set(),
    "src/growth": {"src/random", "src/geometry", "include/aggregate"},
    "src/radii": {"include/aggregate"},
}
# The engine, which everything above reaches only through the library's
# face (src/api and its public header); the folders of other engines of
# the same floor (growth models) may use its generator and geometry.
ENGINE = {"src/random", "src/geometry", "src/aggregation", "src/growth", "src/radii"}
MAY_REACH_ENGINE = {"src/api"}
# Includes that the house forbids between folders above the engine: the
# services never include the command line, nor Python the command line.
FORBIDDEN = {
    ("src/ensemble", "src/cli"),
    ("python", "src/cli"),
}


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "python":
        return "python"
    return "/".join(parts[:2])


def sources(repo):
    found = []
    for top in SOURCE_TOPS:
        for d, _, names in os.walk(os.path.join(repo, top)):
            for n in names:
                if n.endswith(SUFFIXES):
                    found.append(os.path.relpath(os.path.join(d, n), repo).replace(os.sep, "/"))
    return sorted(found)


def resolve(repo, including, name):
    for c in (os.path.join(os.path.dirname(including), name), os.path.join("src", name),
              os.path.join("include", name)):
        c = os.path.normpath(c).replace(os.sep, "/")
        if os.path.isfile(os.path.join(repo, c)):
            return c
    return None


def cycle_in(graph):
    """A cycle of the directed graph as a list of nodes (first repeated last), or None."""
    state = {}  # absent: unseen; 1: on the path; 2: done
    path = []

    def visit(n):
        state[n] = 1
        path.append(n)
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                return path[path.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    files = sources(repo)
    if not files:
        print(f"include_graph: no sources below {repo}", file=sys.stderr)
        return 1
    faults = []
    file_graph, folder_graph = {}, {}
    for f in files:
        with open(os.path.join(repo, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(repo, f, m.group(1))
                if target is None:
                    faults.append(f'{f}:{number}: "{m.group(1)}" is no file of the project')
                    continue
                file_graph.setdefault(f, set()).add(target)
                a, b = folder_of(f), folder_of(target)
                if a != b:
                    folder_graph.setdefault(a, set()).add(b)
                    if a in BOTTOM and b not in BOTTOM[a]:
                        faults.append(f"{f}:{number}: {a} includes {target} from {b}, above it")
                    if b in ENGINE and a not in ENGINE and a not in MAY_REACH_ENGINE:
                        faults.append(f"{f}:{number}: {a} reaches the engine ({target}) "
                                      "other than through src/api")
                    if (a, b) in FORBIDDEN:
                        faults.append(f"{f}:{number}: {a} includes {target} from {b}")
    for kind, graph in (("folders", folder_graph), ("files", file_graph)):
        cycle = cycle_in(graph)
        if cycle:
            faults.append(f"a cycle between {kind}: " + " -> ".join(cycle))
    for fault in faults:
        print(fault, file=sys.stderr)
    edges = sum(len(v) for v in folder_graph.values())
    print(f"include_graph: {len(files)} files, {edges} includes between folders, "
          f"{'no fault' if not faults else str(len(faults)) + ' faults'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
