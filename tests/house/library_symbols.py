#!/usr/bin/env python3
"""The installed library defines no name outside namespace aggregate.

Reads the external symbols that a static library defines (nm) and fails on
any whose outermost namespace is not aggregate, other than those of the
C++ runtime and standard library (std, __gnu_cxx: template instantiations
and their statics, which the compiler emits into every library that uses
them) and the compiler's own references and helpers (DW.ref.*,
__clang_call_terminate). A program that links
the library can then define any name of its own outside namespace aggregate
without clashing with it or silently replacing one of its functions.

Usage: library_symbols.py LIBRARY.a [NM]
"""

import re
import subprocess
import sys

ALLOWED_OUTER = {"aggregate", "std", "__gnu_cxx"}
# Functions that the compiler itself emits into the objects it makes.
COMPILER_HELPERS = {"__clang_call_terminate"}
# Special names: vtables, typeinfo and its name, VTTs, construction vtables,
# guard variables, and thunks, each followed by the entity they belong to.
SPECIAL = re.compile(r"^(TV|TI|TS|TT|TC|GV|Th[n]?\d+_|Tv[n]?\d+_[n]?\d+_|Tc)")


def outer_name(mangled):
    """The outermost name of an Itanium-mangled symbol (None when it is not
    one)."""
    if not mangled.startswith("_Z"):
        return None
    s = mangled[2:]
    while True:
        m = SPECIAL.match(s)
        if not m:
            break
        s = s[m.end():]
    while s.startswith("Z"):  # an entity local to a function: its function
        s = s[1:]
    if s.startswith("N"):
        s = s[1:]
        s = s.lstrip("rVK")
    if s.startswith("St") or s.startswith("Sa") or s.startswith("Sb") or s.startswith("Ss"):
        return "std"
    m = re.match(r"(\d+)", s)
    if not m:
        return None
    n = int(m.group(1))
    return s[m.end():m.end() + n]


def main():
    library = sys.argv[1]
    nm = sys.argv[2] if len(sys.argv) > 2 else "nm"
    try:
        out = subprocess.run([nm, "-g", "--defined-only", library], capture_output=True,
                             text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"library_symbols: cannot run {nm} on {library}: {e}", file=sys.stderr)
        return 2
    names = [line.split()[-1] for line in out.splitlines() if len(line.split()) == 3]
    if not names:
        print(f"library_symbols: {library} defines no symbol: not a library?", file=sys.stderr)
        return 1
    faults = []
    for name in sorted(set(names)):
        if name.startswith("DW.ref.") or name in COMPILER_HELPERS:
            continue
        outer = outer_name(name)
        if outer not in ALLOWED_OUTER:
            faults.append(name)
    for f in faults[:50]:
        demangled = subprocess.run(["c++filt", f], capture_output=True, text=True).stdout.strip()
        print(f"defined outside namespace aggregate: {f} ({demangled})", file=sys.stderr)
    print(f"library_symbols: {len(set(names))} external symbols, {len(faults)} outside aggregate")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
