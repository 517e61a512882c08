#!/usr/bin/python3
"""Gamma log densities and log tails at shapes 10 to 1e4, written to
numerics/core/testdata/gamma_tails_moderate_shape.csv, and upper tails of shapes below 1 above
x = 1, written to gamma_tails_small_shape_above_one.csv.

There the log density was once formed as (a - 1) ln(1 + mu) + (a - x) near the mean and as
(a - 1) ln x - x - ln Gamma(a) elsewhere, which leave a few ulps of a·|mu| or a·ln x in the
result: 2e-13 near the mean at a = 1e4 and up to 5.7e-14 of |ln f| (1.6e-11 absolute at
a = 9999, x = 0.69a) further out, and the tails, which are the density times a series or a
fraction, took the same errors. The points sweep each shape from 40 standard deviations below
the mean to 40 above, the edges of the old near-mean band (x/a = 0.7 and 1.3) and x/a from 0.01
to 1000.

Below shape 1 the upper tail above x = 1 is Q(a + 1) - f_(a+1)(x) = (r - 1)·f_(a+1)(x) from the
fraction r of shape a + 1; r - 1 keeps the rounding of r, and where it had lost up to 30 bits
the tail kept only 1e-7 (a = 1e-8 at x = 1.0000001): the second table sweeps shapes 1e-9 to 0.5
from just above 1 to x = 700.

The third table, gamma_tails_far_below_shape.csv, holds shapes 1 to 1e305 at x from the least
subnormal to 1e-10, on both sides of x/a = 2^-1022: below it P/f = (x/a)·1F1(1; a + 1; x) is
x/a to the last bit but subnormal as a quotient, and from shape 1e9 the lower fraction, which
starts from it, gave ln P = -710498793743.99 for -710498793746.44 (a = 1e9, x = 1e-300), the log of
zero at subnormal x and failed once x/a was 0; below 1e9 the series kept up to
1.6e-8 of ln P at a = 1000, x = 1e-320 and gave -inf at a = 1e8, x = 1e-320. Rows whose log
density leaves the double range are left out.

The fourth table, gamma_tails_small_shape_below_half.csv, holds shapes 5e-324 to 0.0999 at x
from the least subnormal to just below 0.5. There the tails once came from the shape a + 1,
whose rounding took up to 1.1e-16 off a (4 of its digits at a = 1e-12), and Q as 1 - P with P
near 1: ln Q was off by 1.4e-5 of itself at a = 1e-12, 2.6e-11 at 1e-6 and 1.1e-13 at 1e-3, and
below 1.1e-16, where a + 1 is 1, the tails failed or gave Q = 0. Here P comes from the same 1F1 form with
the working precision raised by the digits of 1/a, and ln Q = ln(1 - P).

Oracle: mpmath at 60 digits, exact doubles fed in through mpf(float). The smaller tail is taken
where its own series or fraction settles (P = x^a e^-x/Gamma(a + 1)·1F1(1; a + 1; x) below
the mean, gammainc above it), the other as ln(1 - e^l) by log1p, so that a tail near 1 keeps
its digits. Run by hand: /usr/bin/python3 tools/reference/gamma_moderate_shape_tables.py
"""
import csv
import math
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")

SHAPES = [10.0, 12.0, 30.0, 100.0, 300.0, 1000.0, 3000.0, 5000.0, 9999.0]
SDS = [-40.0, -20.0, -12.0, -8.0, -6.0, -5.0, -3.0, -1.0, -0.3, 0.0, 0.3, 1.0, 3.0, 5.0, 6.0,
       8.0, 12.0, 20.0, 40.0]
SMALL_SHAPES = [1e-9, 1e-8, 1e-6, 1e-4, 1e-3, 0.01, 0.1, 0.3, 0.5, 0.9]
SMALL_X = [1.0000001, 1.001, 1.1, 1.3, 1.7, 2.0, 3.0, 5.0, 10.0, 30.0, 100.0, 700.0]
FAR_SHAPES = [1.0, 1.0001, 2.0, 9.5, 1000.0, 1e4, 1e6, 1e8, 2.2e8, 1e9, 3.3e9, 1e10, 1e11,
              1e12, 1e16, 1e20, 1e50, 1e100, 1e200, 1e300, 1e305]
FAR_X = [5e-324, 1e-320, 1e-315, 2e-310, 1e-308, 3e-305, 1e-300, 2.5e-290, 1e-250, 1e-200,
         1e-150, 1e-100, 1e-50, 1e-20, 1e-10]
SMALL_HALF_SHAPES = [5e-324, 1e-310, 1e-300, 1e-100, 1e-20, 1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 3e-3,
                     0.01, 0.03, 0.0999]
SMALL_HALF_X = [5e-324, 1e-300, 1e-100, 1e-20, 1e-10, 1e-5, 1e-3, 0.01, 0.05, 0.1, 0.2, 0.3,
                0.4, 0.45, 0.49, 0.4999999]
RATIOS = [0.01, 0.1, 0.5, 0.69, 0.7, 0.71, 0.9, 1.1, 1.29, 1.3, 1.31, 2.0, 10.0, 1000.0]


def log_tails(a, x):
    with mp.workdps(60):
        A, X = mp.mpf(a), mp.mpf(x)
        if X < A:
            lp = A * mp.log(X) - X - mp.loggamma(A + 1) + \
                mp.log(mp.hyp1f1(1, A + 1, X, maxterms=10 ** 8))
            return lp, mp.log1p(-mp.exp(lp))
        lq = mp.log(mp.gammainc(A, X, mp.inf, regularized=True))
        return mp.log1p(-mp.exp(lq)), lq


def small_shape_row(a, x):
    """Both log tails for x below a: P by the 1F1 form at the digits of 1/a more, Q = 1 - P."""
    with mp.workdps(60 + max(0, int(-mp.log10(a)))):
        A, X = mp.mpf(a), mp.mpf(x)
        lp = A * mp.log(X) - X - mp.loggamma(A + 1) + mp.log(mp.hyp1f1(1, A + 1, X))
        lq = mp.log(-mp.expm1(lp))
        return [a, x, float(lp), float(lq), float(log_density(a, x)), "mpmath"]


def log_density(a, x):
    with mp.workdps(60):
        A, X = mp.mpf(a), mp.mpf(x)
        return (A - 1) * mp.log(X) - X - mp.loggamma(A)


def write(name, rows):
    path = os.path.join(DATA, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["shape", "x", "log_lower", "log_upper", "log_density", "source"])
        for r in rows:
            w.writerow(["%.17g" % v if isinstance(v, float) else v for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


def row(a, x):
    lp, lq = log_tails(a, x)
    return [a, x, float(lp), float(lq), float(log_density(a, x)), "mpmath"]


def main():
    rows = []
    for a in SHAPES:
        points = {a + k * math.sqrt(a) for k in SDS} | {r * a for r in RATIOS}
        rows += [row(a, x) for x in sorted(p for p in points if p > 0)]
    write("gamma_tails_moderate_shape.csv", rows)
    write("gamma_tails_small_shape_above_one.csv",
          [row(a, x) for a in SMALL_SHAPES for x in SMALL_X])
    far = [row(a, x) for a in FAR_SHAPES for x in FAR_X]
    write("gamma_tails_far_below_shape.csv", [r for r in far if abs(r[4]) <= sys.float_info.max])
    write("gamma_tails_small_shape_below_half.csv",
          [small_shape_row(a, x) for a in SMALL_HALF_SHAPES for x in SMALL_HALF_X])


if __name__ == "__main__":
    main()
