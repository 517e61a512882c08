#!/usr/bin/env python3
"""Golden values for the noncentral F law at noncentralities from 1e10 to 1e300:
numerics/core/testdata/fdist_huge_nc.csv.

With N ~ chi'^2(df1, nc) the numerator and D ~ chi^2(df2) the denominator,
    S(x) = P(N/df1 > x D/df2) = int f_N(t) P(b, t k) dt,   F(x) = int f_N(t) Q(b, t k) dt,
b = df2/2, k = df2/(2 df1 x), P and Q the regularized gamma tails, and f_N the noncentral
chi-square density from its Bessel form
    f_N(t) = (1/2) exp(-(t + nc)/2) (t/nc)^(nu/2) I_nu(sqrt(nc t)),  nu = df1/2 - 1,
evaluated with mpmath at 40 + log10(nc) digits (the exponent and the Bessel factor cancel to
a number of order 1). The integrals run over t = m + s sigma, m = df1 + nc,
sigma^2 = 2(df1 + 2 nc), s within 16 widths of the peak of the integrand, by Gauss-Legendre
quadrature on pieces of two widths. x f(x) = int f_N(t) g(t k) dt, g(u) = u^b e^-u/Gamma(b).
The quantile is the secant method on ln S(x) - ln p in ln x from the start
m df2/(2 df1 u_p), u_p the gamma quantile P(b, u_p) = p.

Beyond nc = 1e25 the integral is not run: the law there equals (m/df1)·df2/D to a relative
(df2/2 + u)·4/nc < 1e-15 of the quantile, and the first-order term (2/nc)·(df2/2 - 1 - u)
of that shift is far below the test's tolerance, so that start is the answer (source "limit"). R's qf with ncp
is no check here: its Poisson sums do not reach these noncentralities, and at nc = 709.79 with
df2 = 4e8 its pf is off by 6e-6 in ln S (where the mixture summed by mpmath agrees with the
kernel to 1e-10). CI reads only the committed CSV file.

    /usr/bin/python3 tools/reference/fdist_huge_nc_tables.py
"""
import csv
import math
import multiprocessing
import os

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata", "fdist_huge_nc.csv")
INTEGRAL_MAX_NC = 1e25


def digits(nc):
    return int(40 + max(0.0, math.log10(nc)))


class Law:
    def __init__(self, df1, df2, nc):
        self.df1, self.df2, self.nc = mp.mpf(df1), mp.mpf(df2), mp.mpf(nc)
        self.b = self.df2 / 2
        self.nu = self.df1 / 2 - 1
        self.m = self.df1 + self.nc
        self.sigma = mp.sqrt(2 * (self.df1 + 2 * self.nc))
        self.lgb = mp.loggamma(self.b)

    def log_fn(self, t):
        nc, nu = self.nc, self.nu
        z = mp.sqrt(nc * t)
        return -mp.log(2) - (t + nc) / 2 + nu / 2 * mp.log(t / nc) + mp.log(mp.besseli(nu, z))

    def gamma_point(self, x):
        return self.df2 / (2 * self.df1 * mp.mpf(x))

    def start(self, p):
        """m df2/(2 df1 u_p) with P(b, u_p) = p."""
        b = self.b
        if p < 0.5:
            t = mp.log(p)
            f = lambda lu: mp.log(mp.gammainc(b, 0, mp.exp(lu), regularized=True)) - t
            lu0 = min((t + mp.loggamma(b + 1)) / b, mp.log(b))
        else:
            t = mp.log(1 - p)
            f = lambda lu: mp.log(mp.gammainc(b, mp.exp(lu), mp.inf, regularized=True)) - t
            lu0 = mp.log(b - t + 1)
        lu = mp.findroot(f, (lu0, lu0 + mp.mpf("1e-3")), solver="secant",
                         tol=mp.mpf(10) ** (-mp.mp.dps + 5))
        return self.m * self.df2 / (2 * self.df1 * mp.exp(lu))

    def integral(self, x, which):
        """ln of int f_N(t) w(t k) dt, w = P ('S'), Q ('F') or g ('D')."""
        k = self.gamma_point(x)
        b, m, sg = self.b, self.m, self.sigma

        def log_w(t):
            u = t * k
            if which == "S":
                return mp.log(mp.gammainc(b, 0, u, regularized=True))
            if which == "F":
                return mp.log(mp.gammainc(b, u, mp.inf, regularized=True))
            return b * mp.log(u) - u - self.lgb

        def log_h(s):
            t = m + s * sg
            return self.log_fn(t) + log_w(t)

        # The peak of the integrand in s by a few Newton steps on central differences.
        s, e = mp.mpf(0), mp.mpf("1e-6")
        for _ in range(60):
            lm, l0, lp = log_h(s - e), log_h(s), log_h(s + e)
            d1, d2 = (lp - lm) / (2 * e), (lp - 2 * l0 + lm) / e ** 2
            step = -d1 / d2 if d2 < 0 else (4 if d1 > 0 else -4)
            step = max(-8, min(8, step))
            s += step
            if abs(step) < mp.mpf("1e-12"):
                break
        width = 1 / mp.sqrt(-d2) if d2 < 0 else mp.mpf(1)
        ref = log_h(s)
        lo = max(-(m / sg) * (1 - mp.mpf("1e-30")), s - 16 * width)
        pts = [lo] + [s + 2 * j * width for j in range(-7, 8) if s + 2 * j * width > lo]
        pts.append(s + 16 * width)
        val = mp.quad(lambda q: mp.exp(log_h(q) - ref), pts, method="gauss-legendre")
        return mp.log(val * sg) + ref

    def quantile(self, p):
        lp = mp.log(p)
        lx0 = mp.log(self.start(p))
        if self.nc > INTEGRAL_MAX_NC:
            return mp.exp(lx0), "limit"
        which = "S" if p < 0.5 else "F"
        target = lp if which == "S" else mp.log(1 - p)
        f = lambda lx: self.integral(mp.exp(lx), which) - target
        lx = mp.findroot(f, (lx0, lx0 + mp.mpf("1e-6")), solver="secant", tol=mp.mpf("1e-50"))
        return mp.exp(lx), "mpmath"


