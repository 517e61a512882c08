#!/usr/bin/python3
"""Noncentral chi-square log densities where z = sqrt(x nc) is 1e4 or more (nc from 1e3 to 1e12,
df from 0.03 to 3e6), or, at df from 1e4 to 3e6, where (df/4) ln(x/nc) is (nc from 1e-3 up),
about the centre of the law out to some 30 spreads, written to
numerics/core/testdata/chisq_far_densities.csv.

mpmath at 40 digits from the closed form with the Bessel function (chisq_f_tables.chisq_logpdf);
points where mpmath's Bessel series gives up are left out. There ln I_nu(z) - z in doubles kept
only the absolute rounding of the two, some z 2^-53 (ln f off by 3.6e-8 at nc 6e8, R's dchisq
by 1.1e-8), and at large orders the Bessel factor's exponent cancelled against (nu/2) ln(x/nc).

    /usr/bin/python3 tools/reference/chisq_far_density_tables.py
"""
import csv
import math
import os
import random
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import chisq_f_tables as base  # noqa: E402

mp.mp.dps = 40
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata", "chisq_far_densities.csv")


def main():
    rng = random.Random(23)
    rows = [[1623.9584198078931, 627801251.25561178, 627697302.96256101],
            [1.533511171827302, 869518054.68137825, 869360753.68269885]]
    while len(rows) < 110:
        large_order = len(rows) >= 70
        df = 10 ** rng.uniform(4, 6.5) if large_order else 10 ** rng.uniform(-1.5, 6.5)
        nc = 10 ** rng.uniform(-3, 6) if large_order else 10 ** rng.uniform(3, 12)
        s = math.sqrt(2 * (df + 2 * nc))
        x = df + nc + s * rng.uniform(-30, 30)
        z = math.sqrt(x * nc) if x > 0 else 0
        nu = df / 2 - 1
        if x <= 0 or (z < 1e4 and not (large_order and nu / 2 * abs(math.log(x / nc)) >= 1e4)):
            continue
        rows.append([float("%.6g" % df), float("%.6g" % nc), x])
    out = []
    for df, nc, x in rows:
        try:
            ld = base.chisq_logpdf(mp.mpf(x), mp.mpf(df), mp.mpf(nc))
        except mp.libmp.libhyper.NoConvergence:
            print("no Bessel", df, nc, x, file=sys.stderr)
            continue
        out.append([repr(df), repr(nc), repr(x), repr(float(ld))])
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["df", "nc", "x", "log_density"])
        w.writerows(out)


if __name__ == "__main__":
    main()
