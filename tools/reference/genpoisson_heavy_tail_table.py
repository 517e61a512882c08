#!/usr/bin/python3
"""Reference upper-tail quantiles of the generalized Poisson distribution with eta near 1,
where the upper tail falls like j^(-3/2) and its sums never settle (mpmath, 50 digits).

Each row: theta, eta, p, q = the least count with P(X > q) <= p, from
P(X > k) = (1 - e^-theta) - (P(X = 1) + ... + P(X = k)) summed exactly; or q empty when the
answer lies beyond 2147483647 (P(X = 2147483648) > p, so P(X > 2147483647) > p too).

Run by hand:  /usr/bin/python3 tools/reference/genpoisson_heavy_tail_table.py
Writes numerics/discrete/testdata/genpoisson_heavy_tail_quantiles.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "genpoisson_heavy_tail_quantiles.csv")
K_MAX = 4000
THETAS = [6.5114039464381329e-91, 2.4644612776277999e-101, 1e-6, 1.0, 4.0, 25.522592840097516,
          1e6, 6.05e7]
ETAS = [1 - 1e-7, 1 - 1e-9, 0.99999999999899991, 0.99999999999999989]
PS = [0.85359465632773224, 0.7307, 0.5, 0.1, 1e-3, 1e-6, 1e-91, 6.5397095978157696e-262]


def log_mass(j, th, eta):
    if j == 0:
        return -th
    return mp.log(th) + (j - 1) * mp.log(th + eta * j) - th - eta * j - mp.loggamma(j + 1)


def quantile(th, eta, p):
    th, eta, p = mp.mpf(th), mp.mpf(eta), mp.mpf(p)
    # Masses still rising at the last count bound all below it: where those fall short of
    # 1 - p, P(X > 2147483647) > p (theta large, the mass near theta^2 counts out).
    k = 2147483647
    if log_mass(k + 1, th, eta) > log_mass(k, th, eta) and \
            mp.log(k + 1) + log_mass(k, th, eta) < mp.log(1 - p):
        return None
    s = -mp.expm1(-th)
    for k in range(0, K_MAX):
        if s <= p:
            return k
        s -= mp.exp(log_mass(k + 1, th, eta))
    if mp.exp(log_mass(2147483648, th, eta)) > p:
        return None
    return "unknown"


rows = []
for th in THETAS:
    for eta in ETAS:
        for p in PS:
            q = quantile(th, eta, p)
            if q == "unknown":
                continue
            rows.append([repr(th), repr(eta), repr(p), "" if q is None else q, "mpmath"])
with open(OUT, "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["theta", "eta", "p", "q", "source"])
    w.writerows(rows)
print(len(rows), "rows")
