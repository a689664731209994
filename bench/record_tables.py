#!/usr/bin/env python3
"""The tables of docs/record.md from the CSV tables of bench/record_study
(one line per aggregate): contact errors against the derived tolerances,
the verdicts, the estimator's bias, the law fitted across sizes, and the
shapes of cluster-cluster and particle-cluster aggregates.

Usage: record_tables.py TABLE.csv...   (Markdown on standard output)
Needs numpy (Debian: python3-numpy)."""

import csv
import sys

import numpy as np


def load(paths):
    rows = []
    for p in paths:
        with open(p, newline="") as f:
            rows += list(csv.DictReader(f))
    t = {}
    for k in rows[0]:
        vals = [r[k] for r in rows]
        try:
            t[k] = np.array([float(x) for x in vals])
        except ValueError:
            t[k] = np.array(vals)
    return t


def groups(t, keys, where):
    idx = {}
    for i in np.nonzero(where)[0]:
        idx.setdefault(tuple(t[k][i] for k in keys), []).append(i)
    return [(k, np.array(v)) for k, v in sorted(idx.items())]


def g(x, d=2):
    return "%.*g" % (d, x) if np.isfinite(x) else "inf"


def verdict_counts(t, ix):
    names = sorted(set(t["verdict"][ix]), key=lambda v: (v != "ok", v))
    return ", ".join("%s %d" % (v, np.sum(t["verdict"][ix] == v)) for v in names)


