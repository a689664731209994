#!/usr/bin/env python3
"""The include graph's rules each find what they forbid: small trees made
here, one per rule, with one include that breaks it, and one that breaks
none.

Usage: include_rules_test.py INCLUDE_GRAPH_SCRIPT
"""

import os
import subprocess
import sys
import tempfile

# (the include, the file that has it, what the script must say); None: no fault.
CASES = [
    ('"cli/commands.h"', "src/ensemble/batch.cpp", "src/ensemble includes"),
    ('"cli/commands.h"', "python/src/module.cpp", "python includes"),
    ('"aggregation/ppclus.h"', "src/driver/run_driver.cpp", "reaches the engine"),
    ('"geometry/point3.h"', "src/ensemble/batch.cpp", "reaches the engine"),
    ('"io/console.h"', "src/aggregation/ppclus.cpp", "above it"),
    ('"api/build.h"', "src/aggregation/ppclus.cpp", "above it"),
    ('"aggregation/ppclus.h"', "src/api/aggregate.cpp", None),
    ('"api/build.h"', "src/driver/run_driver.cpp", None),
]

# Every file that the cases name or include.
FILES = ["src/ensemble/batch.cpp", "src/cli/commands.h", "python/src/module.cpp",
         "src/driver/run_driver.cpp", "src/aggregation/ppclus.h", "src/aggregation/ppclus.cpp",
         "src/geometry/point3.h", "src/io/console.h", "src/api/build.h", "src/api/aggregate.cpp"]


def run_case(script, include, where):
    with tempfile.TemporaryDirectory() as repo:
        for f in FILES:
            os.makedirs(os.path.join(repo, os.path.dirname(f)), exist_ok=True)
            with open(os.path.join(repo, f), "w") as out:
                out.write(f'#include {include}\n' if f == where else "// empty\n")
        p = subprocess.run([sys.executable, script, repo], capture_output=True, text=True)
        return p.returncode, p.stderr


def main():
    script = sys.argv[1]
    failures = 0
    for include, where, says in CASES:
        status, err = run_case(script, include, where)
        if says is None and status != 0:
            print(f"FAULT: {where} including {include} was refused: {err}")
            failures += 1
        elif says is not None and (status == 0 or says not in err):
            print(f"FAULT: {where} including {include} passed or was not named ({says!r}): {err}")
            failures += 1
        else:
            print(f"ok: {where} including {include}: {'refused' if says else 'allowed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
