#!/usr/bin/env python3
"""Golden log masses, log tails and upper-tail quantiles of the extended (Fisher noncentral)
hypergeometric distribution at odds ratios so far from 1 that the bulk sits on a support
end: subnormal odds (5e-324 to 2.2e-308), odds of 1e-305 to 1e-250 and their reciprocals up
to the largest double, populations from 10 to 2^31 - 1 with marked and sample counts at the
ends (1, 2, N/2, N - 2, N - 1), written to numerics/discrete/testdata/hyper_extreme_odds.csv
and hyper_extreme_odds_quantiles.csv.

mpmath at 60 digits: the log weights ln C(K,j) + ln C(N-K,n-j) + j ln omega from log Gamma,
with omega the double the test passes; the normaliser and the tail away from the mode are
sums of the exact term ratios omega (K-j+1)(n-j+1) / (j (N-K-n+j)) walked outward from the
mode (the distribution's own: the last count whose ratio is at least 1) and from the tail's
first count until a term is below 1e-70 of the sum; the other tail is its complement at 60
digits. Columns of the first table: log_pmf = ln P(X = k), log_small = ln of the smaller of
P(X <= k) and P(X > k), lower = 1 when that is P(X <= k) (at k = U there is no smaller tail:
lower = 2 and log_small = ln P(X <= U) = 0). The quantile table holds the least k with
P(X > k) <= p for upper-tail probabilities p from 1e-300 to 1 - 1e-16, and in gap_below the
relative distance of P(X > k - 1) from p (1 at k = L): where that is within the kernel's
tolerance 1e-12, k - 1 answers too. CI reads only the committed CSV files; this script needs
mpmath (a few seconds).

    python3 tools/reference/hypergeometric_extreme_odds_tables.py
"""
import csv
import os
import sys

import mpmath as mp

mp.mp.dps = 60
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")

SMALL_ODDS = [5e-324, 1e-323, 4.9e-322, 1e-320, 1e-315, 1e-310, 2.2250738585072014e-308,
              1e-305, 1e-300, 1e-290, 1e-280, 1e-270, 1e-250]
LARGE_ODDS = [1e250, 1e270, 1e280, 1e290, 1e300, 1e305, 1e307, 1.7976931348623157e308]
POPULATIONS = [10, 50, 1000, 1000000, 2147483647]
PROBABILITIES = [1e-300, 1e-100, 1e-16, 1e-6, 0.5, 1 - 1e-6, 1 - 1e-16]
STOP = mp.mpf(10) ** -70


def counts(N):
    return sorted({v for v in [1, 2, N // 2, N - 2, N - 1] if 0 < v < N})


def ratio(N, K, n, om, j):
    return om * (K - j + 1) * (n - j + 1) / (mp.mpf(j) * (N - K - n + j))


def log_weight(N, K, n, om, j):
    lg = mp.loggamma
    return (lg(K + 1) - lg(j + 1) - lg(K - j + 1) + lg(N - K + 1) - lg(n - j + 1)
            - lg(N - K - n + j + 1) + j * mp.log(om))


def walk(N, K, n, om, start, direction, lo, hi):
    """Sum of the weights from start outward, relative to the weight of start."""
    s, t, j = mp.mpf(1), mp.mpf(1), start
    while (j < hi) if direction > 0 else (j > lo):
        if direction > 0:
            j += 1
            t *= ratio(N, K, n, om, j)
        else:
            t /= ratio(N, K, n, om, j)
            j -= 1
        s += t
        if t < STOP * s:
            break
    return s


def distribution(N, K, n, omega):
    om = mp.mpf(omega)
    lo, hi = max(0, n + K - N), min(n, K)
    a, b = lo, hi + 1
    while b - a > 1:
        m = (a + b) // 2
        if ratio(N, K, n, om, m) >= 1:
            a = m
        else:
            b = m
    mode = a
    total = walk(N, K, n, om, mode, 1, lo, hi) + walk(N, K, n, om, mode, -1, lo, hi) - 1
    log_z = log_weight(N, K, n, om, mode) + mp.log(total)
    return om, lo, hi, mode, log_z


def log_tails(N, K, n, dist, k):
    """ln P(X <= k) and ln P(X > k) (None at k = U)."""
    om, lo, hi, mode, log_z = dist
    if k == hi:
        return mp.mpf(0), None
    if k < mode:
        low = log_weight(N, K, n, om, k) + mp.log(walk(N, K, n, om, k, -1, lo, hi)) - log_z
        return low, mp.log1p(-mp.exp(low))
    up = log_weight(N, K, n, om, k + 1) + mp.log(walk(N, K, n, om, k + 1, 1, lo, hi)) - log_z
    return mp.log1p(-mp.exp(up)), up


def quantile(N, K, n, dist, p):
    """Least k with P(X > k) <= p, by bisection on the exact upper tail."""
    om, lo, hi, mode, log_z = dist
    lp = mp.log(p)
    sf = lambda k: mp.mpf(-1) * mp.inf if k == hi else log_tails(N, K, n, dist, k)[1]
    if sf(lo) <= lp:
        return lo, None, sf(lo)
    a, b = lo, hi  # sf(a) > p >= sf(b)
    while b - a > 1:
        m = (a + b) // 2
        if sf(m) <= lp:
            b = m
        else:
            a = m
    return b, sf(b - 1), sf(b)


def main():
    mass_rows, quantile_rows = [], []
    for N in POPULATIONS:
        for K in counts(N):
            for n in counts(N):
                for omega in SMALL_ODDS + LARGE_ODDS:
                    dist = distribution(N, K, n, omega)
                    om, lo, hi, mode, log_z = dist
                    for k in sorted({lo, lo + 1, lo + 2, hi - 2, hi - 1, hi}):
                        if not lo <= k <= hi:
                            continue
                        lm = log_weight(N, K, n, om, k) - log_z
                        low, up = log_tails(N, K, n, dist, k)
                        if up is None:
                            small, lower = lm * 0, 2
                        elif low < up:
                            small, lower = low, 1
                        else:
                            small, lower = up, 0
                        if lm < -1e300:
                            continue
                        mass_rows.append([N, K, n, repr(omega), k, "%.17g" % float(lm),
                                          "%.17g" % float(small), lower])
                    if K not in (1, N // 2) or n not in (2, N - 1):
                        continue
                    for p in PROBABILITIES:
                        k, below, at = quantile(N, K, n, dist, p)
                        lp = mp.log(p)
                        gap = abs(mp.expm1(below - lp)) if below is not None else mp.mpf(1)
                        quantile_rows.append([N, K, n, repr(omega), repr(p), k,
                                              "%.3g" % float(gap)])
        print(N, len(mass_rows), len(quantile_rows), file=sys.stderr)
    os.makedirs(OUT, exist_ok=True)
    for name, header, rows in [
        ("hyper_extreme_odds.csv",
         ["pop", "marked", "sample", "odds", "k", "log_pmf", "log_small", "lower"], mass_rows),
        ("hyper_extreme_odds_quantiles.csv",
         ["pop", "marked", "sample", "odds", "p_upper", "k", "gap_below"], quantile_rows),
    ]:
        path = os.path.join(OUT, name)
        with open(path, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(header)
            w.writerows(rows)
        print("wrote", path, len(rows), "rows", file=sys.stderr)


if __name__ == "__main__":
    main()
