#!/usr/bin/python3
"""Golden tails and quantiles of the noncentral F at noncentralities from 1e3 to 1e9 with a small
denominator df2 (0.5 to 100), where the denominator is spread far wider than the numerator,
written to numerics/core/testdata/fdist_small_df2_large_nc_tails.csv and
fdist_small_df2_large_nc_quantiles.csv.

The points are x = m df2/(2 df1 u), m = df1 + nc, at the gamma points u where the denominator's
own tail, P(df2/2, u) or Q(df2/2, u), is e^-1 to e^-690 (where x stays a double), rounded to
doubles. The smaller tail is the integral over the numerator of fdist_large_nc_tables.py
(mpmath at 40 digits, Gauss-Legendre panels in u = sqrt(t) about the integrand's peak), the
larger its complement. A quantile row holds the point x and the upper-tail probability p of the
reference there (rounded to a double); where p lies near 1 the point is moved to the root of the
rounded p by the reference's slope d ln S/d ln x (from a second point 1e-7 away), which also
gives x_cond = max(1, |ln F - ln S| F/|d ln S/d ln x|), the quantile solver's condition on its
logit. At nc = 1e3 each tail is checked against the Poisson mixture of beta tails of
chisq_f_tables.py (printed, not written). CI reads only the committed CSV files.

With `tiny` it writes instead fdist_tiny_df2_large_nc_tails.csv and ..._quantiles.csv: the same
rows for df2 from 2^-10 to 1/2 (the denominator's half a gamma of shape below 1/4, whose lower
tail P(b, u) ~ u^b/Gamma(b + 1) spreads the law over hundreds of decades), at the lower-tail
targets only where the points stay doubles, and the upper-tail quantiles p > 1/2 of the lower
tail's points.

With `densities` it writes fdist_tiny_df2_large_nc_densities.csv: ln f at such points for nc
from 2e6 to 4e8 (where the density's Poisson mixture runs to thousands of terms or past its
cap), from the integral over the numerator of its density times the density of x given it.

    /usr/bin/python3 tools/reference/fdist_small_df2_large_nc_tables.py [tiny | densities]
"""
import math
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chisq_f_tables as base  # noqa: E402
import fdist_large_nc_tables as large  # noqa: E402

mp.mp.dps = 40

CASES = [(5.0, 8.0, 1e3), (5.0, 8.0, 1e4), (5.0, 8.0, 1e5), (5.0, 8.0, 1e6), (7.0, 20.0, 1e3),
         (0.5, 0.5, 1e4), (2.0, 0.5, 1e6), (10.0, 3.0, 1e5), (1.0, 1.5, 1e7), (20.0, 30.0, 1e8),
         (3.0, 100.0, 1e4), (50.0, 100.0, 1e6), (4.0, 2.0, 1e9)]
TINY_CASES = [(0.478, 0.0014056, 147117.58), (0.1, 0.0128, 136357.0), (0.0078, 0.118, 20238.0),
              (1.35, 0.038, 390816.0), (5.0, 0.01, 1e5), (0.5, 0.1, 1e3), (2.0, 0.3, 1e6),
              (20.0, 0.002, 1e4), (1.0, 0.2, 1e8), (100.0, 0.45, 5e3)]
TINY_LOWER_TARGETS = [-0.7, -3.0, -9.0, -23.0, -100.0]
TINY_UPPER_TARGETS = [-0.1, -0.01]
TINY_QUANTILE_LOWER = [-0.7, -3.0, -9.0, -23.0]
DENSITY_CASES = [(0.478, 0.0014056, 5e6), (5.0, 0.01, 3e7), (1.35, 0.038, 2e6), (1.0, 0.2, 1e8),
                 (0.1, 0.45, 4e8), (30.0, 0.3, 2e7)]
DENSITY_TARGETS = [(-0.7, False), (-3.0, False), (-9.0, False), (-23.0, False), (-0.1, True),
                   (-0.01, True)]
# ln of the denominator's tail at the points: the lower tail of F (Q(b, u)) and its upper (P)
LOWER_TARGETS = [-0.7, -5.0, -23.0, -100.0, -690.0]
UPPER_TARGETS = [-2.0, -23.0, -69.0, -230.0, -690.0]
# the quantile rows: the points of these targets
QUANTILE_LOWER = [-0.7, -23.0]
QUANTILE_UPPER = [-2.0, -23.0, -69.0, -230.0, -690.0]


def gamma_point(b, target, upper):
    """u with ln P(b, u) (upper) or ln Q(b, u) = target, by bisection in ln u."""
    lo, hi = mp.mpf(-800), mp.mpf(10)
    for _ in range(200):
        mid = (lo + hi) / 2
        u = mp.exp(mid)
        if upper:
            v = mp.log(mp.gammainc(b, 0, u, regularized=True))
            big = v > target
        else:
            v = mp.log(mp.gammainc(b, u, mp.inf, regularized=True))
            big = v < target
        if big:
            hi = mid
        else:
            lo = mid
        if hi - lo < mp.mpf(10) ** -12:
            break
    return mp.exp((lo + hi) / 2)


