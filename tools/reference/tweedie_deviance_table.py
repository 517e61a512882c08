#!/usr/bin/env python3
"""Reference values of the Tweedie unit deviance, at 50 digits with mpmath.

d(y, mu) = 2 (y^(2-p)/((1-p)(2-p)) - y mu^(1-p)/(1-p) + mu^(2-p)/(2-p)), with its limits at
p = 1 and p = 2, and its derivatives in p and mu by mpmath differentiation.
Prints the C++ rows of tweedie_deviance_test.cpp: {p, y, mu, d, dd/dp, dd/dmu}.
"""
from mpmath import mp, mpf, log, diff

mp.dps = 50


def dev(p, y, mu):
    if p == 1:
        return 2 * (y * log(y / mu) - (y - mu))
    if p == 2:
        return 2 * (y / mu - log(y / mu) - 1)
    return 2 * (y ** (2 - p) / ((1 - p) * (2 - p)) - y * mu ** (1 - p) / (1 - p)
                + mu ** (2 - p) / (2 - p))


CASES = [
    ("1.5", "2.5", "1.0"), ("1.5", "0.01", "3.0"), ("1.2", "7.0", "0.5"),
    ("3.0", "0.2", "4.0"), ("2.5", "10.0", "1.5"), ("1.00000001", "3.0", "0.7"),
    ("1.99999999", "3.0", "0.7"), ("2.00000001", "0.4", "5.0"), ("1.0000001", "0.3", "2.0"),
    ("1.9", "1e-5", "2.0"), ("4.0", "50.0", "20.0"), ("1.05", "1000.0", "100.0"),
    ("1.99999999", "200.0", "100.0"),
]

for ps, ys, ms in CASES:
    p, y, mu = mpf(ps), mpf(ys), mpf(ms)
    d = dev(p, y, mu)
    dp = diff(lambda q: dev(q, y, mu), p)
    dm = diff(lambda m: dev(p, y, m), mu)
    print("    {%s, %s, %s, %s, %s, %s}," % (ps, ys, ms, mp.nstr(d, 20), mp.nstr(dp, 20),
                                            mp.nstr(dm, 20)))
