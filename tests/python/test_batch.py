"""batch(): many aggregates on threads, each the one build() gives for its
seed, whatever the number of workers."""

import os
import subprocess
import textwrap

import numpy as np
import pytest

import aggregate
from conftest import run_program

WORKERS = [1, 2, 4, 8, None]

ENSEMBLES = [
    # seeds, npart, kf, df, mode, nsamp
    (range(1, 25), 300, 4.5, 1.8, "cca", None),
    ([5, -3, 5, 2147483647, 0, 40, 41, 42], 150, 1.3, 1.8, "cca", None),
    (range(-12, 0), 200, 20.0, 2.5, "pca", None),
    (range(7, 15), 25, 4.5, 1.8, "cca", 40),
    (range(3), 50, 0.0, 0.0, "chain", None),
]


def same(a, b):
    return (a.xyz.tobytes() == b.xyz.tobytes() and a.settings == b.settings
            and (a.merges_not_combined, a.misfits, a.passes)
            == (b.merges_not_combined, b.misfits, b.passes))


@pytest.mark.parametrize("workers", WORKERS)
@pytest.mark.parametrize("seeds,npart,kf,df,mode,nsamp", ENSEMBLES)
def test_batch_equals_build_for_every_seed(workers, seeds, npart, kf, df, mode, nsamp):
    results = aggregate.batch(seeds, npart, kf, df, mode, nsamp=nsamp, workers=workers)
    assert len(results) == len(seeds)
    for s, r in zip(seeds, results):
        assert r.settings.seed == s
        assert same(r, aggregate.build(npart, kf, df, mode, seed=s, nsamp=nsamp)), s


def test_threads_of_each_build_change_nothing():
    results = aggregate.batch(range(1, 5), 1500, 1.3, 1.8, workers=2, threads=3)
    for s, r in zip(range(1, 5), results):
        assert same(r, aggregate.build(1500, 1.3, 1.8, seed=s)), s


def test_workers_times_threads_are_cut_to_the_free_cores():
    cores = aggregate._core.cores_free()
    assert 1 <= cores <= len(os.sched_getaffinity(0))
    with pytest.warns(RuntimeWarning, match=f"workers = 2 with threads = {cores + 1} asks for "
                                            f"{2 * (cores + 1)} threads"):
        results = aggregate.batch([1, 2], 300, 1.3, 1.8, workers=2, threads=cores + 1)
    for s, r in zip([1, 2], results):
        assert same(r, aggregate.build(300, 1.3, 1.8, seed=s)), s


def test_an_ensemble_differs_from_seed_to_seed():
    results = aggregate.batch(range(1, 9), 100, 4.5, 1.8, workers=1)
    assert len({r.xyz.tobytes() for r in results}) == 8


def test_no_seeds_no_results():
    assert aggregate.batch([], 100, 4.5, 1.8) == []


@pytest.mark.parametrize("args,kwargs,error,prefix", [
    (([1, 2], 100, 4.5, 1.8), dict(workers=0), ValueError, "workers = 0"),
    (([1, 2], 100, 4.5, 1.8), dict(workers=2.0), TypeError, "workers = 2.0"),
    (([1, 2], 100, 4.5, 1.8), dict(workers=100000), ValueError, "workers = 100000"),
    (([1, 2], 100, 4.5, 1.8), dict(workers=64, threads=64), ValueError, "workers = 64"),
    (([1, 2], 100, 4.5, 1.8), dict(threads=100000), ValueError, "threads = 100000"),
    (([1, 2], 100, 4.5, 1.8), dict(threads=0), ValueError, "threads = 0"),
    (([1, 2**31], 100, 4.5, 1.8), {}, ValueError, "seed = 2147483648"),
    (([1, "2"], 100, 4.5, 1.8), {}, TypeError, "seed = '2'"),
    (([1, 2], 100, -4.5, 1.8), {}, ValueError, "kf = -4.5"),
    (([1, 2], 80001, 4.5, 1.8), {}, ValueError, "npart = 80001"),
])
def test_bad_arguments_are_refused_before_anything_is_built(args, kwargs, error, prefix):
    with pytest.raises(error) as e:
        aggregate.batch(*args, **kwargs)
    assert str(e.value).startswith(prefix + ":"), str(e.value)


def test_progress_bar_only_when_asked_or_on_a_terminal(capfd):
    aggregate.batch(range(6), 50, 4.5, 1.8, workers=1)
    assert capfd.readouterr().err == ""          # standard error is not a terminal here
    aggregate.batch(range(6), 50, 4.5, 1.8, workers=1, progress=True)
    err = capfd.readouterr().err
    assert "6/6" in err and "aggregate" in err
    aggregate.batch(range(6), 50, 4.5, 1.8, workers=1, progress=False)
    assert capfd.readouterr().err == ""


def test_progress_bar_by_itself_on_a_terminal(python_exe):
    main, side = os.openpty()
    script = "import aggregate; aggregate.batch(range(6), 50, 4.5, 1.8, workers=1)"
    p = subprocess.Popen([python_exe, "-c", script], stderr=side, stdout=subprocess.PIPE)
    os.close(side)
    seen = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:      # the terminal's other side is closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(main)
    assert p.wait(timeout=60) == 0 and p.stdout.read() == b""
    assert b"6/6" in seen and b"batch" in seen, seen


INTERRUPTED = textwrap.dedent("""
    import os, signal, threading, time
    import aggregate
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    t = time.monotonic()
    try:
        # Passes that in practice never end on exactly 79999 monomers.
        aggregate.batch(range(1, 9), 79999, 4.5, 1.8, nsamp=80000, workers=WORKERS)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted after %.2f s" % (time.monotonic() - t))
    print(threading.active_count(), "threads")
""")


@pytest.mark.parametrize("workers", [1, 3])
def test_ctrl_c_stops_a_batch_and_its_threads(python_exe, workers):
    script = INTERRUPTED.replace("WORKERS", str(workers))
    p = run_program([python_exe, "-c", script], capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr.decode()
    lines = p.stdout.decode().splitlines()
    assert lines[0].startswith("interrupted after"), lines
    assert lines[1] == "1 threads"
