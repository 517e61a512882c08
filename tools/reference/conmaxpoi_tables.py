#!/usr/bin/env python3
"""Golden values for the Conway-Maxwell-Poisson kernel, written to numerics/discrete/testdata/.

There is no base-R function; mpmath at 40 digits sums Z(lambda, nu) = sum_j lambda^j/(j!)^nu
term by term until the rest is below 1e-45 of the sum, and each tail of the distribution
from its own end. Rows:
- conmaxpoi_moments.csv: ln Z, mean and variance by region: summation, geometric (nu = 0),
  grid nodes, asymptotic (lambda^(1/nu) > 20, whose expansion drops a relative term of about
  (nu^2 - 1)/(24 nu D); column err carries three times that as the allowed error of ln Z).
- conmaxpoi_points.csv: log mass and both log tails at points below, at and above the mode;
  cond is P(other tail)/P(this tail) + 1, the amplification of ln(1 - e^other).
- conmaxpoi_quantiles.csv: the least k with P(X > k) <= p and with P(X <= k) >= p, for p at a
  jump (the tail itself, rounded) and beside it, with the relative distance of ln p from the
  nearest jump of the log tail.
CI reads only the committed CSV files; this script needs mpmath.

    python3 tools/reference/conmaxpoi_tables.py
"""
import csv
import os
import sys

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")


def g17(v):
    return "%.17g" % v


def write(name, header, rows):
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) if isinstance(v, float) else v for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


def masses(lam, nu):
    """Log weights ln(lambda^j/(j!)^nu) until the rest is negligible."""
    lam, nu = mp.mpf(lam), mp.mpf(nu)
    L = mp.log(lam)
    logs, top, j = [], None, 0
    while True:
        v = j * L - nu * mp.loggamma(j + 1)
        logs.append(v)
        top = v if top is None or v > top else top
        ratio = L - nu * mp.log(j + 1)
        if j > 5 and ratio < 0 and v < top - 110:
            break
        j += 1
    return logs


def summary(lam, nu):
    logs = masses(lam, nu)
    top = max(logs)
    w = [mp.exp(v - top) for v in logs]
    z = mp.fsum(w)
    mean = mp.fsum(j * x for j, x in enumerate(w)) / z
    var = mp.fsum((j - mean) ** 2 * x for j, x in enumerate(w)) / z
    log_z = mp.log(z) + top
    log_pmf = [v - log_z for v in logs]
    cdf, acc = [], mp.mpf(0)
    for x in w:
        acc += x
        cdf.append(acc / z)
    sf, acc = [mp.mpf(0)] * len(w), mp.mpf(0)
    for i in range(len(w) - 1, -1, -1):
        sf[i] = acc / z
        acc += w[i]
    return log_z, mean, var, log_pmf, cdf, sf


SUMMATION = [(0.001, 0.3), (0.5, 0.5), (0.5, 1.0), (2.0, 0.4), (2.0, 1.0), (3.5, 2.0),
             (5.0, 0.7), (15.0, 1.0), (15.0, 1.5), (40.0, 3.0), (1000.0, 3.0), (0.99995, 0.006),
             (1.0, 0.01), (0.3, 5.0), (1e-8, 1.0)]
GEOMETRIC = [(0.1, 0.0), (0.5, 0.0), (0.9, 0.0), (0.99, 0.0)]
GRID_NODES = [(0.9999, 0.005), (0.99999, 0.001), (0.99999999, 0.001), (0.9999, 0.004),
              (0.999, 0.002)]
ASYMPTOTIC = [(25.0, 1.0), (30.0, 1.0), (100.0, 1.2), (50.0, 0.8), (5.0, 0.5), (1e4, 2.0),
              (500.0, 1.5), (3.0, 0.3)]


def main():
    moment_rows, point_rows, q_rows = [], [], []
    for region, cases in (("summation", SUMMATION), ("geometric", GEOMETRIC),
                          ("grid", GRID_NODES), ("asymptotic", ASYMPTOTIC)):
        for lam, nu in cases:
            log_z, mean, var, log_pmf, cdf, sf = summary(lam, nu)
            d = mp.mpf(lam) ** (1 / mp.mpf(nu)) if nu > 0 else mp.mpf(0)
            err = 3 * abs(nu * nu - 1) / (24 * nu * d) + 1e-12 if region == "asymptotic" else 0.0
            moment_rows.append([region, lam, nu, float(log_z), float(mean), float(var), float(err)])
            if region == "grid":
                continue
            mode = int(mp.floor(d)) if nu > 0 else 0
            last = len(log_pmf) - 1
            sd = float(mp.sqrt(var))
            pts = sorted(set(int(v) for v in (0, 1, mode - 3 * sd, mode - 1, mode, mode + 1,
                                              mode + 2 * sd, mode + 6 * sd) if 0 <= v < last))
            for k in pts:
                lc, ls = mp.log(cdf[k]), mp.log(sf[k])
                cond_c = float(sf[k] / cdf[k]) + 1
                cond_s = float(cdf[k] / sf[k]) + 1
                point_rows.append([region, lam, nu, k, float(log_pmf[k]), float(lc), float(ls),
                                   cond_c, cond_s, float(err)])
            if region == "asymptotic" and err > 1e-6:
                continue
            for k in pts:
                for tail, values in (("upper", sf), ("lower", cdf)):
                    base = values[k]
                    for p in (float(base), float(base) * (1 + 1e-6), float(base) * (1 - 1e-6)):
                        if not 0 < p < 1:
                            continue
                        pm = mp.mpf(p)
                        if tail == "upper":
                            ans = next(i for i, v in enumerate(sf) if v <= pm)
                        else:
                            ans = next(i for i, v in enumerate(cdf) if v >= pm)
                        lp = mp.log(pm)
                        margin = min(abs(lp - mp.log(v)) / abs(lp) for v in values if v > 0)
                        q_rows.append([region, tail, lam, nu, p, ans, float(margin)])
    write("conmaxpoi_moments.csv", ["region", "rate", "disp", "log_z", "mean", "var", "err"],
          moment_rows)
    write("conmaxpoi_points.csv", ["region", "rate", "disp", "k", "log_pmf", "log_cdf", "log_sf",
                                   "cond_cdf", "cond_sf", "err"], point_rows)
    write("conmaxpoi_quantiles.csv", ["region", "tail", "rate", "disp", "p", "quantile",
                                      "margin"], q_rows)


if __name__ == "__main__":
    main()
