#!/usr/bin/env python3
"""Golden BETA quantiles far out beside a huge second shape, and at tiny shapes where the
quantile lies far below 1e-8, written to numerics/core/testdata/beta_quantiles_far.csv.

Each x is the root of ln T(x) = ln p for the tail named in the row (T = 1 - I_x(a, b) for
"upper", I_x(a, b) for "lower"), by Newton's method in ln x on mpmath's regularized incomplete
beta ratio at 50 digits (the small tail taken directly: 1 - I_x(a, b) = I_(1 - x)(b, a)), from
R's qbeta where that gives a point inside (0, 1) and from the lower tail's leading term
x^a/(a B(a, b)) otherwise. A row is kept only where the root settles to 1e-30 and its tail
checks to 1e-25 relatively. R's qbeta is off by orders of magnitude on many of these rows; it
serves as a start only. CI reads only the committed CSV; this needs Rscript and
python3-mpmath and runs for a few minutes.

    /usr/bin/python3 tools/reference/beta_far_tail_tables.py
"""
import csv
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata", "beta_quantiles_far.csv")

A = [0.001, 0.0054, 0.02, 0.3, 1.0, 2.1, 6.44, 27.3, 137.5]
B = [2.3e4, 3.9e5, 2.47e6, 7.2e7, 6.04e8, 8.65e9]
P = [1e-300, 1e-250, 1e-145, 1e-24, 1e-8]
# Tiny shapes at ordinary probabilities, whose quantiles lie far below 1e-8, and lower-tail
# requests whose quantile rounds near 0 beside a small second shape.
EXTRA = [(0.001460624220202054, 0.393571810139252, 0.5423108236933221, "upper"),
         (0.002473735182748636, 0.004420089140675637, 0.8354893778316076, "upper"),
         (0.0048511851368375535, 0.002474578843459149, 0.9864386297801314, "upper"),
         (1.5888704836191327, 34462.294570642014, 3.363236387610096e-24, "upper"),
         (1.0470297524894416, 4.156789789847468, 1.5246633035602246e-282, "lower"),
         (1.0932137981806764, 15487.260930553255, 1.976849292522527e-275, "lower"),
         (0.3, 2e8, 1e-100, "lower")]


def log_tail(a, b, x, tail):
    if tail == "upper":
        return mp.log(mp.betainc(b, a, 0, 1 - x, regularized=True))
    return mp.log(mp.betainc(a, b, 0, x, regularized=True))


def log_density(a, b, x):
    return ((a - 1) * mp.log(x) + (b - 1) * mp.log1p(-x) - mp.log(mp.beta(a, b)))


def root(args):
    a, b, p, tail, start = args
    with mp.workdps(50):
        a, b, lp = mp.mpf(a), mp.mpf(b), mp.log(mp.mpf(p))
        if start is None or not (0 < start < 1):
            start = mp.exp((mp.log(a) + mp.log(mp.beta(a, b)) +
                            (lp if tail == "lower" else 0)) / a)
        l = mp.log(mp.mpf(start))
        for _ in range(200):
            x = mp.exp(l)
            if not (0 < x < 1):
                return None
            lt = log_tail(a, b, x, tail)
            # d ln T / d ln x = +- x f(x) / T
            slope = mp.exp(l + log_density(a, b, x) - lt) * (-1 if tail == "upper" else 1)
            step = (lt - lp) / slope
            step = max(min(step, 2), -2)
            l -= step
            if abs(step) < mp.mpf(10) ** -30 * max(1, abs(l)):
                x = mp.exp(l)
                if abs(log_tail(a, b, x, tail) - lp) > mp.mpf(10) ** -25 * max(1, abs(lp)):
                    return None
                if x < mp.mpf("1e-290") or 1 - x < mp.mpf("1e-13"):
                    return None
                return [float(a), float(b), p, tail, float(x), "mpmath"]
    return None


def r_starts(cases):
    prog = "options(digits=17, warn=-1); cat(" + ", ".join(
        "qbeta(%r, %r, %r, lower.tail=%s)" % (p, a, b, "TRUE" if t == "lower" else "FALSE")
        for a, b, p, t in cases) + ", sep='\\n')"
    # One file: an expression this long is refused on Rscript's command line.
    with tempfile.NamedTemporaryFile("w", suffix=".R", delete=False) as f:
        f.write(prog + "\n")
    try:
        out = subprocess.run(["Rscript", f.name], capture_output=True, text=True,
                             check=True).stdout.split()
    finally:
        os.unlink(f.name)
    return [float(v) for v in out]


def main():
    cases = [(a, b, p, "upper") for a in A for b in B for p in P] + EXTRA
    starts = r_starts(cases)
    with ProcessPoolExecutor(max_workers=4) as pool:
        rows = [r for r in pool.map(root, [c + (s,) for c, s in zip(cases, starts)]) if r]
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["a", "b", "p", "tail", "x", "source"])
        for r in rows:
            w.writerow(["%.17g" % v if isinstance(v, float) else v for v in r])
    print("wrote", OUT, len(rows), "of", len(cases), "rows", file=sys.stderr)


if __name__ == "__main__":
    main()
