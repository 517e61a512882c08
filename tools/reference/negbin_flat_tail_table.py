#!/usr/bin/python3
"""Reference NEGBINOMIAL upper-tail quantiles where one count moves the tail by less than the
near-point tolerance (theta from 1e-12 to 1e-6: P(X = k)/P(X > k) ~ theta), from
P(X > k) = I_{1-theta}(k + 1, r) in mpmath (40 digits).

Each row: theta, r, p, q = the least count with P(X > q) <= p, near = (P(X > q - 1) - p)/p,
half = (ln P(X > q - 1) - ln p)/(ln P(X > q - 1) - ln P(X > q)) (where p lies between the two
counts' tails, on their logarithms; for p above 1/2 both on the lower tail against 1 - p), and
want: q - 1 where the near-point rule takes it (near < 1e-10 and half < 1/2), else q.

Run by hand:  /usr/bin/python3 tools/reference/negbin_flat_tail_table.py
Writes numerics/discrete/testdata/negbin_flat_tail_quantiles.csv.
"""
import csv
import math
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "negbin_flat_tail_quantiles.csv")


def sf(k, th, r):
    if k < 0:
        return mp.mpf(1)
    return mp.betainc(k + 1, r, 0, 1 - th, regularized=True)


def least(th, r, p):
    mean = float(r * (1 - th) / th)
    lo, hi = -1, max(1, int(mean))
    while sf(hi, th, r) > p:
        lo, hi = hi, hi * 2
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if sf(mid, th, r) <= p:
            hi = mid
        else:
            lo = mid
    return hi


rows = []
for th in (1e-12, 1e-10, 1e-8, 1e-6):
    for r in (1.0, 0.5, 2.0, 10.0):
        for p in (0.5, 0.1, 1e-3, 1e-12, 0.9):
            thm, rm, pm = mp.mpf(th), mp.mpf(r), mp.mpf(p)
            q = least(thm, rm, pm)
            below, at = sf(q - 1, thm, rm), sf(q, thm, rm)
            if p <= 0.5:
                near = (below - pm) / pm
                half = (mp.log(below) - mp.log(pm)) / (mp.log(below) - mp.log(at))
            else:  # on the lower tail, the smaller one, against 1 - p
                qm, fb, fa = 1 - pm, 1 - below, 1 - at
                near = (qm - fb) / qm
                half = (mp.log(qm) - mp.log(fb)) / (mp.log(fa) - mp.log(fb))
            want = q - 1 if q > 0 and near < mp.mpf("1e-10") and half < 0.5 else q
            rows.append([repr(th), repr(r), repr(p), q, "%.6g" % float(near), "%.6g" % float(half),
                         want])
with open(OUT, "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["theta", "r", "p", "q", "near", "half", "want"])
    w.writerows(rows)
print(len(rows), "rows")