def tolerance_table(t):
    print("| mode | precision | kf | Df | N | aggregates | X (median) | join, largest | connect | loose | coordination, mean | verdicts |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for (mode, prec, kf, df, n), ix in groups(t, ["mode", "precision", "kf", "df", "n"], t["n"] >= 1000):
        if n not in (1000, 3000, 10000, 30000, 80000) or df not in (1.5, 1.8, 2.1, 2.5) or kf not in (4.5, 5.66):
            continue
        print("| %s | %s | %g | %.1f | %d | %d | %.0f | %s | %s | %s | %.4f | %s |" % (
            mode, prec, kf, df, n, len(ix), np.median(t["X"][ix]), g(np.max(t["join"][ix])),
            g(np.median(t["connect"][ix])), g(np.median(t["loose"][ix])), np.mean(t["z_coordination"][ix]),
            verdict_counts(t, ix)))


def tolerance_summary(t):
    """The widest bond of every aggregate against its connect tolerance."""
    sound = (t["deepest"] < 0.01) & np.isfinite(t["join"])
    for mode in ("cca", "pca"):
        for prec in ("reference", "refined"):
            s = sound & (t["mode"] == mode) & (t["precision"] == prec)
            if not s.any():
                continue
            r = t["join"][s] / t["connect"][s]
            print("- %s %s, %d aggregates: join / connect median %.3f, 99th percentile %.3f, largest %.3f; "
                  "%d above 1 (loose_contacts), largest join / loose %.3f" % (
                      mode, prec, s.sum(), np.median(r), np.percentile(r, 99), r.max(), np.sum(r > 1),
                      np.max(t["join"][s] / t["loose"][s])))
    rounding = (t["deepest"] < 0.01) & (t["precision"] == "reference")
    print("- the deepest overlap of rounding, over connect: largest %.3f (%d aggregates)" % (
        np.max(t["deepest"][rounding] / t["connect"][rounding]), rounding.sum()))


def bias_table(t):
    where = (t["mode"] == "cca") & (t["precision"] == "reference") & (t["kf"] == 4.5) & (t["n"] <= 10000)
    cells = groups(t, ["df", "n"], where)
    sizes = sorted(set(k[1] for k, _ in cells))
    print("| set Df | " + " | ".join("N %d" % n for n in sizes) + " |")
    print("|---:|" + "---:|" * len(sizes))
    for df in sorted(set(k[0] for k, _ in cells)):
        line = []
        for n in sizes:
            ix = [v for k, v in cells if k == (df, n)]
            if not ix:
                line.append("")
                continue
            ix = ix[0]
            est = t["df_fit"][ix]
            line.append("%+.3f +- %.3f (%d)" % (df - est.mean(), est.std(ddof=1) / np.sqrt(len(ix)), len(ix)))
        print("| %.1f | %s |" % (df, " | ".join(line)))


def spread_table(t):
    where = (t["mode"] == "cca") & (t["precision"] == "reference") & (t["kf"] == 4.5) & (t["n"] <= 10000)
    print("| set Df | N | aggregates | Df mean | Df s.d. | s.d. / mean fit s.e. | within 2 s.e. of the set Df | kf (derived) mean / set |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for (df, n), ix in groups(t, ["df", "n"], where):
        if df not in (1.6, 1.8, 2.0, 2.3):
            continue
        est, se = t["df_fit"][ix], t["df_se"][ix]
        within = np.sum(np.abs(est - df) <= 2 * se)
        print("| %.1f | %d | %d | %.3f | %.3f | %.2f | %d | %.2f |" % (
            df, n, len(ix), est.mean(), est.std(ddof=1), est.std(ddof=1) / se.mean(), within,
            np.mean(t["kf_fit"][ix]) / 4.5))


def law_fit_table(t):
    """ln N = ln kf + Df ln(Rg/2) across the sizes of each Df (one point per aggregate)."""
    where = (t["mode"] == "cca") & (t["precision"] == "reference") & (t["kf"] == 4.5) & (t["n"] <= 10000)
    print("| set Df | aggregates (sizes) | Df fitted [95 % interval] | kf fitted [95 % interval] |")
    print("|---:|---:|---|---|")
    for (df,), ix in groups(t, ["df"], where):
        sizes = sorted(set(t["n"][ix]))
        if len(sizes) < 3:
            continue
        x, y = np.log(t["rg"][ix] / 2), np.log(t["n"][ix])
        a = np.vstack([np.ones_like(x), x]).T
        coef, res, *_ = np.linalg.lstsq(a, y, rcond=None)
        dof = len(x) - 2
        s2 = np.sum((y - a @ coef) ** 2) / dof
        cov = s2 * np.linalg.inv(a.T @ a)
        tq = 1.96 + 2.4 / dof  # close to Student's t at 0.975 for these dof
        lo_df, hi_df = coef[1] - tq * np.sqrt(cov[1, 1]), coef[1] + tq * np.sqrt(cov[1, 1])
        lo_kf, hi_kf = np.exp(coef[0] - tq * np.sqrt(cov[0, 0])), np.exp(coef[0] + tq * np.sqrt(cov[0, 0]))
        print("| %.1f | %d (%s) | %.4f [%.4f, %.4f] | %.3f [%.3f, %.3f] |" % (
            df, len(ix), ", ".join("%d" % n for n in sizes), coef[1], lo_df, hi_df, np.exp(coef[0]), lo_kf, hi_kf))


def shape_table(t):
    ok = (t["verdict"] != "overlap") & (t["verdict"] != "disconnected") & (t["n"] >= 500)
    cca = ok & (t["mode"] == "cca")
    print("| Df | cca aggregates | A13 median | A13 99th pct | A13 largest / median | drift median | largest departure from it |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for (df,), ix in groups(t, ["df"], cca):
        a, d = t["a13"][ix], t["plateau_drift"][ix]
        d = d[(t["plateau_points"][ix] >= 5) & np.isfinite(d)]
        print("| %.1f | %d | %.1f | %.1f | %.2f | %.2f | %.2f |" % (
            df, len(ix), np.median(a), np.percentile(a, 99), a.max() / np.median(a), np.median(d),
            np.max(np.abs(d - np.median(d)))))


def pca_table(t):
    pca = (t["mode"] == "pca") & (t["n"] >= 500)
    print("| kf | Df | precision | N | aggregates | A13 median | drift median | fitted Df mean | verdicts |")
    print("|---:|---:|---|---:|---:|---:|---:|---:|---|")
    for (kf, df, prec, n), ix in groups(t, ["kf", "df", "precision", "n"], pca):
        print("| %g | %.1f | %s | %d | %d | %.0f | %.2f | %.3f | %s |" % (
            kf, df, prec, n, len(ix), np.median(t["a13"][ix]), np.nanmedian(t["plateau_drift"][ix]),
            np.mean(t["df_fit"][ix]), verdict_counts(t, ix)))


def slope_table(t):
    cols = ["s_0.05", "s_0.1", "s_0.2", "s_0.3", "s_0.5", "s_0.7", "s_1"]
    print("| mode | Df | N | aggregates | " + " | ".join("r/Rg " + c[2:] for c in cols) + " |")
    print("|---|---:|---:|---:|" + "---:|" * len(cols))
    where = (t["kf"] == 4.5) & (t["precision"] == "reference") & np.isin(t["n"], [1000, 10000])
    for (mode, df, n), ix in groups(t, ["mode", "df", "n"], where):
        if df not in (1.8, 2.1):
            continue
        means = [np.nanmean(t[c][ix]) if np.isfinite(t[c][ix]).any() else np.nan for c in cols]
        print("| %s | %.1f | %d | %d | %s |" % (mode, df, n, len(ix), " | ".join("%.2f" % m for m in means)))


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    t = load(sys.argv[1:])
    for title, table in [("Contacts and tolerances", tolerance_table), ("Widest bonds against the tolerances", tolerance_summary),
                         ("Bias: set Df less the mean estimate, +- its standard error (aggregates)", bias_table),
                         ("Spread of the estimate", spread_table), ("The law fitted across sizes", law_fit_table),
                         ("Shapes of cluster-cluster aggregates", shape_table),
                         ("Particle-cluster aggregates", pca_table), ("Local slope, mean over aggregates", slope_table)]:
        print("\n### " + title + "\n")
        table(t)
    return 0


if __name__ == "__main__":
    sys.exit(main())
