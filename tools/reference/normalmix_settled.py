#!/usr/bin/env python3
"""Normal mixture upper quantiles where the search's absolute stops (1e-5 in x and in the log of
the tail) leave the answer short of the root: components of sd 1e-8 to 1e-5 beside wide ones,
probabilities down to the subnormal 5e-320, and a few ordinary mixtures the search left 1e-10
off (numerics/core/testdata/normalmix_quantiles_settled.csv).

mpmath at 40 digits: the root of ln S(x) = ln p, S the weighted sum of the components' upper
tails (weights normalised), by bisection from the build's answer (any start near the root
serves; the values are mpmath's), on a bracket widened about it. x_tol: 2e-12 of x, or 8e-14 of max(1, |ln p|) carried into x
by the slope of ln S, whichever is larger.

    python3 tools/reference/normalmix_settled.py
"""
import csv
import os
import random
import subprocess

import mpmath as mp

HERE = os.path.dirname(__file__)
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata", "normalmix_quantiles_settled.csv")
XMDCALL = os.path.join(HERE, "..", "..", "build", "release", "bin", "xmdcall")


def cases():
    rng = random.Random(20261216)
    rows = [
        ([2.949131388317612e-05, 0.004170997697583424, 3.0874243480249355e-06], [0.0, 0.0, 0.0],
         [2.714994507566027e-07, 1.245551283170578e-07, 0.0001798344816351028], 5e-320),
        ([0.5107185236295382, 0.7580156459047898], [-4.192404546996007, 8.487387064191584],
         [0.13001887792167, 5.715056921551943], 0.9931446020009671),
    ]
    while len(rows) < 40:
        k = rng.choice([2, 3])
        w = [10 ** rng.uniform(-6, 0) for _ in range(k)]
        m = [rng.choice([-1, 1]) * 10 ** rng.uniform(-3, 6) * rng.choice([0, 1]) for _ in range(k)]
        s = [10 ** rng.uniform(-7.9, -5) if i == 0 else 10 ** rng.uniform(-7.9, 5) for i in range(k)]
        p = rng.choice([5e-320, 1e-300, 1e-100, 1e-10, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-9])
        rows.append((w, m, s, p))
    return rows


def build_answer(w, m, s, p):
    args = ", ".join(repr(float(v)) for v in [p, len(w)] + w + m + s)
    out = subprocess.run([XMDCALL, "SQUANTILE('NORMALMIX', %s)" % args], capture_output=True,
                         text=True).stdout.split()
    return float(out[0]) if out and out[0] != "." else None


def root(w, m, s, p, x0):
    with mp.workdps(40):
        W = mp.fsum(mp.mpf(v) for v in w)

        def log_s(x):
            return mp.log(mp.fsum(mp.mpf(wi) / W * mp.erfc((x - mi) / mp.mpf(si) / mp.sqrt(2)) / 2
                                  for wi, mi, si in zip(w, m, s)))

        lp = mp.log(p)
        x0 = mp.mpf(x0)
        f = lambda x: log_s(x) - lp
        # a bracket about the start, widened by doubling, then bisection on it
        h = max(abs(x0) * mp.mpf(10)**-15, mp.mpf(10)**-300)
        while f(x0 - h) * f(x0 + h) > 0:
            h *= 2
        a, b = x0 - h, x0 + h
        fa = f(a)
        for _ in range(200):
            c = (a + b) / 2
            fc = f(c)
            if (fc > 0) == (fa > 0):
                a, fa = c, fc
            else:
                b = c
        x = (a + b) / 2
        d = min(s) * mp.mpf(10)**-8
        slope = (log_s(x + d) - log_s(x - d)) / (2 * d)
        assert abs(log_s(x) - lp) < mp.mpf(10)**-20 * max(1, abs(lp)), (w, m, s, p, x0, x)
        tol = max(2e-12 * abs(x), 8e-14 * max(1, abs(lp)) / abs(slope))
        return x, tol


def main():
    out = []
    for w, m, s, p in cases():
        x0 = build_answer(w, m, s, p)
        if x0 is None:
            continue
        x, tol = root(w, m, s, p, x0)
        out.append((w, m, s, p, x, tol))
    with open(OUT, "w", newline="") as fh:
        wr = csv.writer(fh, lineterminator="\n")
        wr.writerow(["weights", "means", "sds", "p", "x", "x_tol", "source"])
        for w, m, s, p, x, tol in out:
            wr.writerow([" ".join(repr(float(v)) for v in w), " ".join(repr(float(v)) for v in m),
                         " ".join(repr(float(v)) for v in s), repr(float(p)), repr(float(x)),
                         repr(float(tol)), "mpmath"])


if __name__ == "__main__":
    main()
