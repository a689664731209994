"""build(): the console program's aggregates, bit for bit, with the counts
of its messages; settings refused by name; the interpreter lock released;
Ctrl-C stops a build."""

import doctest
import math
import os
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import aggregate
from conftest import run_program

# npart, nsamp (None: npart), kf, df, mode for Python, the console's mode
# number, seed.
SAME_AS_CONSOLE = [
    (1000, None, 4.5, 1.8, "cca", 0, 12345),
    (600, None, 1.3, 1.8, "cca", 0, -12345),        # merges not combined
    (400, None, 4.5, 1.8, "pca", 1, 7),
    (200, None, 20.0, 2.5, "pca", 1, -3),           # monomers that do not fit
    (300, None, 1.3, 1.8, "pca", 1, -99),
    (64, None, 4.5, 1.8, "chain", -1, 1),
    (40, None, 0.0, -1.0, "chain", -1, 5),          # the chain takes no law
    (20, 30, 4.5, 1.8, "cca", 0, -7),               # nsamp > npart: dropped passes
    (100, 150, 4.5, 1.8, "cca", 0, 11),
    (40, 100, 4.5, 1.8, "pca", 1, -5),              # nsamp > npart, one pass
    (100, None, 4.5, 1.8, 7, 7, 3),                 # console mode numbers
    (100, None, 4.5, 1.8, -4, -4, 3),
    (150, None, "4.5D0", "18e-1", "cca", 0, 21),    # settings-file notation
    (100, None, 1.0000000596046448, 1.8, "cca", 0, 3),  # shortest decimal decides the float
    (120, None, np.float32(2.2), np.float32(2.1), "cca", 0, 8),
    (500, None, 4.5, 2.5, "cca", 0, 2147483647),
    (200, None, 8.0, 1.5, "pca", 1, -2147483647),
    (100, None, 4.5, 1.8, "cca", 0, 0),
    (2, None, 4.5, 1.8, "cca", 0, 4),
    (1, None, 4.5, 1.8, "pca", 1, 4),
]


@pytest.mark.parametrize("npart,nsamp,kf,df,mode,iccmod,seed", SAME_AS_CONSOLE)
def test_build_gives_the_console_file_and_its_message_counts(
        console, tmp_path, npart, nsamp, kf, df, mode, iccmod, seed):
    run = console(npart, npart if nsamp is None else nsamp, kf, df, iccmod, seed)
    r = aggregate.build(npart, kf, df, mode=mode, seed=seed, nsamp=nsamp)

    assert r.xyz.dtype == np.float32 and r.xyz.shape == (npart, 3)
    path = tmp_path / "python.dat"
    aggregate.write(path, r.xyz)
    assert path.read_bytes() == run.out
    assert aggregate.coordinate_text(r.xyz).encode() == run.out
    assert (r.merges_not_combined, r.misfits) == (run.merges_not_combined, run.misfits)
    assert r.passes >= (1 if npart > 0 else 0)


def test_cases_cover_the_messages_and_dropped_passes():
    """The table above is only as good as what it exercises."""
    seen = [aggregate.build(n, kf, df, mode=m, seed=s, nsamp=ns)
            for n, ns, kf, df, m, _, s in SAME_AS_CONSOLE]
    assert any(r.merges_not_combined > 0 for r in seen)
    assert any(r.misfits > 0 for r in seen)
    assert any(r.passes > 1 for r in seen)


def test_result_settings_and_array_protocol():
    r = aggregate.build(30, 1.3, "1.8", mode=5, seed=-4)
    assert r.settings == aggregate.Settings(npart=30, nsamp=30, kf=1.3, df=1.8, mode="pca",
                                            seed=-4)
    # The settings reported give the same aggregate again.
    s = r.settings
    again = aggregate.build(s.npart, s.kf, s.df, s.mode, s.seed, s.nsamp)
    assert again.xyz.tobytes() == r.xyz.tobytes()
    odd = aggregate.build(10, 1.0000000596046448, 1.8, seed=1).settings
    assert np.float32(odd.kf) == np.nextafter(np.float32(1), np.float32(2))
    assert np.asarray(r) is r.xyz and len(r) == r.n == 30
    assert np.asarray(r, dtype=np.float64).dtype == np.float64
    assert "n=30" in repr(r)


def test_the_package_docstring_example_holds():
    outcome = doctest.testmod(aggregate)
    assert outcome.attempted >= 3 and outcome.failed == 0


def test_a_seed_and_its_negative_give_the_same_aggregate():
    a = aggregate.build(300, 4.5, 1.8, seed=77)
    b = aggregate.build(300, 4.5, 1.8, seed=-77)
    c = aggregate.build(300, 4.5, 1.8, seed=78)
    assert np.array_equal(a.xyz, b.xyz) and not np.array_equal(a.xyz, c.xyz)


