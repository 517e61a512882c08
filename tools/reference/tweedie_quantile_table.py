#!/usr/bin/env python3
"""Reference Tweedie quantiles for 1 < p <= 2 from the 40-digit distribution functions of
tweedie_cdf_table.py: the upper quantile q with S(q) = P and the lower quantile with F(q) = P,
by bisection on the reference F. Prints the C++ rows of tweedie_quantile_test.cpp:
{p, mu, phi, P, upper quantile, lower quantile}.
"""
import os
from mpmath import mp, mpf

src = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tweedie_cdf_table.py")).read()
exec(src.split("CASES =")[0])
mp.dps = 30


def solve(f, target, hi):
    lo = mpf(0)
    while f(hi) < target:
        hi *= 2
    for _ in range(80):
        mid = (lo + hi) / 2
        if f(mid) < target:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


CASES = [("1.5", "1.0", "1.0", "0.3"), ("1.3", "2.0", "0.5", "0.05"), ("1.7", "0.5", "2.0", "0.2"),
         ("1.2", "10.0", "0.1", "0.9"), ("1.8", "3.0", "4.0", "0.01"), ("2", "1.0", "1.0", "0.25"),
         ("1.5", "4.0", "0.2", "0.5"),
         # Near a lattice: p < 1.1 with phi > 50 sqrt(p - 1), atoms of width about phi.
         ("1.05", "50.0", "20.0", "0.3"), ("1.05", "50.0", "20.0", "0.75")]
for ps, ms, fs, Ps in CASES:
    p, mu, phi, P = mpf(ps), mpf(ms), mpf(fs), mpf(Ps)
    f = lambda y: cdf(p, mu, phi, y)
    up = solve(f, 1 - P, mu)
    lo = solve(f, P, mu)
    print("    {%s, %s, %s, %s, %s, %s}," % (ps, ms, fs, Ps, mp.nstr(up, 17), mp.nstr(lo, 17)))
