#!/usr/bin/python3
"""Reference upper-tail quantiles of the generalized Poisson distribution with eta below
1.1e-16 and theta below 1, where eta x may rival theta at the counts that decide the answer
and the Poisson masses of mean theta are not the distribution's (mpmath, 60 digits).

Each row: theta, eta, p, q = the least count with P(X > q) <= p, from the tail summed exactly
from the top over all masses that matter; poisson_q the same count for the Poisson law of
mean theta (where the two differ the correction decides). Rows whose tail at q or q - 1 lies
within 1e-12 of p are left out.

Run by hand:  /usr/bin/python3 tools/reference/genpoisson_tiny_eta_table.py
Writes numerics/discrete/testdata/genpoisson_tiny_eta_quantiles.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 60
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "genpoisson_tiny_eta_quantiles.csv")
K_TOP = 400  # theta < 1: the masses fall from count 1 on; far below 1e-300 by then
THETAS = [1e-300, 1e-200, 1e-100, 1e-38, 1e-20, 1e-10, 1e-3, 0.3]
ETAS = [1e-40, 1e-30, 1e-20, 5e-17, 1.11e-16]
PS = [0.9, 0.5, 1e-3, 1e-38, 1e-100, 1e-200, 1e-300]


def log_mass(j, th, eta):
    if j == 0:
        return -th
    return mp.log(th) + (j - 1) * mp.log(th + eta * j) - th - eta * j - mp.loggamma(j + 1)


def upper_tails(th, eta):
    """P(X > k) for k = 0 .. K_TOP - 1, summed from the top."""
    th, eta = mp.mpf(th), mp.mpf(eta)
    tails = [None] * K_TOP
    acc = mp.mpf(0)
    for j in range(K_TOP - 1, -1, -1):
        tails[j] = acc
        acc += mp.exp(log_mass(j, th, eta))
    return tails


def quantile(tails, p):
    p = mp.mpf(p)
    for k, s in enumerate(tails):
        if s <= p:
            near = abs(s - p) < mp.mpf("1e-12") * p or (
                k > 0 and abs(tails[k - 1] - p) < mp.mpf("1e-12") * p)
            return k, near
    raise ValueError("tail beyond the table's counts")


rows = []
cases = [(th, eta, p) for th in THETAS for eta in ETAS for p in PS]
# Around the fault first seen (theta 1e-20, eta 5e-17, p 1e-38: 1 for 2): p over the
# tails at 1 to 4 of both laws.
for p in [1e-36, 3e-37, 1e-37, 1e-38, 1e-50, 1e-54, 1e-56, 1e-60, 1e-70, 1e-75, 1e-80]:
    for eta in [1e-17, 5e-17, 1e-16]:
        cases.append((1e-20, eta, p))
for th, eta, p in cases:
    q, near = quantile(upper_tails(th, eta), p)
    qp, near_p = quantile(upper_tails(th, 0), p)
    if near or near_p:
        continue
    rows.append([repr(th), repr(eta), repr(p), q, qp, "mpmath"])
with open(OUT, "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["theta", "eta", "p", "q", "poisson_q", "source"])
    w.writerows(rows)
print(len(rows), "rows,", sum(1 for r in rows if r[3] != r[4]), "where the laws differ")
