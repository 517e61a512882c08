#!/usr/bin/env python3
"""Beta upper quantiles far below 1/2 where the lower tail is the larger one (p_upper < 1/2
with shapes a << b), found as 1 - w of the mirrored law, whose rounding near w = 1 had left
some 1e-8 of x (numerics/core/testdata/beta_quantiles_settled.csv).

mpmath at 60 digits: Newton steps in ln x on I_(1-x)(b, a) - p (the upper tail by the mirrored
integral, exact at small x) from the build's answer, until a step is below 1e-30; rows
where mpmath's hypergeometric series or the steps do not settle are left out. x_cond is
d ln x / d ln S = S/(x f), which carries the rounding of the tails' logs into x.

    python3 tools/reference/beta_settled.py
"""
import csv
import os
import subprocess

import mpmath as mp

HERE = os.path.dirname(__file__)
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata", "beta_quantiles_settled.csv")
XMDCALL = os.path.join(HERE, "..", "..", "build", "release", "bin", "xmdcall")


def cases():
    rows = [(0.49006997715986017, 0.25834672299445727, 3878509.3543147873),
            (0.019880781302951116, 0.003129232792094646, 57038.6959776087)]
    for a in (0.003, 0.05, 0.26, 2.0):
        for b in (1e2, 1e4, 1e6):
            for p in (0.02, 0.3, 0.49):
                rows.append((p, a, b))
    return rows


def root(p, a, b, x0):
    with mp.workdps(60):
        p, a, b, x = mp.mpf(p), mp.mpf(a), mp.mpf(b), mp.mpf(x0)
        lb = mp.log(mp.beta(a, b))
        for _ in range(20):
            s = mp.betainc(b, a, 0, 1 - x, regularized=True)
            f = mp.exp((a - 1) * mp.log(x) + (b - 1) * mp.log1p(-x) - lb)
            step = (s - p) / (f * x)  # in ln x
            x *= mp.exp(step)
            if abs(step) < mp.mpf(10)**-30:
                return x, s / (f * x)
        raise RuntimeError((p, a, b))


def main():
    out = []
    for p, a, b in cases():
        got = subprocess.run([XMDCALL, "SQUANTILE('BETA', %r, %r, %r)" % (p, a, b)],
                             capture_output=True, text=True).stdout.split()
        if not got or got[0] == ".":
            continue
        try:
            x, cond = root(p, a, b, float(got[0]))
        except (mp.libmp.libhyper.NoConvergence, RuntimeError):
            continue  # mpmath's series or the steps do not settle there
        if x < 1e-3:
            out.append((a, b, p, x, cond))
    with open(OUT, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["a", "b", "p", "x", "x_cond", "source"])
        for r in out:
            w.writerow([repr(float(v)) for v in r] + ["mpmath"])


if __name__ == "__main__":
    main()
