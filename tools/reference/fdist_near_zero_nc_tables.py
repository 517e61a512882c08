#!/usr/bin/env python3
"""Golden upper-tail quantiles of the noncentral F with upper-tail probabilities near 1 and
df1 below 0.1, whose quantiles lie decades below the cube-root start (1e-14 to 1e-200 and
beyond; there e^(-nc/2) exceeds 1 - p), written to numerics/core/testdata/fdist_noncentral_quantiles_near_zero.csv.

There F(x) is nearly its first Poisson term e^(-nc/2) y^a/(a B(a, b)), y = df1 x/df2,
a = df1/2, b = df2/2, which gives the start; Newton's method in ln x on the lower tail of
mpmath at 40 digits (the Poisson mixture of chisq_f_tables.py, each tail summed in the direction
in which its terms only add) gives the quantile at the double-rounded probability, and x_cond
its condition number (|logit| times the relative change of x per unit of the logit).
Quantiles below the least normal double are left out. CI reads only the committed CSV file.

    python3 tools/reference/fdist_near_zero_nc_tables.py
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chisq_f_tables as base  # noqa: E402

# (df1, df2, nc) and upper-tail probabilities; the first two are calls the random-call driver
# found taking 0.1 s to fail.
CASES = [(0.060517001603881515, 21.274128014055197, 48.96351669689308, [0.99999999999179445]),
         (0.0069918563387849301, 1.5, 48.0, [0.99999999999061784]),
         (0.09, 21.0, 1.0, [0.999999, 0.99999999999]),
         (0.05, 5.0, 48.0, [0.99999999999]),
         (0.03, 3.0, 30.0, [0.9999999999]),
         (0.08, 50.0, 20.0, [0.99999999])]


def main():
    rows = []
    for df1, df2, nc, ps in CASES:
        a, b = mp.mpf(df1) / 2, mp.mpf(df2) / 2
        for p in ps:
            target = mp.log(1 - mp.mpf(p))
            log_y = (target + mp.mpf(nc) / 2 + mp.log(a) + mp.log(mp.beta(a, b))) / a
            x0 = mp.exp(log_y) * mp.mpf(df2) / mp.mpf(df1)
            X = base.refine(x0, target, 1, lambda x: base.f_tails(x, df1, df2, nc),
                            lambda x: base.f_logpdf(x, df1, df2, nc))
            if X is None or not (2.2250738585072014e-308 < X < 1e300):
                print("no root", df1, df2, nc, p, file=sys.stderr)
                continue
            lf, ls = base.f_tails(X, df1, df2, nc)
            ld = base.f_logpdf(X, df1, df2, nc)
            cond = float(max(1, abs(lf - ls)) * mp.exp(lf + ls - ld) / X)
            rows.append([df1, df2, nc, p, "upper", float(X), cond])
            print(df1, df2, nc, p, float(X), cond, file=sys.stderr)
    base.write("fdist_noncentral_quantiles_near_zero.csv",
               ["df1", "df2", "nc", "p", "tail", "x", "x_cond"], rows)


if __name__ == "__main__":
    main()
