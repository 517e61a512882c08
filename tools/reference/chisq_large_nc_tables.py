#!/usr/bin/python3
"""Golden tails and quantiles of the noncentral chi-square at noncentralities from 1e3 to 1e9,
degrees of freedom from 0.5 to 1e5, from the centre of the law out to some 1e-300 in either
tail, written to numerics/core/testdata/chisq_large_nc_tails.csv and
chisq_large_nc_quantiles.csv.

The points are x = (sqrt(nc) + z)^2 for standard values z (sqrt of a noncentral chi-square is
nearly normal about sqrt(nc) with unit spread), rounded to doubles. mpmath at 40 digits gives
the smaller tail as the integral of the density (its Bessel closed form) in u = sqrt(t), where
the integrand is nearly a unit normal curve, over Gauss-Legendre panels (tanh-sinh misjudges its error on them) out to 60 units beyond the point
(the rest is below e^-1800 of it); the larger tail is its complement. At nc up to 1e5 each
value is checked against the Poisson mixture of chisq_f_tables.py (printed, not written).
Quantiles come from Newton's method in ln x on the log tail (refine of chisq_f_tables.py),
started from the normal approximation of sqrt(x) (scipy's normal quantile). CI reads only the committed CSV files.

    /usr/bin/python3 tools/reference/chisq_large_nc_tables.py
"""
import math
import os
import sys

import mpmath as mp
from scipy.stats import norm

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chisq_f_tables as base  # noqa: E402

mp.mp.dps = 40

CASES = [(4.0, 1e3), (0.5, 3e3), (4.0, 1e4), (100.0, 1e4), (1e4, 1e4), (1.0, 1e5), (4.0, 1e6),
         (30.0, 1e7), (4.0, 1e8), (1e5, 1e8), (2.5, 1e9)]
Z = [-37.0, -20.0, -8.0, -2.0, -0.3, 0.0, 0.3, 2.0, 8.0, 20.0, 37.0]
LOG_P = [math.log(0.5), math.log(1e-10), math.log(1e-100), math.log(1e-300)]
LOG_P_NEAR_ONE = [-1e-10]


def smaller_tail(x, df, nc, lower):
    """ln of the tail on the side given, as the integral of the density in u = sqrt(t)."""
    u0 = mp.sqrt(mp.mpf(x))

    def f(u):
        return 2 * u * mp.exp(base.chisq_logpdf(u * u, df, nc))

    # Far out the integrand falls like e^(-a d) at a distance d from the point, a the distance
    # of the point from the centre: panels of 1/(a + 1) there, of a unit further on.
    a = abs(u0 - mp.sqrt(mp.mpf(nc) + mp.mpf(df)))
    step = 1 / (a + 1)
    offs = sorted(set([k * step for k in range(0, 41)] + [mp.mpf(k) for k in range(1, 61)]))
    if lower:
        pts = sorted(set([u0 - d for d in offs if u0 - d > 0] + [max(mp.mpf(0), u0 - 60)]))
    else:
        pts = [u0 + d for d in offs]
    return mp.log(mp.quad(f, pts, method="gauss-legendre"))


def tails(x, df, nc):
    x = mp.mpf(x)
    m = mp.mpf(df) + mp.mpf(nc)
    lower = x < m
    s = smaller_tail(x, df, nc, lower)
    other = mp.log(-mp.expm1(s))
    return (s, other) if lower else (other, s)


def main():
    trows, qrows = [], []
    for df, nc in CASES:
        for z in Z:
            u = math.sqrt(nc) + z
            if u <= 1.0:
                continue
            x = u * u
            lo, up = tails(x, df, nc)
            ld = base.chisq_logpdf(mp.mpf(x), mp.mpf(df), mp.mpf(nc))
            if nc <= 1e5:
                clo, cup = base.chisq_tails(mp.mpf(x), mp.mpf(df), mp.mpf(nc))[:2]
                d = max(abs(clo - lo) / max(1, abs(lo)), abs(cup - up) / max(1, abs(up)))
                print("  mixture check", df, nc, z, mp.nstr(d, 3), file=sys.stderr)
            trows.append([df, nc, x, float(lo), float(up), float(ld)])
            print(df, nc, z, x, float(lo), float(up), file=sys.stderr)
        # (quantiles where df < nc: Newton's steps on the Bessel function of order df/2 - 1
        # near 1e4 take mpmath many minutes each)
        for lp, lower in ([(v, 0) for v in LOG_P] + [(v, 0) for v in LOG_P_NEAR_ONE] +
                          [(LOG_P[-1], 1), (LOG_P[1], 1)]) if df < nc else []:
            p = math.exp(lp)
            # normal start for sqrt(x), then Newton in ln x on the requested log tail
            zq = float(norm.isf(p)) if p > 1e-300 else 37.0
            if lower:
                zq = -zq
            u = math.sqrt(nc) + zq
            if u <= 1.0:
                continue
            X = base.refine(u * u, mp.log(mp.mpf(p)), lower, lambda t: tails(t, df, nc),
                            lambda t: base.chisq_logpdf(t, df, nc))
            if X is None:
                print("no root", df, nc, p, lower, file=sys.stderr)
                continue
            lf, ls = tails(X, df, nc)
            ld = base.chisq_logpdf(X, df, nc)
            cond = float(max(1, abs(lf - ls)) * mp.exp(lf + ls - ld) / X)
            qrows.append([df, nc, p, "lower" if lower else "upper", float(X), cond])
            print("  quantile", df, nc, p, lower, float(X), file=sys.stderr)
    base.write("chisq_large_nc_tails.csv",
               ["df", "nc", "x", "log_lower", "log_upper", "log_density"], trows)
    base.write("chisq_large_nc_quantiles.csv", ["df", "nc", "p", "tail", "x", "x_cond"], qrows)


if __name__ == "__main__":
    main()
