#!/usr/bin/env python3
"""Golden values for the hypergeometric distribution functions and quantile, written to
numerics/discrete/testdata/.

Central form: mpmath at 40 digits sums the exact masses C(K,j) C(N-K,n-j)/C(N,n) of the
shorter tail from its own end (no tail is formed as 1 minus the other), and R's phyper
cross-checks every row. Extended (Fisher noncentral) form: the masses C(K,j) C(N-K,n-j) w^j
are summed over the whole support in mpmath. Quantile rows hold the least k with F(k) >= q,
decided on the exact distribution function, for targets at a jump (q = F(k) rounded) and
beside one, with the range of k that reach q within the relative tolerance 1e-12 (any of them
is a right answer) and the relative distance of q from the nearest jump. cond is ln N!, which bounds
the relative error a double evaluation of the central masses carries; tailmin is
min(F, 1 - F). CI reads only the committed CSV files; this script needs Rscript and mpmath.

    python3 tools/reference/hypergeometric_tables.py
"""
import csv
import math
import os
import subprocess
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


def log_mass(N, K, n, j, omega=1):
    return (mp.loggamma(K + 1) - mp.loggamma(j + 1) - mp.loggamma(K - j + 1)
            + mp.loggamma(N - K + 1) - mp.loggamma(n - j + 1) - mp.loggamma(N - K - n + j + 1)
            + j * mp.log(omega))


def distribution(N, K, n, omega=1):
    """Exact F(k) for every k of the support, as (lo, list of mpf), tails from their ends."""
    lo, hi = max(0, n + K - N), min(n, K)
    logs = [log_mass(N, K, n, j, omega) for j in range(lo, hi + 1)]
    top = max(logs)
    w = [mp.exp(v - top) for v in logs]
    total = mp.fsum(w)
    cdf, acc = [], mp.mpf(0)
    for x in w:
        acc += x
        cdf.append(acc / total)
    sf, acc = [mp.mpf(0)] * len(w), mp.mpf(0)
    for i in range(len(w) - 1, -1, -1):
        sf[i] = acc / total
        acc += w[i]
    # F from whichever end is shorter.
    return lo, [c if c < 0.5 else 1 - s for c, s in zip(cdf, sf)]


def rscript(program, rows):
    text = "\n".join(",".join(repr(float(v)) for v in r) for r in rows) + "\n"
    out = subprocess.run(["Rscript", "-e", program], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [float(v) for v in out.split()]


CENTRAL = [(10, 4, 3), (10, 4, 5), (20, 15, 12), (50, 5, 40), (100, 30, 20), (1000, 400, 600),
           (1000, 3, 10), (5000, 2500, 2500), (20000, 300, 9000), (100000, 50000, 30000)]
EXTENDED = [(10, 4, 5, 0.01), (10, 4, 5, 0.5), (10, 4, 5, 1.05), (10, 4, 5, 3.0),
            (20, 15, 12, 1e-6), (50, 5, 40, 20.0), (100, 30, 20, 0.95), (100, 30, 20, 1e4),
            (1000, 400, 600, 0.3), (1000, 400, 600, 2.5), (5000, 2500, 2500, 1e-3),
            (20000, 300, 9000, 7.0), (20000, 300, 9000, 1e12)]


def points(lo, hi):
    pts = sorted(set([lo, lo + 1, (lo + hi) // 4, (lo + hi) // 2, (lo + 3 * hi) // 4, hi - 1, hi]))
    return [p for p in pts if lo <= p <= hi]


def main():
    cdf_rows, r_check = [], []
    q_rows = []
    for form, cases in (("central", [c + (1.0,) for c in CENTRAL]), ("extended", EXTENDED)):
        for N, K, n, omega in cases:
            lo, F = distribution(N, K, n, mp.mpf(omega))
            hi = lo + len(F) - 1
            cond = math.lgamma(N + 1)
            for x in points(lo, hi):
                f = F[x - lo]
                cdf_rows.append([form, N, K, n, x, omega, float(f), cond, float(min(f, 1 - f))])
                if form == "central":
                    r_check.append((x, K, N - K, n, float(f)))
            # Quantile targets: at jumps and beside them, across the support.
            ks = points(lo, hi)[:-1]
            for k in ks:
                f = F[k - lo]
                for q in (float(f), float(f) * (1 + 1e-9), float(f) * (1 - 1e-9),
                          float(f) * (1 + 1e-4)):
                    if not 0 < q < 1:
                        continue
                    qm = mp.mpf(q)
                    ans = next(lo + i for i, v in enumerate(F) if v >= qm)
                    margin = min(abs(qm - v) / qm for v in F)
                    # Every k whose F lies within the default relative tolerance 1e-12 of q
                    # reaches the target as well.
                    ok = [ans] + [lo + i for i, v in enumerate(F) if 1e-12 * qm > abs(v - qm)]
                    q_rows.append([form, N, K, n, omega, q, ans, min(ok), max(ok), float(margin),
                                   cond])
    got = rscript('d <- as.matrix(read.csv(file("stdin"), header=FALSE)); options(digits=17); '
                  'cat(format(phyper(d[,1], d[,2], d[,3], d[,4]), digits=17), sep="\\n")',
                  [r[:4] for r in r_check])
    for r, g in zip(r_check, got):
        if abs(g - r[4]) > 1e-12 * max(r[4], 1e-300) and abs(g - r[4]) > 1e-15:
            print("R differs:", r, g, file=sys.stderr)
    write("hyper_cdf.csv", ["form", "pop", "marked", "sample", "x", "odds", "cdf", "cond",
                            "tailmin"], cdf_rows)
    write("hyper_quantiles.csv", ["form", "pop", "marked", "sample", "odds", "target",
                                  "quantile", "reach_lo", "reach_hi", "margin", "cond"], q_rows)


if __name__ == "__main__":
    main()
