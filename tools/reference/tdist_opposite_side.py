#!/usr/bin/env python3
"""Noncentral t log tails and quantiles where x lies on the other side of 0 from delta and the
degrees of freedom are small (the lower tail falls like a power |x|^-df there), written to
numerics/core/testdata/tdist_tails_opposite_side.csv and tdist_quantiles_opposite_side.csv.

For x < 0 < delta, with W² = chi2_df/df and u = -(Z + delta):
    F(x) = P(u > 0, W < u/|x|) = int_0^inf phi(u + delta) P(df/2, df u²/(2x²)) du,
P the regularized lower incomplete gamma; S(x) = 1 - F(x), and x > 0 > delta by reflection.
Each tail row is computed at 40 digits by this integral (split at the peak of u^df phi(u + delta)
and around it) and by the integral over the chi-square variable (tdist_tables.nc_log_tails); a
row is kept only where the two agree to 1e-14 in ln F; far out, where the second loses digits,
the series of P in its point integrated term by term (moments of the normal) is the check.
Quantile rows solve ln F(x) = ln q by the secant method in ln |x| from the leading term
F ~ K |x|^-df, at the exact complement q = 1 - p of the double p (the upper-tail probability
the T handler takes).

    python3 tools/reference/tdist_opposite_side.py tails|quantiles
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tdist_tables as tt  # noqa: E402

mp.mp.dps = 40
DF = [0.5, 0.7, 1.0, 1.5, 2.0, 2.5, 3.0, 5.0, 10.0, 30.0, 100.0, 200.0]
DELTA = [0.5, 1.0, 2.0, 3.0, 4.5, 6.0, 9.0, 12.0]
X = [-0.05, -0.5, -2.0, -10.0, -1e3, -1e6, -1e12]
Q_DF = [0.5, 0.7, 1.0, 2.0, 2.5, 5.0, 30.0, 200.0]
Q_DELTA = [1.0, 2.0, 3.0, 5.0, 6.0]
Q = [1e-3, 1e-6, 1e-10, 1e-12]


def gamma_lower(h, a):
    """P(h, a); below a = 1 from its series in positive terms (mpmath's incomplete gamma loses
    digits at points far below 1)."""
    if a >= 1:
        return mp.gammainc(h, 0, a, regularized=True)
    term, total, k = mp.mpf(1), mp.mpf(1), 0
    while term > mp.mpf(10) ** -45 * total:
        k += 1
        term *= a / (h + k)
        total += term
    return mp.exp(h * mp.log(a) - a - mp.loggamma(h + 1)) * total


def log_lower_opposite(x, nu, delta):
    """ln F(x) for x < 0 < delta by the integral over u = -(Z + delta)."""
    X_, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    h = NU / 2
    c = h / (X_ * X_)
    us = (-D + mp.sqrt(D * D + 4 * NU)) / 2  # peak of u^df phi(u + delta)
    edge = 1 / mp.sqrt(c)  # where the gamma factor turns over
    pts = sorted(set([mp.mpf(0), us / 64, us / 8, us / 2, us, 2 * us, us + 3, us + 8,
                      us + 16, us + 40] + [edge * k for k in (mp.mpf(1) / 8, 1, 8)
                                           if edge * k < us + 40]))
    # Relative to the value at the peak: the quadrature's error test is absolute, and far out
    # the integrand is tiny (below 1e-100).
    f = lambda u: mp.npdf(u + D) * gamma_lower(h, c * u * u)
    scale = f(us)
    return mp.log(scale) + mp.log(mp.quad(lambda u: f(u) / scale, pts + [mp.inf]))


def log_lower_moments(x, nu, delta, terms=6):
    """ln F(x) far out from the series of P in its point: with M_m the moment of order m of
    u ~ phi(u + delta) over u > 0, F = c^h/Gamma(h) sum_k (-c)^k M_(df+2k)/(k! (h + k))."""
    X_, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    h = NU / 2
    c = h / (X_ * X_)
    # The moments relative to phi(delta): the quadrature's error test is absolute.
    total = 0
    for k in range(terms):
        m = mp.quad(lambda u: u ** (NU + 2 * k) * mp.exp(-u * u / 2 - u * D),
                    [0, 1, 5, 20, 60, mp.inf])
        total += (-c) ** k * m / (mp.factorial(k) * (h + k))
    return h * mp.log(c) - mp.loggamma(h) + mp.log(total) + mp.log(mp.npdf(D))


def log_tails(x, nu, delta):
    """(ln F, ln S) on the opposite side, either sign of delta."""
    if delta < 0:
        lf, ls = log_tails(-x, nu, -delta)
        return ls, lf
    assert x < 0 < delta
    lf = log_lower_opposite(x, nu, delta)
    return lf, mp.log1p(-mp.exp(lf))


def tails():
    rows = []
    for nu in DF:
        for d in DELTA:
            for x in X:
                lf, ls = log_tails(x, nu, d)
                # Far out (the series' point below 1e-8 across the bulk) the moment series is
                # the check; the chi-square-variable integral loses digits there.
                us = (-d + (d * d + 4 * nu) ** 0.5) / 2
                if nu / 2 / (x * x) * (us + 40) ** 2 < 1e-8:
                    lf2 = log_lower_moments(x, nu, d)
                else:
                    lf2, _ = tt.nc_log_tails(x, nu, d)
                if abs(lf - lf2) > 1e-14 * abs(lf):
                    print("skip", nu, d, x, mp.nstr(lf, 20), mp.nstr(lf2, 20), file=sys.stderr)
                    continue
                rows.append([nu, d, x, lf, ls])
                # The mirror image at a few places.
                if x in (-0.5, -1e6) and d in (1.0, 3.0):
                    rows.append([nu, -d, -x, ls, lf])
    tt.write("tdist_tails_opposite_side.csv", ["df", "nc", "x", "log_lower", "log_upper"],
             [[tt.g17(v) for v in r] for r in rows])


def quantile(nu, d, q):
    """x < 0 with F(x) = q for delta > 0."""
    NU, D = mp.mpf(nu), mp.mpf(d)
    h = NU / 2
    m = mp.quad(lambda u: u ** NU * mp.npdf(u + D), [0, 1, 5, 20, mp.inf])
    k = h ** h / mp.gamma(h + 1) * m
    s0 = mp.log(k / q) / NU  # ln |x| of the leading term
    g = lambda s: log_lower_opposite(-mp.exp(s), nu, d) - mp.log(q)
    s = mp.findroot(g, (s0, s0 + mp.mpf("0.01")), solver="secant", tol=mp.mpf(10) ** -30)
    return -mp.exp(s)


def quantiles():
    rows = []
    for nu in Q_DF:
        for d in Q_DELTA:
            for q in Q:
                p = 1.0 - q  # the handler's p; its complement is exact
                qe = mp.mpf(1) - mp.mpf(p)
                if qe >= mp.ncdf(-d):
                    continue  # the quantile lies on delta's side
                x = quantile(nu, d, qe)
                rows.append([nu, d, p, x])
                if d in (1.0, 3.0):
                    rows.append([nu, -d, qe, -x])  # mirror: upper tail q at -delta
    tt.write("tdist_quantiles_opposite_side.csv", ["df", "nc", "p", "x"],
             [[tt.g17(v) for v in r] for r in rows])


if __name__ == "__main__":
    {"tails": tails, "quantiles": quantiles}[sys.argv[1]]()
