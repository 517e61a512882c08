#!/usr/bin/env python3
"""Golden tails of the noncentral chi-square at noncentralities from 2000 to 1e6, from the
centre of the law out to hundreds of orders of magnitude in either tail (where the quantile
solver's bracketing points land), written to
numerics/core/testdata/chisq_noncentral_wide_tails.csv.

The points are x = (sqrt(nc) + z)^2 for standard values z from -25 to 60 (sqrt of a noncentral
chi-square is nearly normal about sqrt(nc) with unit spread), rounded to doubles; mpmath at 40
digits gives both log tails by the Poisson mixtures of chisq_f_tables.py (each tail summed in
the direction in which its terms only add, over a window of 45 standard deviations) and the log
density by its Bessel closed form. The column cond, max(1, 1e-4·sqrt(nc·x)), scales the tests'
relative tolerance where the tails come from the integral of the density: its Bessel factor
ln I(z) - z at z = sqrt(nc·x) carries a rounding of some z·2^-53. CI reads only the committed
CSV file.

    python3 tools/reference/chisq_wide_nc_tables.py
"""
import math
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chisq_f_tables as base  # noqa: E402

CASES = [(4.0, 2000.0), (0.5, 2e4), (4.0, 1e5), (50.0, 1e6)]
Z = [-25.0, -8.0, -2.0, 0.3, 2.0, 8.0, 25.0, 60.0]


def main():
    rows = []
    for df, nc in CASES:
        for z in Z:
            x = (math.sqrt(nc) + z) ** 2
            lo, up = base.chisq_tails(mp.mpf(x), mp.mpf(df), mp.mpf(nc))[:2]
            ld = base.chisq_logpdf(mp.mpf(x), mp.mpf(df), mp.mpf(nc))
            cond = max(1.0, 1e-4 * math.sqrt(nc * x))
            rows.append([df, nc, x, float(lo), float(up), float(ld), cond])
            print(df, nc, z, x, float(lo), float(up), file=sys.stderr)
    base.write("chisq_noncentral_wide_tails.csv",
               ["df", "nc", "x", "log_lower", "log_upper", "log_density", "cond"], rows)


if __name__ == "__main__":
    main()
