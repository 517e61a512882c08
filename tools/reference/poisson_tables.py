#!/usr/bin/env python3
"""Golden values for the Poisson and generalized Poisson kernels, written to
numerics/discrete/testdata/.

Poisson: R (ppois, qpois, dpois through Rscript) proposes the points; mpmath at 50 digits
sums the masses of each tail from its own end (no tail is formed as 1 minus the other), which
gives every tail row up to means of 1e7; larger means keep R's values. Quantiles are decided
on R's tails (good to about 1e-14) as the least k whose tail reaches p, and carry the relative
distance of p from the nearest jump (margin), so that the tests can tell rows at a jump
(margin 0, answer q_at) from rows beside one. The generalized Poisson has no R function: its
masses P(X = x) = theta (theta + eta x)^(x-1) e^(-theta-eta x)/x! are summed in mpmath the same
way, and its quantiles decided on those sums. CI reads
only the committed CSV files; this script needs Rscript (r-base-core) and python3-mpmath.

    python3 tools/reference/poisson_tables.py [poisson | poisson-quantiles | genpoisson]
"""
import csv
import os
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")

MEANS = [1e-12, 1e-5, 1e-3, 0.1, 0.5, 0.69, 0.7, 1.0, 1.6, 1.7, 2.6, 2.7, 3.0, 7.5, 30.0,
         100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1.5e9]
PROBS = [1e-300, 1e-160, 1e-100, 1e-20, 1e-10, 1e-6, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-6]
EPS_STOP = mp.mpf(10) ** -60
# Above this mean the direct sums take minutes per point: R's values stand there.
MPMATH_MEAN_MAX = 1e7


