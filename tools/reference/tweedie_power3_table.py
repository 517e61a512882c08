#!/usr/bin/env python3
"""Tweedie power 3 is the inverse Gaussian of mean mu and shape 1/phi:
F(y) = Phi(sqrt(l/y)(y/mu - 1)) + e^(2l/mu) Phi(-sqrt(l/y)(y/mu + 1)), l = 1/phi.
Prints the C++ rows of tweedie_cdf_test.cpp {3, mu, phi, y, ln F, ln S} and of
tweedie_quantile_test.cpp {mu, phi, P, upper quantile} at 40 digits with mpmath.
"""
from mpmath import mp, mpf, sqrt, exp, log, ncdf, findroot

mp.dps = 40


def cdf(mu, phi, y):
    l = 1 / phi
    r = sqrt(l / y)
    return ncdf(r * (y / mu - 1)) + exp(2 * l / mu) * ncdf(-r * (y / mu + 1))


for ms, fs, ys in [("1.0", "1.0", "0.5"), ("2.0", "0.5", "3.0"), ("1.0", "0.2", "1.5"),
                   ("0.5", "3.0", "0.05"), ("1.0", "1.0", "6.0")]:
    f = cdf(mpf(ms), mpf(fs), mpf(ys))
    print("    {3.0, %s, %s, %s, %s, %s}," % (ms, fs, ys, mp.nstr(log(f), 20), mp.nstr(log(1 - f), 20)))
print("// quantiles")
# The last two at so large a dispersion that the gamma quantile of shape 1/phi starts the
# search hundreds of decades below the answer.
for ms, fs, ps in [("1.0", "1.0", "0.1"), ("2.0", "0.5", "0.5"), ("1.0", "0.2", "0.01"),
                   ("1.0", "1000.0", "0.5"), ("1000.0", "1000.0", "0.05")]:
    mu, phi, P = mpf(ms), mpf(fs), mpf(ps)
    lo, hi = mpf(0), mu
    while 1 - cdf(mu, phi, hi) > P:
        hi *= 2
    for _ in range(120):
        mid = (lo + hi) / 2
        if 1 - cdf(mu, phi, mid) > P:
            lo = mid
        else:
            hi = mid
    print("    {%s, %s, %s, %s}," % (ms, fs, ps, mp.nstr((lo + hi) / 2, 17)))
