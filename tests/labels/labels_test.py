#!/usr/bin/env python3
"""Every test of the build carries exactly one of the labels quick and slow.

Usage: labels_test.py CTEST BUILD_DIR
"""

import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    p = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if p.returncode != 0:
        print(f"{ctest} --show-only failed ({p.returncode}):\n{p.stderr}", file=sys.stderr)
        return 1
    tests = json.loads(p.stdout)["tests"]
    faults, counts = [], {"quick": 0, "slow": 0}
    for t in tests:
        labels = next((prop["value"] for prop in t.get("properties", [])
                       if prop["name"] == "LABELS"), [])
        kinds = [k for k in ("quick", "slow") if k in labels]
        if len(kinds) != 1:
            faults.append(f"{t['name']}: labels {labels or 'none'}: give it quick or slow")
        else:
            counts[kinds[0]] += 1
    for f in faults:
        print(f, file=sys.stderr)
    print(f"{len(tests)} tests: {counts['quick']} quick, {counts['slow']} slow, "
          f"{len(faults)} without one of them")
    return 1 if faults or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