def rscript(program, rows):
    text = "\n".join(",".join(repr(float(v)) for v in r) for r in rows) + "\n"
    out = subprocess.run(["Rscript", "-e", program], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [[float(v) for v in line.split(",")] for line in out.strip().splitlines()]


R_READ = 'd <- as.matrix(read.csv(file("stdin"), header=FALSE)); options(digits=17); '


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


# ---- Poisson -------------------------------------------------------------------------------

def pois_log_pmf(m, k):
    return k * mp.log(m) - m - mp.loggamma(k + 1)


POIS_CACHE = {}


def pois_tails(m, k):
    """(P(X <= k), P(X > k)), each summed from its end outward by the ratio of masses."""
    if (m, k) not in POIS_CACHE:
        POIS_CACHE[(m, k)] = pois_tails_summed(m, k)
    return POIS_CACHE[(m, k)]


def pois_tails_summed(m, k):
    m = mp.mpf(m)
    t = mp.exp(pois_log_pmf(m, k))
    lower, j, term = t, k, t
    while j > 0:
        term = term * j / m
        j -= 1
        lower += term
        if term < EPS_STOP * lower and j < m:
            break
    term = t * m / (k + 1)
    upper, j = term, k + 1
    while True:
        term = term * m / (j + 1)
        j += 1
        upper += term
        if term < EPS_STOP * upper and j > m:
            break
    return lower, upper


def least_k(tail_at, p, k0):
    """Least k >= 0 with tail_at(k) reaching p, for a tail that falls with k (upper) or one
    that grows (given as the negated complement by the caller); k0 is a guess near it."""
    k = max(0, int(k0))
    while k > 0 and tail_at(k - 1):
        k -= 1
    while not tail_at(k):
        k += 1
    return k


FUZZ = mp.mpf(10) ** -12


def fuzzy_answer(tl, lower, p, k):
    """The answer when p counts as reaching a tail within 1e-12 of it (p at a jump)."""
    P = mp.mpf(p)
    if lower:
        while k > 0 and tl(k - 1)[0] >= P * (1 - FUZZ):
            k -= 1
    else:
        while k > 0 and tl(k - 1)[1] <= P * (1 + FUZZ):
            k -= 1
    return k


def poisson_tables(with_tails=True):
    lp_rows = [(m, p, lo) for m in MEANS for p in PROBS for lo in (1, 0)]
    q = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", '
                'qpois(d[i,2], d[i,1], lower.tail=d[i,3]==1)))', lp_rows)
    points = set()
    for m in MEANS:
        for k in range(5):
            points.add((m, k))
    for (m, _, _), (k,) in zip(lp_rows, q):
        for d in (-1, 0, 1):
            if k + d >= 0:
                points.add((m, int(k + d)))
    points = sorted(points)
    rvals = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g,%.17g\\n", '
                    'ppois(d[i,2], d[i,1], log.p=TRUE), ppois(d[i,2], d[i,1], lower.tail=FALSE, '
                    'log.p=TRUE), dpois(d[i,2], d[i,1], log=TRUE)))', points)
    rows = []
    for (m, k), (rl, ru, rd) in zip(points if with_tails else [], rvals):
        if m <= MPMATH_MEAN_MAX:
            lo, up = pois_tails(m, k)
            row = [m, float(k), float(mp.log(lo)), float(mp.log(up)),
                   float(pois_log_pmf(mp.mpf(m), k)), 10.0 if m >= 1e8 else 1.0, "mpmath"]
        else:
            # Shapes of 1e9 and more take the gamma's Wilson-Hilferty approximation.
            row = [m, float(k), rl, ru, rd, 3e4 if m >= 1e9 else 10.0, "R"]
        rows.append(row)
    if with_tails:
        write("poisson_tails.csv", ["mean", "k", "log_cdf", "log_sf", "log_pmf", "tol_scale",
                                     "source"], rows)

    # Quantiles: the grid, and p at and beside the jumps (tails of k = 0, 1, 2, 3 and of the
    # grid's answers). R's tails (pgamma underneath, good to about 1e-14) decide them: the
    # rows beside a jump lie 1e-6 off it, the grid's rows farther (margin), and at a jump
    # the answer is that jump's k (q_at).
    cases = []
    for (m, p, lower), (kr,) in zip(lp_rows, q):
        cases.append((m, p, lower))
        for k in sorted({0, 1, 2, 3, int(kr)}):
            cases.append((m, -float(k), lower))  # resolved below from R's tails
    ks = sorted({(m, -p) for m, p, _ in cases if p <= 0})
    tl = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g\\n", '
                 'ppois(d[i,2], d[i,1]), ppois(d[i,2], d[i,1], lower.tail=FALSE)))', ks)
    rtail = {key: v for key, v in zip(ks, tl)}
    probes = []
    for m, p, lower in cases:
        if p > 0:
            probes.append((m, p, lower, None))
            continue
        k = -p
        at = rtail[(m, k)][0 if lower else 1]
        if not 1e-300 < at < 1.0:
            continue
        for f in (1.0, 1 - 1e-6, 1 + 1e-6):
            if 0.0 < at * f < 1.0:
                probes.append((m, at * f, lower, int(k) if f == 1.0 else None))
    probes = sorted(set(probes))
    ans = rscript(R_READ + 'for (i in 1:nrow(d)) { m <- d[i,1]; p <- d[i,2]; lo <- d[i,3]==1; '
                  'k <- qpois(p, m, lower.tail=lo); '
                  'while (k > 0 && (if (lo) ppois(k-1, m) >= p else ppois(k-1, m, lower.tail=FALSE) <= p)) k <- k-1; '
                  'while (!(if (lo) ppois(k, m) >= p else ppois(k, m, lower.tail=FALSE) <= p)) k <- k+1; '
                  't1 <- if (lo) ppois(k, m) else ppois(k, m, lower.tail=FALSE); '
                  't0 <- if (k > 0) (if (lo) ppois(k-1, m) else ppois(k-1, m, lower.tail=FALSE)) else t1; '
                  'cat(sprintf("%.17g,%.17g\\n", k, min(abs(t1-p), abs(t0-p))/p)) }',
                  [(m, p, lo) for m, p, lo, _ in probes])
    qrows = []
    for (m, p, lower, k_at), (k, margin) in zip(probes, ans):
        if k_at is not None:
            margin = 0.0
        qrows.append([m, p, "lower" if lower else "upper", k, float(k if k_at is None else k_at),
                      margin, "R"])
    write("poisson_quantiles.csv", ["mean", "p", "tail", "q", "q_at", "margin", "source"],
          qrows)


# ---- Generalized Poisson -------------------------------------------------------------------

GP_PARAMS = [(0.5, 1e-10), (0.5, 0.2), (3.0, 0.3), (3.0, 1.2e-16), (1e-6, 0.5), (1e-15, 0.5),
             (10.0, 0.05), (40.0, 0.5), (2.0, 0.9), (100.0, 0.1), (1e3, 0.02), (0.1, 0.95)]
