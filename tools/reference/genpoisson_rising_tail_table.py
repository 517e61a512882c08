#!/usr/bin/python3
"""Reference quantiles of the generalized Poisson distribution with eta within 1e-9 of 1 and
theta from 1e4 to 4e5, where the masses rise up to near theta^2/3 (some 7.5e9 counts at
theta 1.5e5) and the quantiles of p near 1 lie on that rising side (mpmath, 40 digits).

Each row: theta, eta, p, q = the least count with P(X > q) <= p, or q empty when the answer
lies beyond 2147483647; margin = how far the tail at q - 1 misses p, relative to p (for
p > 1/2 the lower tails, P(X <= q - 1) short of 1 - p, relative to 1 - p).
P(X <= k) by the Euler-Maclaurin formula on the mass as a smooth function of the count
(ln x! by loggamma): the integral up to k by quadrature plus the end corrections at k; the
masses below theta / 4 are below e^-theta/8 of the rest and left out.

Run by hand:  /usr/bin/python3 tools/reference/genpoisson_rising_tail_table.py
Writes numerics/discrete/testdata/genpoisson_rising_tail_quantiles.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "genpoisson_rising_tail_quantiles.csv")
K_MAX = 2147483647
THETAS = [1e4, 3.3e4, 150439.6, 4e5]
ETAS = [1 - 1e-9, 0.999999999999, 0.99999999999999989]
PS = [0.99999999999999978, 1 - 1e-12, 1 - 1e-9, 0.999, 0.9, 0.5]


def log_mass(y, th, eta):
    return mp.log(th) + (y - 1) * mp.log(th + eta * y) - th - eta * y - mp.loggamma(y + 1)


def lower(k, th, eta):
    k = mp.mpf(k)
    f = lambda y: mp.exp(log_mass(y, th, eta))
    lo = th / 4
    peak = th * th / 3
    pts = sorted(set([lo, k] + [x for x in (th, 4 * th, 16 * th, th * th / 300, th * th / 30,
                                              peak / 3, peak, 3 * peak) if lo < x < k]))
    s = mp.quad(f, pts)
    d = lambda n: mp.diff(f, k, n)
    return s + f(k) / 2 + d(1) / 12 - d(3) / 720 + d(5) / 30240


def reaches(k, th, eta, p):
    if p > 0.5:
        return lower(k, th, eta) >= 1 - p
    return 1 - lower(k, th, eta) <= p


def margin(k, th, eta, p):
    if p > 0.5:
        return (1 - p - lower(k, th, eta)) / (1 - p)
    return (1 - lower(k, th, eta) - p) / p


def quantile(th, eta, p):
    th, eta, p = mp.mpf(th), mp.mpf(eta), mp.mpf(p)
    if not reaches(K_MAX, th, eta, p):
        return None, None
    lo, hi = int(th / 2), K_MAX  # lo does not reach p, hi does
    assert not reaches(lo, th, eta, p)
    while hi - lo > 1:
        m = (lo + hi) // 2
        if reaches(m, th, eta, p):
            hi = m
        else:
            lo = m
    return hi, margin(hi - 1, th, eta, p)


rows = []
for th in THETAS:
    for eta in ETAS:
        for p in PS:
            q, m = quantile(th, eta, p)
            rows.append([repr(th), repr(eta), repr(p), "" if q is None else q,
                         "" if m is None else mp.nstr(m, 6), "mpmath"])
            print(rows[-1], flush=True)
with open(OUT, "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["theta", "eta", "p", "q", "margin", "source"])
    w.writerows(rows)
print(len(rows), "rows")
