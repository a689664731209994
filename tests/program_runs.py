"""Runs of programs from the Python tests (tests/python, tests/pictures),
every start checked as the C++ harnesses check theirs
(tests/child_process.h): a program that cannot be started fails the test
with the system's reason and what was being started, never as an exit
status of the program; a fork that the machine refuses for the moment
(EAGAIN, on a loaded machine or under a limit of processes) is tried again
for about five seconds first; and a sanitizer that broke down itself
fails the test as a failure of the machine, not of the program."""

import re
import subprocess
import time

# LeakSanitizer's "has encountered a fatal error" (it could not stop the
# program's threads: ptrace refused, no room for its thread) and the
# runtime's refused map of its own memory.
_BREAKDOWN = re.compile(r"[A-Za-z]+Sanitizer has encountered a fatal error"
                        r"|ERROR: [A-Za-z]+Sanitizer failed to (de)?allocate .*\(error code: [0-9]+\)")


def sanitizer_breakdown(err):
    """The lines from a sanitizer's own breakdown on in a standard error
    (text or bytes), or "" when it holds none."""
    if isinstance(err, bytes):
        err = err.decode("utf-8", "replace")
    lines = (err or "").splitlines()
    for k, line in enumerate(lines):
        if _BREAKDOWN.search(line):
            return "\n".join(lines[k:])
    return ""


def run_program(args, **kwargs):
    """subprocess.run(args, **kwargs), with its start and its sanitizer
    checked (see above). Raises AssertionError naming the program."""
    name = str(args[0])
    check = kwargs.pop("check", False)
    wait, waited = 0.02, 0.0
    while True:
        try:
            result = subprocess.run(args, **kwargs)
            break
        except BlockingIOError as e:
            if waited >= 5:
                raise AssertionError(f"the test could not start {name}: fork refused for "
                                     f"{waited:.0f} s: {e.strerror}") from e
            time.sleep(wait)
            waited += wait
            wait = min(2 * wait, 1.0)
        except subprocess.SubprocessError:
            raise  # a time-out: the program ran
        except OSError as e:
            raise AssertionError(f"the test could not start {name}: {e}") from e
    breakdown = sanitizer_breakdown(result.stderr)
    if breakdown:
        raise AssertionError(f"environment failure, not a fault of {name}: its sanitizer could "
                             "not do its own work on this machine (ptrace refused, no room for "
                             "its thread or its memory), so the run says nothing about the "
                             f"program:\n{breakdown}")
    if check:
        result.check_returncode()
    return result