GP_PROBS = [1e-200, 1e-20, 1e-9, 1e-6, 0.01, 0.3, 0.5, 0.9, 0.999, 1 - 1e-9]


def gp_log_pmf(th, et, x):
    th, et = mp.mpf(th), mp.mpf(et)
    if x == 0:
        return -th
    return mp.log(th) + (x - 1) * mp.log(th + et * x) - th - et * x - mp.loggamma(x + 1)


class GpTails:
    """Masses from 0 up to where they lie 800 below the largest in the log (the rest of the
    upper tail is then below e^-790 of the largest mass, far under every tail tabled), with
    both tails summed from their own ends."""

    def __init__(self, th, et):
        logs, j, top = [], 0, None
        while True:
            v = gp_log_pmf(th, et, j)
            logs.append(v)
            top = v if top is None or v > top else top
            if v < top - 800 and j > th / (1 - et):
                break
            j += 1
        pm = [mp.exp(v) for v in logs]
        self.lower, acc = [], mp.mpf(0)
        for v in pm:
            acc += v
            self.lower.append(acc)
        self.upper, acc = [mp.mpf(0)] * len(pm), mp.mpf(0)
        for i in range(len(pm) - 1, -1, -1):
            self.upper[i] = acc  # P(X > i)
            acc += pm[i]
        self.argmax = max(range(len(logs)), key=lambda i: logs[i])

    def __call__(self, x):
        return self.lower[x], self.upper[x]


def gp_tables():
    rows = []
    qrows = []
    for th, et in GP_PARAMS:
        mean = th / (1 - et)
        sd = (th / (1 - et) ** 3) ** 0.5
        tl = GpTails(th, et)
        top = min(int(mean + 12 * sd + 40), len(tl.lower) - 1)
        xs = sorted({0, 1, 2, 3, int(mean), int(mean + sd), int(mean + 4 * sd),
                     max(0, int(mean - 2 * sd)), top})
        best = tl.argmax
        for x in xs:
            lo, up = tl(x)
            # The kernel forms one tail as the complement of a sum of the other near the
            # centre: the error of that sum's log grows by F/S (or S/F) in the other's.
            rows.append([th, et, float(x), float(gp_log_pmf(th, et, x)), float(mp.log(lo)),
                         float(mp.log(up)), float(up / lo), float(lo / up), mean, float(best),
                         "mpmath"])
        for p in GP_PROBS:
            P = mp.mpf(p)
            for lower in (1, 0):
                if lower:
                    k = least_k(lambda j: tl(j)[0] >= P, p, mean)
                    near = [tl(k)[0]] + ([tl(k - 1)[0]] if k > 0 else [])
                else:
                    k = least_k(lambda j: tl(j)[1] <= P, p, mean)
                    near = [tl(k)[1]] + ([tl(k - 1)[1]] if k > 0 else [])
                margin = float(min(abs(v - P) / P for v in near))
                qrows.append([th, et, p, "lower" if lower else "upper", float(k),
                              float(fuzzy_answer(tl, lower, p, k)), margin, "mpmath"])
        # At and beside the jumps of the upper tail at 0, 1 and two interior points.
        for k in sorted({0, 1, int(mean), int(mean + 2 * sd)}):
            at = float(tl(k)[1])
            if not 1e-300 < at < 1.0:
                continue
            for f in (1.0, 1 - 1e-6, 1 + 1e-6):
                P = mp.mpf(at * f)
                kk = least_k(lambda j: tl(j)[1] <= P, at * f, k)
                near = [tl(kk)[1]] + ([tl(kk - 1)[1]] if kk > 0 else [])
                margin = float(min(abs(v - P) / P for v in near))
                qrows.append([th, et, at * f, "upper", float(kk),
                              float(fuzzy_answer(tl, 0, at * f, kk)), margin, "mpmath"])
    write("genpoisson_tails.csv", ["theta", "eta", "x", "log_pmf", "log_cdf", "log_sf",
                                   "cdf_cond", "sf_cond", "mean", "mode", "source"], rows)
    write("genpoisson_quantiles.csv", ["theta", "eta", "p", "tail", "q", "q_at", "margin",
                                       "source"],
          qrows)


if __name__ == "__main__":
    which = sys.argv[1:] or ["poisson", "genpoisson"]
    if "poisson" in which or "poisson-quantiles" in which:
        poisson_tables(with_tails="poisson" in which)
    if "genpoisson" in which:
        gp_tables()
