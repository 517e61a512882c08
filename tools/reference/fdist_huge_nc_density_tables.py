#!/usr/bin/python3
"""Log densities of the noncentral F at noncentralities from 1e20 to 1e300, from the centre of
the law down to x near 1e-300, written to numerics/core/testdata/fdist_huge_nc_densities.csv.

mpmath at 40 digits by the exponential tilt of the numerator N = chi'^2(df1, nc): with
t = df2/(2 df1 x), b = df2/2, q = 1 + 2t and mu = nc/q,
    f(x) = t^b/(x Gamma(b)) q^-(df1/2 + b) e^(-nc t/q) E[chi'^2(df1, mu)^b],
    E[chi'^2(k, mu)^b] = 2^b Gamma(k/2 + b)/Gamma(k/2) 1F1(-b; k/2; -mu/2),
or, where mu/2 exceeds 1e6 (b + k/2)^2, by Kummer's transformation and the asymptotic series of
1F1 at large argument, mu^b sum_n (-b)_n (1 - k/2 - b)_n/(n! (mu/2)^n), summed while its terms
fall below 1e-45; an identity checked here against the Poisson mixture of beta densities of chisq_f_tables.py
at moderate nc (printed). The Poisson mixture the kernel sums elsewhere runs there past its
cap (terms some 17 sqrt(y nc/2) wide) and failed after some 1.3 ms.

    /usr/bin/python3 tools/reference/fdist_huge_nc_density_tables.py
"""
import csv
import os
import random
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import chisq_f_tables as base  # noqa: E402

mp.mp.dps = 40
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata",
                   "fdist_huge_nc_densities.csv")


def log_density(x, d1, d2, nc):
    x, d1, d2, nc = (mp.mpf(v) for v in (x, d1, d2, nc))
    b = d2 / 2
    t = d2 / (2 * d1 * x)
    q = 1 + 2 * t
    mu = nc / q
    c = d1 / 2
    if mu / 2 > 1e6 * (b + c) ** 2:
        total, term, n = mp.mpf(1), mp.mpf(1), 0
        while abs(term) > mp.mpf(10) ** -45:
            term *= (-b + n) * (1 - c - b + n) / ((n + 1) * (mu / 2))
            total += term
            n += 1
        log_e = b * mp.log(mu) + mp.log(total)
    else:
        log_e = (b * mp.log(2) + mp.loggamma(c + b) - mp.loggamma(c) +
                 mp.log(mp.hyp1f1(-b, c, -mu / 2)))
    return (b * mp.log(t) - mp.log(x) - mp.loggamma(b) - (d1 / 2 + b) * mp.log(q) - nc * t / q +
            log_e)


def cases():
    out = [(5.0, 8.0, 1e41, 10.0 ** e) for e in (-300, -20, 0, 10, 20, 30, 38, 39, 42, 60)]
    out += [(5.0, 8.0, 1e41, 1.5848931924611238e+40), (0.5, 2.5, 3e45, 1.0),
            (300.0, 1e6, 1e60, 1e50), (2.0, 0.05, 1e100, 1e3), (1e4, 3.0, 1e300, 1e290)]
    rng = random.Random(17)
    while len(out) < 75:
        d1 = 10 ** rng.uniform(-2, 6)
        d2 = 10 ** rng.uniform(-2, 8)
        nc = 10 ** rng.uniform(20, 300)
        x = (nc / d1) * 10 ** rng.uniform(-40, 2)
        if x < 1e300:
            out.append((float("%.6g" % d1), float("%.6g" % d2), float("%.6g" % nc), x))
    return out


def main():
    for x, d1, d2, nc in ((3.0, 5, 8, 1000.0), (50.0, 2.5, 30.5, 400.0), (0.2, 7, 3, 150.0),
                          (0.02, 3, 1.5, 5e3)):
        print("identity check", mp.nstr(log_density(x, d1, d2, nc) - base.f_logpdf(x, d1, d2, nc),
                                         3), file=sys.stderr)
    rows = []
    for d1, d2, nc, x in cases():
        try:
            ld = log_density(x, d1, d2, nc)
        except mp.libmp.libhyper.NoConvergence:
            print("no 1F1", d1, d2, nc, x, file=sys.stderr)  # left out
            continue
        rows.append([repr(d1), repr(d2), repr(nc), repr(x), repr(float(ld))])
        print(d1, d2, nc, x, mp.nstr(ld, 17), file=sys.stderr)
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["df1", "df2", "nc", "x", "log_density"])
        w.writerows(rows)


if __name__ == "__main__":
    main()
