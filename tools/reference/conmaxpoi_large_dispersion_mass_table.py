#!/usr/bin/env python3
"""Log masses of the Conway-Maxwell-Poisson at dispersions from 5 to 100 with modes from 20 to
2000, written to numerics/discrete/testdata/conmaxpoi_large_dispersion_mass.csv.

There lambda = mode^nu reaches 1e300 and k ln lambda and nu ln k! are each of some 1e5 to 1e6
while the log mass is of the size of ln of the standard deviation: the rows take the mode and
points up to 10 standard deviations about it. Values from term-by-term sums of Z about the
mode in mpmath at 40 digits (terms to e^-90 of the largest on each side).
CI reads only the committed CSV; this script needs python3-mpmath.

    python3 tools/reference/conmaxpoi_large_dispersion_mass_table.py
"""
import csv
import math
import os
import sys

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")


def log_z(lam, nu, mode):
    ll = mp.log(lam)
    g = lambda j: j * ll - nu * mp.loggamma(j + 1)
    top = g(mode)
    s = mp.mpf(0)
    for step in (1, -1):
        j = mode if step == 1 else mode - 1
        while j >= 0:
            t = g(j) - top
            s += mp.exp(t)
            if t < -90:
                break
            j += step
    return top + mp.log(s), g


def main():
    rows = []
    for nu in [6.918, 14.59, 24.16, 31.29, 48.13, 56.85, 94.53]:
        for mode in [20, 115, 381, 1000, 2000]:
            lnlam = nu * math.log(mode + 0.25)
            if lnlam > 700:
                continue
            lam = math.exp(lnlam)
            lz, g = log_z(mp.mpf(lam), mp.mpf(nu), mode)
            sd = math.sqrt(mode / nu)
            for d in [0, 1, -3, 10]:
                k = max(0, round(mode + 0.25 + d * max(sd, 1.0)))
                rows.append((lam, nu, k, float(g(k) - lz)))
    path = os.path.join(OUT, "conmaxpoi_large_dispersion_mass.csv")
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["rate", "disp", "k", "log_pmf"])
        for r in rows:
            w.writerow(["%.17g" % v if isinstance(v, float) else str(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


if __name__ == "__main__":
    main()
