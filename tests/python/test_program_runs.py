"""The runs of programs from the Python tests (tests/program_runs.py): a
program that cannot be started fails the test naming it and the reason,
the program's own statuses (127 included) are its own, and a sanitizer's
own breakdown is a failure of the machine."""

import pytest

from conftest import run_program


def stand_in(tmp_path, body):
    path = tmp_path / "stand-in"
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(0o755)
    return str(path)


def test_a_program_that_cannot_start_is_no_status(tmp_path):
    missing = str(tmp_path / "no-such-program")
    with pytest.raises(AssertionError, match=f"could not start {missing}: .*No such file"):
        run_program([missing])
    plain = tmp_path / "plain"
    plain.write_text("not a program")
    with pytest.raises(AssertionError, match="could not start .*Permission denied"):
        run_program([str(plain)])


@pytest.mark.parametrize("status", [0, 2, 126, 127])
def test_the_programs_own_statuses_are_its_own(tmp_path, status):
    p = run_program([stand_in(tmp_path, f"echo said >&2; exit {status}")], capture_output=True, text=True)
    assert (p.returncode, p.stderr) == (status, "said\n")


def test_a_sanitizers_breakdown_is_a_failure_of_the_machine(tmp_path):
    text = ("==7==LeakSanitizer has encountered a fatal error.\n"
            "==7==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)")
    program = stand_in(tmp_path, f"echo 'a line of its own' >&2; echo '{text}' >&2; exit 1")
    with pytest.raises(AssertionError, match="environment failure, not a fault of") as e:
        run_program([program], capture_output=True)
    assert str(e.value).endswith(text)
    # A finding of the sanitizer is the program's: its status comes back.
    finding = stand_in(tmp_path, "echo '==7==ERROR: AddressSanitizer: heap-use-after-free' >&2; exit 1")
    assert run_program([finding], capture_output=True).returncode == 1
