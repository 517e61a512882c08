#!/usr/bin/env python3
"""Log masses of the generalized Poisson across theta from 1e-300 to 5e8 and eta from 3e-18
to 1 - 5e-13, written to numerics/discrete/testdata/genpoisson_log_mass_wide.csv.

The rows take the mean and a few standard deviations about it, small counts and counts up to
2^31 - 1: where the formula's terms (of the size of x ln x and x |ln eta|) are far larger
than the log mass, and where eta lies below 1.1e-16 but eta x is not small beside theta (the
Poisson mass of mean theta is not the answer there). Values from
    ln theta + (x - 1) ln(theta + eta x) - theta - eta x - ln Gamma(x + 1)
in mpmath at 50 digits. CI reads only the committed CSV; this script needs python3-mpmath.

    python3 tools/reference/genpoisson_wide_mass_table.py
"""
import csv
import math
import os
import sys

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")
COUNT_MAX = 2147483647

THETAS = [1e-300, 4.13e-20, 1e-3, 0.3748, 16.62, 787.71, 92560.05, 545353506.6]
ETAS = [3e-18, 9.03e-17, 2.19e-16, 2.88e-10, 0.006416, 0.1413, 0.7302, 0.9673, 1 - 5e-13]


def log_mass(x, theta, eta):
    x, t, e = mp.mpf(x), mp.mpf(theta), mp.mpf(eta)
    return mp.log(t) + (x - 1) * mp.log(t + e * x) - t - e * x - mp.loggamma(x + 1)


def main():
    rows = []
    for theta in THETAS:
        for eta in ETAS:
            mean = theta / (1 - eta)
            sd = math.sqrt(theta / (1 - eta) ** 3)
            ks = {1, 2, 12, 4096, 1000000, COUNT_MAX}
            for d in [0, 1, -3, 10]:
                k = round(mean + d * max(sd, 1.0))
                if k < COUNT_MAX:
                    ks.add(k)
            for k in sorted(ks):
                if k >= 1:
                    rows.append((theta, eta, k, float(log_mass(k, theta, eta))))
    path = os.path.join(OUT, "genpoisson_log_mass_wide.csv")
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["theta", "eta", "x", "log_pmf"])
        for r in rows:
            w.writerow(["%.17g" % v if isinstance(v, float) else str(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


if __name__ == "__main__":
    main()