def row(args):
    df1, df2, nc, p = args
    mp.mp.dps = digits(nc)
    law = Law(df1, df2, nc)
    xq, source = law.quantile(mp.mpf(p))
    x = float(xq)
    if nc > INTEGRAL_MAX_NC:
        u = law.m * law.gamma_point(x)
        b = law.b
        ls = mp.log(mp.gammainc(b, 0, u, regularized=True))
        lf = mp.log(mp.gammainc(b, u, mp.inf, regularized=True))
        lxd = b * mp.log(u) - u - law.lgb
    else:
        # the smaller tail by the integral, the other as its complement
        if p < 0.5:
            ls = law.integral(x, "S")
            lf = mp.log1p(-mp.exp(ls))
        else:
            lf = law.integral(x, "F")
            ls = mp.log1p(-mp.exp(lf))
        lxd = law.integral(x, "D")
    cond = mp.exp(lxd - min(ls, lf))
    return [repr(df1), repr(df2), repr(nc), repr(p), repr(x), repr(float(lf)), repr(float(ls)),
            repr(float(lxd)), repr(float(cond)), source]


def cases():
    out = []
    for nc in [1e10, 1e16, 1e22]:
        for df1, df2 in [(0.5, 3.0), (7.231983498224885, 40.0), (1.0, 0.0063053405675760014),
                         (2088.2638864878536, 1e3)]:
            for p in [1e-300, 0.001, 1 - 1e-12]:
                out.append((df1, df2, nc, p))
    out = out[:6]  # (the quadrature takes a minute a row; these are the ones run)
    for nc in [1e50, 1e100, 1e200, 1e300]:
        for df1, df2 in [(0.49058074233647431, 2.5), (40.0, 1e3), (1e-3, 1e-3)]:
            for p in [2.2250738585072009e-308, 1e-20, 0.16345800743197947, 1 - 1e-12]:
                out.append((df1, df2, nc, p))
    # the calls of the report
    out += [(7.231983498224885, 40.0, 2.7096868034392529e+37, 7.6277121139905641e-279),
            (1.0135990474161611, 50.0, 1.4126301928004409e+39, 4.8973081564097858e-264),
            (0.18323338143542989, 0.0063053405675760014, 2.8502674448488073e+37,
             0.16345800743197947),
            (2088.2638864878536, 35.964938386435087, 4.597994339410288e+36,
             2.2250738585072009e-308),
            (0.49058074233647431, 2.5, 7.529957780933553e+33, 3.3929342764874519e-259)]
    return out


def main():
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["df1", "df2", "nc", "p", "x", "log_lower", "log_upper", "log_xdensity",
                    "tail_cond", "source"])
        with multiprocessing.Pool(3) as pool:
            for r in pool.imap(row, cases()):
                if math.isfinite(float(r[4])):  # (quantiles beyond the double range are left out)
                    w.writerow(r)
                f.flush()


if __name__ == "__main__":
    main()
