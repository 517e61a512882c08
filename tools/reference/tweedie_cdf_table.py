#!/usr/bin/env python3
"""Reference Tweedie distribution functions for 1 < p <= 2, at 40 digits with mpmath.

For 1 < p < 2, Y is a Poisson(lambda) number of gamma summands of shape (2-p)/(p-1) and scale
phi (p-1) mu^(p-1), lambda = mu^(2-p)/(phi (2-p)):
  F(y) = e^-lambda + sum_n Pois(n; lambda) P(n (2-p)/(p-1), y / scale).
At p = 2 the gamma distribution of shape 1/phi and scale mu phi.
Prints the C++ rows of tweedie_cdf_test.cpp: {p, mu, phi, y, ln F, ln S}.
"""
from mpmath import mp, mpf, exp, log, gammainc, loggamma

mp.dps = 40


def cdf(p, mu, phi, y):
    if p == 2:
        return gammainc(1 / phi, 0, y / (mu * phi), regularized=True)
    lam = mu ** (2 - p) / (phi * (2 - p))
    shape = (2 - p) / (p - 1)
    scale = phi * (p - 1) * mu ** (p - 1)
    total = exp(-lam)
    n = 1
    while True:
        w = exp(-lam + n * log(lam) - loggamma(n + 1))
        total += w * gammainc(n * shape, 0, y / scale, regularized=True)
        if n > lam + 50 and w < mpf(10) ** -45:
            break
        n += 1
    return total


CASES = [
    ("1.5", "1.0", "1.0", "0.5"), ("1.5", "1.0", "1.0", "3.0"), ("1.3", "2.0", "0.5", "1.0"),
    ("1.7", "0.5", "2.0", "0.1"), ("1.2", "10.0", "0.1", "9.0"), ("1.8", "3.0", "4.0", "20.0"),
    ("1.5", "0.01", "1.0", "0.02"), ("1.1", "5.0", "0.05", "8.0"), ("1.6", "2.0", "0.3", "12.0"),
    ("2", "1.0", "1.0", "1.0"), ("2", "3.0", "0.2", "1.0"),
]

for ps, ms, fs, ys in CASES:
    f = cdf(mpf(ps), mpf(ms), mpf(fs), mpf(ys))
    print("    {%s, %s, %s, %s, %s, %s}," % (ps, ms, fs, ys, mp.nstr(log(f), 20),
                                            mp.nstr(log(1 - f), 20)))

# Inside the window (half-width 0.01): ln F linear in p between 1.99 and 2, first on the
# caller's scale (tweedie_near_two itself), then as the distribution function runs it, on the
# unit-variance scale of power p: y s, mu s, phi s^(2-p) with s = (phi mu^p)^(-1/2).
WINDOW = [("1.0", "1.0", "0.7", "1.995"), ("2.0", "0.5", "3.0", "1.992")]
for scaled in (False, True):
    print("// window scaled" if scaled else "// window")
    for ms, fs, ys, ps in WINDOW:
        mu, phi, y, p = mpf(ms), mpf(fs), mpf(ys), mpf(ps)
        if scaled:
            s = (phi * mu ** p) ** mpf(-0.5)
            mu, phi, y = mu * s, phi * s ** (2 - p), y * s
        lb, lc = log(cdf(mpf("1.99"), mu, phi, y)), log(cdf(mpf(2), mu, phi, y))
        l = lc * (p - mpf("1.99")) / mpf("0.01") + lb * (2 - p) / mpf("0.01")
        print("    {%s, %s, %s, %s, %s, %s}," % (ps, ms, fs, ys, mp.nstr(l, 20),
                                                mp.nstr(log(1 - exp(l)), 20)))
