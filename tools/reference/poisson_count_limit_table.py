#!/usr/bin/python3
"""Reference POISSON upper-tail quantiles about the last count every double holds, 2^53: the
least k with P(X > k) <= p where that k is at most 2^53, else 'fail' (the count beyond has no
double of its own: at mean 1e17 the doubles lie 16 apart).

Tails from the gamma integral of the shared discrete generator (mpmath, 40 digits):
P(X > k) = P(G(k + 1) < m). A row's answer lies beyond 2^53 when P(X > 2^53) > p, which for
the means from 1.0000001e16 up holds at every p here (2^53 lies some 1e7 standard deviations
and more below the mean), so those rows need no tail. margin = (P(X > q - 1) - p)/min(p, 1 - p):
a row within the near-point tolerance also accepts q - 1; the rows with an answer within 64
of 2^53 are marked 'edge' and accept a failure too (the tails there are formed from counts
that doubles round).

Columns: mean, p, want (count or 'fail'), margin, edge.

Run by hand:  /usr/bin/python3 tools/reference/poisson_count_limit_table.py
Writes numerics/discrete/testdata/poisson_count_limit.csv.
"""
import csv
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import discrete_check_tables as dct  # noqa: E402

mp.mp.dps = 40
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata", "poisson_count_limit.csv")
TOP = 2 ** 53
NEAR_MEANS = [4e15, 8e15, 9e15, 9.007199e15]
FAR_MEANS = [1.0000001e16, 1e17, 1e20, 1e300]
PS = [1e-300, 1e-30, 1e-6, 0.3, 0.5, 0.99, 1 - 1e-6]


def main():
    rows = []
    for m in NEAR_MEANS:
        tails = lambda k, m=m: dct.poisson_tails(m, k)
        top_sf = tails(TOP)[1]
        est = dct.poisson_estimate(m)
        for p in PS:
            if top_sf > p:
                rows.append([repr(m), repr(p), "fail", "", 0])
                continue
            q = dct.least_count(tails, p, 0, TOP, est(p))
            mg = dct.margin(tails, p, q, 0)
            rows.append([repr(m), repr(p), str(q), repr(mg), int(TOP - q < 64)])
    for m in FAR_MEANS:
        for p in PS:
            rows.append([repr(m), repr(p), "fail", "", 0])
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["mean", "p", "want", "margin", "edge"])
        w.writerows(rows)
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