BAD_SETTINGS = [
    (dict(npart=-1), ValueError, "npart = -1"),
    (dict(npart=80001), ValueError, "npart = 80001"),
    (dict(npart=1.5), TypeError, "npart = 1.5"),
    (dict(npart=True), TypeError, "npart = True"),
    (dict(npart="10"), TypeError, "npart = '10'"),
    (dict(nsamp=80001), ValueError, "nsamp = 80001"),
    (dict(nsamp=-3), ValueError, "nsamp = -3"),
    (dict(nsamp=10), ValueError, "nsamp = 10"),
    (dict(npart=0), ValueError, "npart = 0"),
    (dict(df=3.5), ValueError, "df = 3.5"),
    (dict(df=0.5, mode="pca"), ValueError, "df = 0.5"),
    (dict(threads=1025), ValueError, "threads = 1025"),
    (dict(mode=2**40), ValueError, "mode = 1099511627776"),
    (dict(kf=0.0), ValueError, "kf = 0"),
    (dict(kf=-1.3), ValueError, "kf = -1.3"),
    (dict(kf=math.inf), ValueError, "kf = inf"),
    (dict(kf="NaN"), ValueError, "kf = nan"),
    (dict(kf=1e-50), ValueError, "kf = 0"),         # below the smallest float
    (dict(kf="4,5"), ValueError, "kf = '4,5'"),
    (dict(kf=None), TypeError, "kf = None"),
    (dict(df=0), ValueError, "df = 0"),
    (dict(df=1e39), ValueError, "df = inf"),        # beyond the largest float
    (dict(df="x"), ValueError, "df = 'x'"),
    (dict(kf=0.0, mode="pca"), ValueError, "kf = 0"),
    (dict(mode="dlx"), ValueError, "mode = 'dlx'"),
    (dict(mode=0.0), TypeError, "mode = 0.0"),
    (dict(seed=2**31), ValueError, "seed = 2147483648"),
    (dict(seed=-2**31), ValueError, "seed = -2147483648"),
    (dict(seed=3.0), TypeError, "seed = 3.0"),
    (dict(threads=0), ValueError, "threads = 0"),
    (dict(threads=2.0), TypeError, "threads = 2.0"),
]


@pytest.mark.parametrize("precision", ["reference", "refined"])
def test_threads_of_a_build_change_nothing(precision):
    # kf 1.3: merges that take many trials, and some that are not combined.
    one = aggregate.build(2000, 1.3, 1.8, seed=5, precision=precision)
    assert one.merges_not_combined > 0
    for threads in (2, 4):
        many = aggregate.build(2000, 1.3, 1.8, seed=5, precision=precision, threads=threads)
        assert many.xyz.tobytes() == one.xyz.tobytes(), threads
        assert (many.merges_not_combined, many.misfits, many.passes) == \
            (one.merges_not_combined, one.misfits, one.passes)


@pytest.mark.parametrize("change,error,prefix", BAD_SETTINGS)
def test_bad_settings_are_refused_by_name(change, error, prefix):
    settings = dict(npart=100, kf=4.5, df=1.8, mode="cca", seed=1, nsamp=None)
    settings.update(change)
    with pytest.raises(error) as e:
        aggregate.build(**settings)
    assert str(e.value).startswith(prefix + ":"), str(e.value)


@pytest.mark.parametrize("long_call", [
    lambda: aggregate.build(20000, 4.5, 1.8, mode="pca", seed=3),
    lambda: aggregate.batch(range(8), 8000, 4.5, 1.8, mode="pca", workers=2),
], ids=["build", "batch"])
def test_another_thread_runs_while_a_build_is_in_progress(long_call):
    span = {}

    def long_build():
        span["start"] = time.monotonic()
        long_call()
        span["end"] = time.monotonic()

    t = threading.Thread(target=long_build)
    ticks = []
    t.start()
    while t.is_alive():
        ticks.append(time.monotonic())
    t.join()
    during = [x for x in ticks if span["start"] < x < span["end"]]
    length = span["end"] - span["start"]
    assert length > 0.1, "the build is too short to tell"
    # Holding the lock, the build would leave this thread one gap as long
    # as itself.
    gaps = np.diff([span["start"]] + during + [span["end"]])
    assert gaps.max() < length / 4, (gaps.max(), length)


INTERRUPTED = textwrap.dedent("""
    import os, signal, sys, threading, time
    import aggregate
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    t = time.monotonic()
    try:
        # Every pass must end on exactly 79999 of 80000 monomers: in
        # practice it never does.
        aggregate.build(79999, 4.5, 1.8, mode="cca", seed=1, nsamp=80000)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted after %.2f s" % (time.monotonic() - t))
    r = aggregate.build(500, 1.3, 1.8, seed=5)
    sys.stdout.write(aggregate.coordinate_text(r.xyz))
""")


def test_ctrl_c_stops_a_build_and_the_next_build_is_unaffected(python_exe):
    p = run_program([python_exe, "-c", INTERRUPTED], capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr.decode()
    first, rest = p.stdout.decode().split("\n", 1)
    assert first.startswith("interrupted after"), first
    assert rest == aggregate.coordinate_text(aggregate.build(500, 1.3, 1.8, seed=5).xyz)


THREAD_TABLE = [(300 + 40 * k, (4.5, 1.3, 8.0)[k % 3], (1.8, 2.2)[k % 2], ("cca", "pca")[k % 2],
                 -k if k % 4 == 0 else 1000 + k) for k in range(16)]


def test_builds_on_many_python_threads_at_once_equal_builds_one_after_another():
    alone = [aggregate.coordinate_text(aggregate.build(n, kf, df, m, seed=s).xyz)
             for n, kf, df, m, s in THREAD_TABLE]
    threads = 8
    start = threading.Barrier(threads)
    together = [None] * len(THREAD_TABLE)

    def work(k):
        start.wait()
        for i in range(k, len(THREAD_TABLE), threads):
            n, kf, df, m, s = THREAD_TABLE[i]
            together[i] = aggregate.coordinate_text(aggregate.build(n, kf, df, m, seed=s).xyz)

    pool = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    assert together == alone
