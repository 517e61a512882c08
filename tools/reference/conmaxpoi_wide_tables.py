#!/usr/bin/python3
"""Reference quantiles of the Conway-Maxwell-Poisson distribution at large means and slow
decay (rate 10 to 1000 with dispersion 0.5, mean 1e6 at rate 1000; rate near 1 with a tiny
dispersion), from exact sums in mpmath (40 digits) over the terms within 110 nats of the
largest, each from the last by the ratio lambda/(j + 1)^nu; the geometric case (nu = 0) from
its closed form P(X > k) = lambda^(k + 1).

Columns as conmaxpoi_quantiles.csv: region, tail, rate, disp, p, quantile, margin (the
relative distance of ln p from the nearest jump of the log tail), and err: the error of the
kernel's ln Z where it comes from the asymptotic expansion (its first neglected term), within
which of a jump either neighbour is the kernel's answer.

Run by hand:  /usr/bin/python3 tools/reference/conmaxpoi_wide_tables.py
Writes numerics/discrete/testdata/conmaxpoi_quantiles_wide.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "conmaxpoi_quantiles_wide.csv")
CASES = [(10.0, 0.5), (100.0, 0.5), (1000.0, 0.5), (2.0, 0.05), (0.9999, 1e-6), (0.99, 1e-3)]
GEOMETRIC = [(0.99999, 0.0), (0.9999999, 0.0)]


def window(lam, nu):
    """(j0, log weights from j0 on) over the terms within 110 nats of the largest."""
    lam, nu = mp.mpf(lam), mp.mpf(nu)
    L = mp.log(lam)
    mode = int(mp.floor(lam ** (1 / nu))) if lam > 1 else 0
    sd = float(mp.sqrt(mp.mpf(max(mode, 1)) / nu))
    j0 = max(0, int(mode - 40 * sd))
    v = j0 * L - nu * mp.loggamma(j0 + 1)
    top = v
    logs = [v]
    j = j0
    while True:
        v = v + L - nu * mp.log(j + 1)
        j += 1
        logs.append(v)
        top = max(top, v)
        if j > mode and v < top - 110:
            return j0, logs


def tails(lam, nu):
    j0, logs = window(lam, nu)
    top = max(logs)
    w = [mp.exp(v - top) for v in logs]
    z = mp.fsum(w)
    cdf, acc = [], mp.mpf(0)
    for x in w:
        acc += x
        cdf.append(acc / z)
    sf, acc = [mp.mpf(0)] * len(w), mp.mpf(0)
    for i in range(len(w) - 1, -1, -1):
        sf[i] = acc / z
        acc += w[i]
    return j0, cdf, sf


def least(values, pm, upper):
    """The least index whose upper tail is at most pm (upper) or lower tail at least pm."""
    lo, hi = 0, len(values) - 1
    while lo < hi:
        mid = (lo + hi) // 2
        if (values[mid] <= pm) if upper else (values[mid] >= pm):
            hi = mid
        else:
            lo = mid + 1
    return lo


def rows_for(region, lam, nu, j0, cdf, sf, pts, err):
    out = []
    for k in pts:
        i = k - j0
        for tail, values in (("upper", sf), ("lower", cdf)):
            base = values[i]
            for p in (float(base), float(base) * (1 + 1e-6), float(base) * (1 - 1e-6)):
                if not 0 < p < 1:
                    continue
                pm = mp.mpf(p)
                a = least(values, pm, tail == "upper")
                lp = mp.log(pm)
                near = [values[t] for t in range(max(0, a - 2), min(len(values), a + 3))]
                margin = min(abs(lp - mp.log(v)) / abs(lp) for v in near if v > 0)
                out.append([region, tail, lam, nu, p, a + j0, float(margin), err])
    return out


def main():
    rows = []
    for lam, nu in CASES:
        j0, cdf, sf = tails(lam, nu)
        n = len(sf) + j0
        mode = int(mp.floor(mp.mpf(lam) ** (1 / mp.mpf(nu)))) if lam > 1 else 0
        sd = float(mp.sqrt(mp.mpf(max(mode, 1)) / nu)) if lam > 1 else 0.0
        # the median, a central count, and counts far out on either side
        med = next(t for t in range(len(sf)) if sf[t] <= 0.5) + j0
        far = next(t for t in range(len(sf)) if sf[t] <= 1e-12) + j0
        pts = sorted(set(k for k in (med, med + 1, int(mode + 2 * sd), far, int(mode - 3 * sd))
                         if j0 <= k < n - 1))
        # The kernel's ln Z: the asymptotic expansion from lambda^(1/nu) > 20 on, off by about
        # its first neglected term, (nu^2 - 1)/(24 nu lambda^(1/nu)).
        d = mp.mpf(lam) ** (1 / mp.mpf(nu))
        err = float(abs(nu * nu - 1) / (24 * nu * d)) if d > 20 else 0.0
        rows += rows_for("wide", lam, nu, j0, cdf, sf, pts, err)
        print(lam, nu, "window", j0, n, "points", pts)
    for lam, nu in GEOMETRIC:
        L = mp.log(mp.mpf(lam))
        for p in (0.5, 1e-12, 1e-300, 1 - 1e-12):
            pm = mp.mpf(p)
            k = max(0, int(mp.ceil(mp.log(pm) / L - 1)))
            if mp.mpf(lam) ** (k + 1) > pm:
                k += 1
            while k > 0 and mp.mpf(lam) ** k <= pm:
                k -= 1
            if k > 2147483647:  # beyond the counts of the kernel's search
                continue
            sk = mp.mpf(lam) ** (k + 1)
            margin = min(abs(mp.log(pm) - mp.log(v)) / abs(mp.log(pm))
                         for v in (sk, sk / mp.mpf(lam)))
            rows.append(["geometric", "upper", lam, nu, p, k, float(margin), 0.0])
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["region", "tail", "rate", "disp", "p", "quantile", "margin", "err"])
        for r in rows:
            w.writerow(["%.17g" % v if isinstance(v, float) else v for v in r])
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
