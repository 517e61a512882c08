#!/usr/bin/python3
"""Golden tails of the noncentral F at noncentralities from 1e4 to 1e9 with a large denominator
df2 (1e4 to 1e6), from the centre out to some 1e-130 in either tail, written to
numerics/core/testdata/fdist_large_nc_tails.csv.

The points are x = m e^(z s), m = (df1 + nc)/df1 and s the spread of ln x (numerator and
denominator together), rounded to doubles. mpmath at 40 digits gives the smaller tail as the
integral over the numerator chi-square t of its density (the Bessel closed form of
chisq_f_tables.py) times the denominator's gamma tail at t df2/(2 df1 x), in u = sqrt(t), where
the integrand is a curve of at most unit width: Gauss-Legendre panels of 1/4 within 60 units
of its peak (found by Newton's method on the log integrand); the larger tail is the
complement. At nc = 1e4 each value is checked against the Poisson mixture of beta tails of
chisq_f_tables.py (printed, not written). CI reads only the committed CSV file.

    /usr/bin/python3 tools/reference/fdist_large_nc_tables.py
"""
import math
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chisq_f_tables as base  # noqa: E402

mp.mp.dps = 40

CASES = [(5.0, 1e4, 1e4), (5.0, 1e4, 1e6), (0.5, 1e4, 1e8), (50.0, 1e6, 1e6), (3.0, 1e5, 1e9)]
Z = [-20.0, -8.0, -2.0, -0.3, 0.0, 0.3, 2.0, 8.0, 20.0]


def gamma_tail(b, v, upper):
    """Q(b, v) or P(b, v); near v = b, where mpmath's series gives up at shapes near 1e6,
    by the series or continued fraction of chisq_f_tables.py (both tails near 1/2 there)."""
    try:
        if upper:
            return mp.gammainc(b, v, mp.inf, regularized=True)
        return mp.gammainc(b, 0, v, regularized=True)
    except mp.libmp.libhyper.NoConvergence:
        p, q = base.gamma_tails(b, v)
        return q if upper else p


def smaller_tail(x, d1, d2, nc, lower):
    x, d1, d2, nc = mp.mpf(x), mp.mpf(d1), mp.mpf(d2), mp.mpf(nc)
    kap, b = d1 * x / d2, d2 / 2

    def logf(u):
        # F <= x when the denominator's half exceeds v
        g = gamma_tail(b, u * u / (2 * kap), lower)
        return mp.log(2 * u) + base.chisq_logpdf(u * u, d1, nc) + mp.log(g)

    # peak of the log integrand, from the numerator's centre
    u = mp.sqrt(nc + d1)
    for _ in range(100):
        e = mp.mpf(10) ** -8
        d1f = (logf(u + e) - logf(u - e)) / (2 * e)
        d2f = (logf(u + e) - 2 * logf(u) + logf(u - e)) / (e * e)
        step = -d1f / d2f if d2f < 0 else (1 if d1f > 0 else -1)
        step = max(-5, min(5, step))
        u += step
        if abs(step) < mp.mpf(10) ** -6:
            break
    lo = max(mp.mpf(0), u - 60)
    pts = [lo] + [u + mp.mpf(k) / 4 for k in range(-239, 241) if u + mp.mpf(k) / 4 > lo]
    v = mp.quad(lambda t: mp.exp(logf(t)), pts, method="gauss-legendre")
    return mp.log(v)


def main():
    rows = []
    for d1, d2, nc in CASES:
        m = (d1 + nc) / d1
        s = math.sqrt(2 * (d1 + 2 * nc)) / (d1 + nc) + math.sqrt(2 / d2)
        for z in Z:
            x = m * math.exp(z * s)
            lower = z < 0
            t = smaller_tail(x, d1, d2, nc, lower)
            other = mp.log(-mp.expm1(t))
            lf, ls = (t, other) if lower else (other, t)
            if nc <= 1e4:
                cl, cu = base.f_tails(mp.mpf(x), mp.mpf(d1), mp.mpf(d2), mp.mpf(nc))[:2]
                d = max(abs(cl - lf) / max(1, abs(lf)), abs(cu - ls) / max(1, abs(ls)))
                print("  mixture check", d1, d2, nc, z, mp.nstr(d, 3), file=sys.stderr)
            rows.append([d1, d2, nc, x, float(lf), float(ls)])
            print(d1, d2, nc, z, x, float(lf), float(ls), file=sys.stderr)
    base.write("fdist_large_nc_tails.csv", ["df1", "df2", "nc", "x", "log_lower", "log_upper"],
               rows)


if __name__ == "__main__":
    main()
