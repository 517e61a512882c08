#!/usr/bin/python3
"""Reference log masses of the generalized Poisson distribution far out (counts from 4096 to
2147483647), where the formula's terms (x - 1) ln(theta + eta x) and ln x! are some x ln x in
size and their rounding swamps a log mass of a few units (mpmath, 50 digits, from the formula).

Each row: theta, eta, x, log_pmf, and magnitude = theta + c x + |(x - 1) ln(1 + theta/(eta x))|
+ 1.5 ln x + |ln theta| + |ln eta|, c = eta - 1 - ln eta: the size of the terms a form free of
the x ln x cancellation adds, which bounds the rounding a double evaluation can reach.

Run by hand:  /usr/bin/python3 tools/reference/genpoisson_far_mass_table.py
Writes numerics/discrete/testdata/genpoisson_far_masses.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 50

THETAS = [0.5, 3.0, 100.0, 1e4, 1e6]
ETAS = [0.01, 0.3, 0.9, 0.999, 0.999999]
COUNTS = [4096, 10000, 123457, 1000000, 10000000, 314159265, 1000000000, 2147483647]


def row(theta, eta, x):
    t, e, k = mp.mpf(theta), mp.mpf(eta), mp.mpf(x)
    log_pmf = mp.log(t) - t + (k - 1) * mp.log(t + e * k) - mp.loggamma(k + 1) - e * k
    c = e - 1 - mp.log(e)
    magnitude = (t + c * k + abs((k - 1) * mp.log1p(t / (e * k))) + 1.5 * mp.log(k) +
                 abs(mp.log(t)) + abs(mp.log(e)))
    return [repr(theta), repr(eta), str(x), mp.nstr(log_pmf, 17), mp.nstr(magnitude, 6), "mpmath"]


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "discrete", "testdata",
                       "genpoisson_far_masses.csv")
    with open(out, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["theta", "eta", "x", "log_pmf", "magnitude", "source"])
        for theta in THETAS:
            for eta in ETAS:
                for x in COUNTS:
                    w.writerow(row(theta, eta, x))


if __name__ == "__main__":
    main()