def tails(x, d1, d2, nc):
    """ln F and ln S at x: the smaller by the integral, the other its complement."""
    m = d1 + nc
    u = m * d2 / (2 * d1 * x)
    lower = u > d2 / 2
    t = large.smaller_tail(x, d1, d2, nc, lower)
    other = mp.log(-mp.expm1(t))
    return (t, other) if lower else (other, t)


def densities():
    rows = []
    for d1, d2, nc in DENSITY_CASES:
        b = d2 / 2
        for target, upper in DENSITY_TARGETS:
            u = gamma_point(b, target, upper)
            v = mp.gammainc(b, 0, u, regularized=True) if upper else \
                mp.gammainc(b, u, mp.inf, regularized=True)
            x = float(mp.mpf(d1 + nc) * d2 / (2 * d1 * u))
            if not (0.0 < x < 1e300) or abs(mp.log(v) - target) > 1e-6:
                continue
            ld = large.log_density(x, d1, d2, nc)
            rows.append([d1, d2, nc, x, float(ld)])
            print(d1, d2, nc, target, x, float(ld), file=sys.stderr)
    base.write("fdist_tiny_df2_large_nc_densities.csv", ["df1", "df2", "nc", "x", "log_density"],
               rows)


def main():
    if sys.argv[1:] == ["densities"]:
        densities()
        return
    tiny = sys.argv[1:] == ["tiny"]
    tail_rows, quantile_rows = [], []
    cases = TINY_CASES if tiny else CASES
    lower_targets = TINY_LOWER_TARGETS if tiny else LOWER_TARGETS
    upper_targets = TINY_UPPER_TARGETS if tiny else UPPER_TARGETS
    quantile_lower = TINY_QUANTILE_LOWER if tiny else QUANTILE_LOWER
    quantile_upper = [] if tiny else QUANTILE_UPPER
    for d1, d2, nc in cases:
        b = d2 / 2
        m = d1 + nc
        points = [(t, False) for t in lower_targets] + [(t, True) for t in upper_targets]
        for target, upper in points:
            u = gamma_point(b, target, upper)
            x = float(mp.mpf(m) * d2 / (2 * d1 * u))
            if not (0.0 < x < 1e300):
                continue
            # a target beyond the bisection's reach in u (a tail that small needs u < e^-800)
            v = mp.gammainc(b, 0, u, regularized=True) if upper else \
                mp.gammainc(b, u, mp.inf, regularized=True)
            if abs(mp.log(v) - target) > 1e-6:
                continue
            lf, ls = tails(x, d1, d2, nc)
            if nc <= 1e3:
                cl, cu = base.f_tails(mp.mpf(x), mp.mpf(d1), mp.mpf(d2), mp.mpf(nc))[:2]
                d = max(abs(cl - lf) / max(1, abs(lf)), abs(cu - ls) / max(1, abs(ls)))
                print("  mixture check", d1, d2, nc, target, mp.nstr(d, 3), file=sys.stderr)
            tail_rows.append([d1, d2, nc, x, float(lf), float(ls)])
            print(d1, d2, nc, target, x, float(lf), float(ls), file=sys.stderr)
            wanted = quantile_upper if upper else quantile_lower
            if target not in wanted:
                continue
            # the slope d ln S/d ln x from a second point
            x2 = x * (1 + 1e-7)
            ls2 = tails(x2, d1, d2, nc)[1]
            slope = (ls2 - ls) / mp.log(mp.mpf(x2) / x)
            p = float(mp.exp(ls))
            xq = mp.mpf(x)
            if p > 0.5:
                # the root of the rounded p: ln S moves by ln p - ls
                xq = xq * mp.exp((mp.log(p) - ls) / slope)
            F = mp.exp(lf)
            # the solver holds the logit to its tolerance times max(1, |logit|): near the
            # median of a wide law (the tiny df2 rows) the 1 rules
            scale = max(1, abs(lf - ls)) if tiny else abs(lf - ls)
            cond = max(1.0, float(scale * F / abs(slope)))
            quantile_rows.append([d1, d2, nc, p, float(xq), cond])
    stem = "fdist_tiny_df2_large_nc" if tiny else "fdist_small_df2_large_nc"
    base.write(stem + "_tails.csv", ["df1", "df2", "nc", "x", "log_lower", "log_upper"],
               tail_rows)
    base.write(stem + "_quantiles.csv", ["df1", "df2", "nc", "p", "x", "x_cond"], quantile_rows)


if __name__ == "__main__":
    main()
