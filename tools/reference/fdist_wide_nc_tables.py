#!/usr/bin/env python3
"""Golden tails of the noncentral F at noncentralities from 2000 to 3e4, from the centre of
the law out to hundreds of orders of magnitude in either tail, written to
numerics/core/testdata/fdist_noncentral_wide_tails.csv.

The points are x = m·e^(v·s), m = (df1 + nc)/df1 the centre and s the spread of ln X,
s^2 = 2(df1 + 2nc)/(df1 + nc)^2 + 2/df2, for v from -12 to 12, rounded to doubles; mpmath at 40
digits gives both log tails by the Poisson mixtures of chisq_f_tables.py (each tail summed in
the direction in which its terms only add, over a window of 45 standard deviations) and the log
density by its Poisson mixture of beta densities. CI reads only the committed CSV file.

    python3 tools/reference/fdist_wide_nc_tables.py
"""
import math
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chisq_f_tables as base  # noqa: E402

CASES = [(5.0, 8.0, 2000.0), (0.5, 30.0, 2e4), (20.0, 3.0, 1e4), (2.0, 1.5, 3e4)]
V = [-12.0, -6.0, -2.0, -0.5, 0.0, 0.5, 2.0, 6.0, 12.0]


def main():
    rows = []
    for df1, df2, nc in CASES:
        m = (df1 + nc) / df1
        s = math.sqrt(2 * (df1 + 2 * nc) / (df1 + nc) ** 2 + 2 / df2)
        for v in V:
            x = m * math.exp(v * s)
            lo, up = base.f_tails(x, df1, df2, nc)[:2]
            ld = base.f_logpdf(x, df1, df2, nc)
            rows.append([df1, df2, nc, x, float(lo), float(up), float(ld)])
            print(df1, df2, nc, v, x, float(lo), float(up), file=sys.stderr)
    base.write("fdist_noncentral_wide_tails.csv",
               ["df1", "df2", "nc", "x", "log_lower", "log_upper", "log_density"], rows)


if __name__ == "__main__":
    main()
