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

With `far` it writes instead fdist_large_df2_far_upper_quantiles.csv: upper-tail quantiles of
p near 1e-250 to 1e-308 (and at points 1.3 and 1.7 times nearer the centre) for df2 from 1.8e6
to 2.2e7 and nc below 500, where the beta term about 1.16 nc/2 leaves the double range. p is the
Poisson mixture of beta tails of chisq_f_tables.py at the listed point x, rounded to a double;
x_cond is the solver's condition on its logit, as in fdist_small_df2_large_nc_tables.py.

With `densities` it writes fdist_large_nc_densities.csv: ln f at such points for nc from 1e7 to
6e8 and df2 from 1e4 to 1e6, from the integral over the numerator of its density times the
density of x given it (log_density).

    /usr/bin/python3 tools/reference/fdist_large_nc_tables.py [far | densities]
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


def log_integral_about_peak(logf, u):
    """ln of the integral of e^logf over u >= 0: the peak by Newton's method on logf from u,
    then Gauss-Legendre panels of 1/4 within 60 units of it."""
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
    return mp.log(mp.quad(lambda t: mp.exp(logf(t)), pts, method="gauss-legendre"))


def smaller_tail(x, d1, d2, nc, lower):
    x, d1, d2, nc = mp.mpf(x), mp.mpf(d1), mp.mpf(d2), mp.mpf(nc)
    kap, b = d1 * x / d2, d2 / 2

    def logf(u):
        # F <= x when the denominator's half exceeds v
        g = gamma_tail(b, u * u / (2 * kap), lower)
        return mp.log(2 * u) + base.chisq_logpdf(u * u, d1, nc) + mp.log(g)

    return log_integral_about_peak(logf, mp.sqrt(nc + d1))


# (df1, df2, nc, x): points near the quantiles of p from 1e-250 to 1e-308
FAR_POINTS = [(1.4591971700389177, 3223650.2247884874, 22.900317262811043, 1218.4922031826125),
              (0.031482640071690354, 2597199.9355991744, 31.28324170887533, 53263.028924119659),
              (0.5, 21815737.667939093, 21.0, 3542.7865167997847),
              (1.5, 5291240.9226315273, 365.0, 1879.0635395438953),
              (8.017978939546284, 3568272.412719776, 153.20318721180678, 295.72091046230668),
              (0.1, 1838472.9531662141, 428.88147499683726, 33751.247457032667)]


def far_quantiles():
    rows = []
    for d1, d2, nc, x0 in FAR_POINTS:
        for shrink in (1.0, 1.3, 1.7):
            x = mp.mpf(x0 / shrink)
            lf, ls = base.f_tails(x, mp.mpf(d1), mp.mpf(d2), mp.mpf(nc))[:2]
            x2 = x * (1 + mp.mpf(10) ** -7)
            ls2 = base.f_tails(x2, mp.mpf(d1), mp.mpf(d2), mp.mpf(nc))[1]
            slope = (ls2 - ls) / mp.log(x2 / x)
            p = float(mp.exp(ls))
            # the root of the rounded p
            xq = x * mp.exp((mp.log(p) - ls) / slope)
            cond = max(1.0, float(abs(lf - ls) * mp.exp(lf) / abs(slope)))
            rows.append([d1, d2, nc, p, float(xq), cond])
            print(d1, d2, nc, float(xq), p, float(ls), file=sys.stderr)
    base.write("fdist_large_df2_far_upper_quantiles.csv", ["df1", "df2", "nc", "p", "x", "x_cond"],
               rows)


def log_density(x, d1, d2, nc):
    """ln f(x): the integral over u = sqrt(t), t the numerator, of its density times the density
    t df2/(df1 x^2) f_D(t df2/(df1 x)) of x given t (D the chi-square on df2), on the panels of
    smaller_tail about the peak."""
    x, d1, d2, nc = mp.mpf(x), mp.mpf(d1), mp.mpf(d2), mp.mpf(nc)
    b = d2 / 2

    def logf(u):
        t = u * u
        d = t * d2 / (d1 * x)
        log_fd = (b - 1) * mp.log(d / 2) - d / 2 - mp.loggamma(b) - mp.log(2)
        return mp.log(2 * u) + base.chisq_logpdf(t, d1, nc) + log_fd + mp.log(d / x)

    return log_integral_about_peak(logf, mp.sqrt(nc + d1))


# (df1, df2, nc): densities at x = m e^(z s) where the Poisson mixture of beta densities runs to
# some 20 sqrt(y nc/2) terms, beyond 1e4
DENSITY_CASES = [(5.0, 1e4, 1e7), (50.0, 1e5, 1e8), (461.8, 1.8e5, 2.9e8), (0.5, 1e6, 3e7),
                 (3.0, 1e5, 6e8)]
DENSITY_Z = [-8.0, -2.0, 0.0, 2.0, 8.0]


def densities():
    rows = []
    for d1, d2, nc in DENSITY_CASES:
        m = (d1 + nc) / d1
        s = math.sqrt(2 * (d1 + 2 * nc)) / (d1 + nc) + math.sqrt(2 / d2)
        for z in DENSITY_Z:
            x = m * math.exp(z * s)
            ld = log_density(x, d1, d2, nc)
            rows.append([d1, d2, nc, x, float(ld)])
            print(d1, d2, nc, z, x, float(ld), file=sys.stderr)
    base.write("fdist_large_nc_densities.csv", ["df1", "df2", "nc", "x", "log_density"], rows)


def main():
    if sys.argv[1:] == ["densities"]:
        densities()
        return
    if sys.argv[1:] == ["far"]:
        far_quantiles()
        return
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
