#!/usr/bin/env python3
"""t law beyond 2^31 - 1 degrees of freedom, central and noncentral, up to df = 1e300: log tails
(numerics/core/testdata/tdist_tails_huge_df.csv), upper quantiles (tdist_quantiles_huge_df.csv)
and central log densities (tdist_densities_huge_df.csv).

Tails at 50 digits from the integral over V = chi2_df/df of the normal tail,
    P(T > x) = int Q(x sqrt(v) - delta) g(v) dv,
in the standardized u = (v - 1)/sqrt(2/df), with the log density of V from Stirling's series
(k ln k - ln Gamma(k) = ln k/2 + k - ln(2 pi)/2 - 1/(12k) + 1/(360k³) - ..., k = df/2; the k
cancels against -k v) so that no logarithm of size df is formed; the integrand in logs about
its peak. Quantiles by the secant on ln S from the normal quantile about delta. Densities from
the exact formula, ln Gamma((df + 1)/2) - ln Gamma(df/2) - ln(pi df)/2 - (df + 1)/2 ln(1 + x²/df),
at as many digits as ln Gamma(df/2) has beyond its cancellation.

    python3 tools/reference/tdist_huge_df.py [tails] [quantiles] [densities]   # default all
"""
import csv
import os
import sys

import mpmath as mp

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "core", "testdata")


def log_upper(x, df, delta, upper=True):
    """ln P(T > x) (upper) or ln P(T <= x)."""
    with mp.workdps(50):
        x, n, d = mp.mpf(x), mp.mpf(df), mp.mpf(delta)
        k = n / 2
        s = mp.sqrt(2 / n)
        lc = mp.log(k) / 2 - mp.log(2 * mp.pi) / 2 - 1 / (12 * k) + 1 / (360 * k**3) + mp.log(s)

        def lg(u):
            t = u * s
            if t <= -1:
                return mp.mpf("-inf")
            l1 = mp.log1p(t)
            # ln(1 + t) - t by its series where the difference would cancel
            l1mt = (l1 - t if abs(t) > mp.mpf(10)**-8
                    else -mp.fsum((-t)**j / j for j in range(2, 9)))
            z = x * mp.sqrt(1 + t) - d
            tail = mp.erfc(z / mp.sqrt(2)) / 2 if upper else mp.erfc(-z / mp.sqrt(2)) / 2
            return lc + k * l1mt - l1 + mp.log(tail)

        us = [mp.mpf(i) / 4 for i in range(-400, 401)]
        vals = [lg(u) for u in us]
        m = max(vals)
        um = us[vals.index(m)]
        pts = [um + j for j in range(-60, 61, 3)]
        return m + mp.log(mp.quad(lambda u: mp.exp(lg(u) - m), pts))


def log_density(x, df):
    digits = 40 + int(mp.log10(df))
    with mp.workdps(digits):
        x, n = mp.mpf(x), mp.mpf(df)
        return (mp.loggamma((n + 1) / 2) - mp.loggamma(n / 2) - mp.log(mp.pi * n) / 2
                - (n + 1) / 2 * mp.log1p(x * x / n))


def upper_quantile(p, df, delta):
    """x with ln P(T > x) = ln p by the secant from the normal point about delta."""
    with mp.workdps(50):
        lp = mp.log(p)
        with mp.workdps(700):  # 1 - 2p keeps its digits down to p = 1e-300
            z = +(mp.sqrt(2) * mp.erfinv(1 - 2 * mp.mpf(p)))
        x0 = delta + z
        f = lambda x: log_upper(x, df, delta) - lp
        x = mp.findroot(f, (x0, x0 + mp.mpf(10)**-7), solver="secant", tol=mp.mpf(10)**-32,
                        maxsteps=30, verify=False)
        assert abs(f(x)) < mp.mpf(10)**-25 * max(1, abs(lp)), (p, df, delta, x)
        return x


def write(name, header, rows):
    with open(os.path.join(OUT, name), "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([repr(float(v)) if not isinstance(v, str) else v for v in r])


def main(which):
    if "tails" in which:
        write_tails()
    if "quantiles" in which:
        write_quantiles()
    if "densities" in which:
        write_densities()


def write_tails():
    tails = []
    for df in (3e9, 1e12, 1e15, 1e16, 1e20, 1e50, 1e300):
        for delta in (0.0, 1.5, -3.0, 30.0):
            for z in (-37.0, -8.0, -1.0, 0.5, 4.0, 20.0, 38.0):
                x = delta + z
                tails.append((df, delta, x, log_upper(x, df, delta, False), log_upper(x, df, delta)))
    write("tdist_tails_huge_df.csv", ["df", "nc", "x", "log_lower", "log_upper"], tails)


def write_quantiles():
    rows = []
    for df in (3e9, 1e16, 1e100):
        for delta in (0.0, 2.0, -40.0):
            for p in (0.3, 1e-100, 1e-300, 1 - 1e-9):
                rows.append((df, delta, p, upper_quantile(p, df, delta)))
    write("tdist_quantiles_huge_df.csv", ["df", "nc", "p", "x"], rows)


def write_densities():
    densities = []
    for df in (3e9, 1e15, 1e16, 1e20, 1e50, 1e300, 1.7e308):
        for x in (0.0, 0.003, 0.5, -2.0, 40.0, 1e3):
            densities.append((df, 0.0, x, log_density(x, df)))
    write("tdist_densities_huge_df.csv", ["df", "nc", "x", "log_density"], densities)


if __name__ == "__main__":
    main(sys.argv[1:] or ["tails", "quantiles", "densities"])
