#!/usr/bin/env python3
"""Benchmark of the Python package against the console program (not a test:
no time ever fails it).

1. One large build: the console program (a whole run: start, build, file)
   against aggregate.build() followed by aggregate.write() of the same
   settings in this process (write() also syncs the file to the disk,
   which the console program does not), alternating, REPEAT times each;
   the minimum and the median are shown, with the ratio of the minima of
   the whole run and of build() + write(). The two files are compared
   byte for byte.
2. An ensemble: aggregate.batch() of SEEDS aggregates with workers 1, 2, 4,
   8 and one per CPU; the time, aggregates per second and the speed-up over
   one worker. For reference, the same ensemble as that many console runs
   one after another and as a loop of aggregate.build().

Usage (from the repository, after a build with the module):
    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [options]
Options: --console PATH (default build/aggregate), --npart N (80000),
--mode cca|pca (cca), --kf, --df, --seed, --repeat N (3), --batch-npart
N (300), --seeds N (200), --quick (npart 20000, repeat 2, 100 seeds).

Prints a Markdown table on standard output. Exit status 1 when a file of
the module differs from the console program's, or a batch from the builds.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import aggregate

ROOT = Path(__file__).resolve().parent.parent
ICCMOD = {"cca": 0, "pca": 1}


def console_run(exe, folder, npart, kf, df, iccmod, seed):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "input_.dat").write_text(f"bench\n{npart} {npart} {kf} {df} {iccmod} {seed}\nout.dat\n")
    t = time.perf_counter()
    subprocess.run([exe], cwd=folder, input=b"\n\n", stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t, (folder / "out.dat").read_bytes()


def python_run(folder, npart, kf, df, mode, seed):
    """Seconds of build() alone, of build() and write(), and the file."""
    path = folder / "python.dat"
    t = time.perf_counter()
    r = aggregate.build(npart, kf, df, mode=mode, seed=seed)
    built = time.perf_counter() - t
    aggregate.write(path, r.xyz)
    return built, time.perf_counter() - t, path.read_bytes()


def fmt(seconds):
    return f"{seconds:.3f}" if seconds < 10 else f"{seconds:.2f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--console", default=str(ROOT / "build" / "aggregate"))
    ap.add_argument("--npart", type=int, default=80000)
    ap.add_argument("--mode", choices=sorted(ICCMOD), default="cca")
    ap.add_argument("--kf", default="4.5")
    ap.add_argument("--df", default="1.8")
    ap.add_argument("--seed", type=int, default=12345)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--batch-npart", type=int, default=300)
    ap.add_argument("--seeds", type=int, default=200)
    ap.add_argument("--quick", action="store_true")
    a = ap.parse_args()
    if a.quick:
        a.npart, a.repeat, a.seeds = 20000, 2, 100
    cpus = len(os.sched_getaffinity(0))
    status = 0

    print(f"aggregate {aggregate.__version__}, Python {sys.version.split()[0]}, "
          f"{cpus} CPUs usable, load average {os.getloadavg()[0]:.1f} at the start\n")
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        console_times, build_times, python_times = [], [], []
        for k in range(a.repeat):
            tc, console_bytes = console_run(a.console, scratch / f"c{k}", a.npart, a.kf, a.df,
                                            ICCMOD[a.mode], a.seed)
            tb, tp, python_bytes = python_run(scratch, a.npart, a.kf, a.df, a.mode, a.seed)
            console_times.append(tc)
            build_times.append(tb)
            python_times.append(tp)
            if python_bytes != console_bytes:
                status = 1
            print(f"  run {k + 1}: console {fmt(tc)} s, Python {fmt(tp)} s", file=sys.stderr)
        print(f"### One build: {a.mode}, npart {a.npart}, kf {a.kf}, Df {a.df}, seed {a.seed}\n")
        print("| | min s | median s | runs | same bytes |")
        print("|---|---:|---:|---:|---|")
        same = "yes" if status == 0 else "NO"
        print(f"| console program (whole run) | {fmt(min(console_times))} | "
              f"{fmt(statistics.median(console_times))} | {a.repeat} | |")
        print(f"| aggregate.build | {fmt(min(build_times))} | "
              f"{fmt(statistics.median(build_times))} | {a.repeat} | |")
        print(f"| aggregate.build + write | {fmt(min(python_times))} | "
              f"{fmt(statistics.median(python_times))} | {a.repeat} | {same} |")
        ratio = min(python_times) / min(console_times)
        print(f"\nPython / console (minima): {ratio:.3f} ({(ratio - 1) * 100:+.1f} %)\n")

        seeds = list(range(1, a.seeds + 1))
        n = a.batch_npart
        t = time.perf_counter()
        for s in seeds:
            console_run(a.console, scratch / "ensemble", n, a.kf, a.df, ICCMOD[a.mode], s)
        t_console = time.perf_counter() - t
        t = time.perf_counter()
        reference = [aggregate.build(n, a.kf, a.df, mode=a.mode, seed=s) for s in seeds]
        t_loop = time.perf_counter() - t
        print(f"### Ensemble: {len(seeds)} aggregates of {n} monomers ({a.mode}, kf {a.kf}, "
              f"Df {a.df}, seeds 1-{len(seeds)})\n")
        print("| how | workers | s | aggregates/s | speed-up over 1 worker | same as build |")
        print("|---|---:|---:|---:|---:|---|")
        print(f"| console runs one after another | 1 | {fmt(t_console)} | "
              f"{len(seeds) / t_console:.0f} | | |")
        print(f"| loop of aggregate.build | 1 | {fmt(t_loop)} | {len(seeds) / t_loop:.0f} | | |")
        one = None
        for w in [1, 2, 4, 8, cpus]:
            t = time.perf_counter()
            results = aggregate.batch(seeds, n, a.kf, a.df, a.mode, workers=w, progress=False)
            dt = time.perf_counter() - t
            one = one or dt
            ok = all(r.xyz.tobytes() == b.xyz.tobytes() for r, b in zip(results, reference))
            status = status if ok else 1
            label = f"{w} (all)" if w == cpus else str(w)
            print(f"| aggregate.batch | {label} | {fmt(dt)} | {len(seeds) / dt:.0f} | "
                  f"{one / dt:.2f} | {'yes' if ok else 'NO'} |")
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")
    return status


if __name__ == "__main__":
    sys.exit(main())
