#!/usr/bin/env python3
"""Golden log masses and log tails of the extended (Fisher noncentral) hypergeometric
distribution where the bulk is wide (standard deviations of 1.8e3 to 1.2e4, populations of 5e7
to 2e9), written to numerics/discrete/testdata/hyper_wide_bulk.csv, and log tails of the
central form at such populations to hyper_wide_bulk_central.csv.

mpmath at 40 digits walks the exact term ratios w(j)/w(j-1) = omega (K-j+1)(n-j+1) /
(j (N-K-n+j)) outward from the mode until a term is below 1e-60 of every tail asked for,
with omega the double the test passes; the normaliser and each tail are direct sums of
those terms (no tail is formed as 1 minus the other). Columns: log_pmf = ln P(X = k),
log_small = ln of the smaller of P(X <= k) and P(X > k), lower = 1 when that is P(X <= k).
CI reads only the committed CSV file; this script needs mpmath (a few minutes).

    python3 tools/reference/hypergeometric_wide_tables.py
"""
import csv
import os
import sys

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")

# (N, K, n, omega, offsets of k from the mode in standard deviations)
CASES = [
    (2000000000, 1000000000, 1000000000, 0.999999, [0, -0.3, 1, -3, 6, -12, 20]),
    (1492339486, 746169743, 430668430, 1.000001, [0, 0.5, -2, 4, -7, 15]),
    (684828639, 342414319, 342414319, 0.999999, [0, -2, 2, -9, 13]),
    (700000000, 300000000, 200000000, 3.0, [0, 1.5, -1, -5, 8, -25]),
    (808953914, 520431417, 404476957, 0.999999, [0, 2, -4, 28]),
    (1080021264, 250431666, 478216820, 23.880293156748294, [0, -0.7, 3, -10, 37]),
    (55253139, 27626569, 27626569, 2.0, [0, -1, 5, -30]),
]
# Central form: tails only (its masses have a closed normaliser and another form).
CENTRAL = [
    (598069996, 210296743, 93381923, 1.0, [0, -0.18, 1, -4, 9, -20]),
    (1981652286, 990826143, 1426141265, 1.0, [0, 0.6, -2.5, 6, -35]),
]


def table_rows(N, K, n, omega, offsets):
    om = mp.mpf(omega)
    lo, hi = max(0, n + K - N), min(n, K)
    r = lambda j: om * (K - j + 1) * (n - j + 1) / (mp.mpf(j) * (N - K - n + j))
    a, b = lo, hi + 1
    while b - a > 1:
        m = (a + b) // 2
        if r(m) >= 1:
            a = m
        else:
            b = m
    mode = a
    var = mp.mpf(n) * K / N * (N - K) / N * (N - n) / (N - 1)
    sd = float(mp.sqrt(var))
    ks = sorted({min(hi, max(lo, mode + int(round(o * sd)))) for o in offsets})
    kmin, kmax = min(ks), max(ks)
    up, t, j = [], mp.mpf(1), mode
    while j < hi:
        j += 1
        t *= r(j)
        up.append(t)
        if j > kmax and t < mp.mpf(10) ** -60 * (up[kmax - mode - 1] if kmax > mode else 1):
            break
    down, t, j = [], mp.mpf(1), mode
    while j > lo:
        t /= r(j)
        j -= 1
        down.append(t)
        if j < kmin and t < mp.mpf(10) ** -60 * (down[mode - kmin - 1] if kmin < mode else 1):
            break
    total = 1 + mp.fsum(up) + mp.fsum(down)
    rows = []
    for k in ks:
        d = k - mode
        wk = 1 if d == 0 else (up[d - 1] if d > 0 else down[-d - 1])
        if k < mode:
            lower = mp.fsum(down[mode - k - 1:])
            small, is_lower = lower, 1
        else:
            upper = mp.fsum(up[k - mode:])
            small, is_lower = upper, 0
        if small == 0:
            continue
        rows.append([N, K, n, repr(float(omega)), k, "%.17g" % float(mp.log(wk / total)),
                     "%.17g" % float(mp.log(small / total)), is_lower])
    return rows


def write(name, cases):
    rows = []
    for c in cases:
        rows += table_rows(*c)
        print(c[:4], len(rows), file=sys.stderr)
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["pop", "marked", "sample", "odds", "k", "log_pmf", "log_small", "lower"])
        w.writerows(rows)
    print("wrote", path, len(rows), "rows", file=sys.stderr)


def main():
    write("hyper_wide_bulk.csv", CASES)
    write("hyper_wide_bulk_central.csv", CENTRAL)


if __name__ == "__main__":
    main()
