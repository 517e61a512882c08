#!/usr/bin/python3
"""Reference upper-tail quantiles of the discrete SQUANTILE rows from exact sums (mpmath, 40
digits): POISSON, BINOMIAL, NEGBINOMIAL, GEOMETRIC, HYPERGEOMETRIC (central and with odds),
CONMAXPOI and GENPOISSON, over p from 1e-300 to 1 - 1e-12 and sizes from 1 to 1e9, at the
answer of each p and on and beside the jump of the upper tail there.

Each row: keyword, the call's arguments after p, p, the least count q with P(X > q) <= p
(p taken as the exact double), margin = (P(X > q - 1) - p)/min(p, 1 - p) measured on the
smaller tail (inf when q is the support's low end): a row whose margin lies within a family's
near-point tolerance also accepts q - 1; and margin_up = (p - P(X > q))/min(p, 1 - p): a row on
the jump (margin_up at rounding level) also accepts q + 1 where a family compares exactly.

Run by hand:  /usr/bin/python3 tools/reference/discrete_check_tables.py
Writes tests/e2e/testdata/discrete_quantiles.csv.
"""
import csv
import math
import os
import sys

import mpmath as mp
import numpy as np
from scipy import special, stats

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "e2e", "testdata", "discrete_quantiles.csv")

PS = [1e-300, 1e-100, 1e-30, 1e-12, 1e-6, 0.05, 0.5, 0.95, 1 - 1e-6, 1 - 1e-12]
BESIDE = mp.mpf("1e-7")


# ---- tails: each returns (F, S) = (P(X <= k), P(X > k)) as mpf, exact to ~40 digits ----

def poisson_tails(m, k):
    m = mp.mpf(m)
    if k < 0:
        return mp.mpf(0), mp.mpf(1)
    if m < 1e6:
        f = mp.gammainc(k + 1, m, mp.inf, regularized=True)
        s = mp.gammainc(k + 1, 0, m, regularized=True)
        return f, s
    # Large means: the gamma density of shape k + 1 integrated on the smaller side, in pieces
    # no longer than its local scale of decay (sd^2/distance from the peak, at most sd), out
    # to where it has fallen by 1e-60.
    a = mp.mpf(k + 1)
    lg = mp.loggamma(a)
    logd = lambda t: (a - 1) * mp.log(t) - t - lg
    dens = lambda t: mp.exp(logd(t))
    sd = mp.sqrt(a)
    peak = a - 1
    upward = m >= peak
    pts = [m]
    t = m
    l0 = logd(m)
    while len(pts) < 3000:
        dist = abs(t - peak)
        step = min(sd, sd * sd / dist if dist > 0 else sd) / 4
        t = t + step if upward else t - step
        if t <= 0:
            pts.append(mp.mpf(0))
            break
        pts.append(t)
        beyond = (t > peak + 3 * sd) if upward else (t < peak - 3 * sd)
        if (beyond or (upward and m > peak + 3 * sd) or (not upward and m < peak - 3 * sd)) \
                and logd(t) < l0 - 140:
            break
    if upward:
        pts.append(mp.inf)
        small = mp.quad(dens, pts)
        return small, 1 - small
    small = mp.quad(dens, pts[::-1])
    return 1 - small, small


def sum_tails(log_mass, ratio, mode, lo, hi, k):
    """(F, S) at k from the masses: the tail away from the mode summed from k outward, the
    ratio(j) of the mass of j to that of j - 1 carrying each term to the next."""
    if k < lo:
        return mp.mpf(0), mp.mpf(1)
    if k >= hi:
        return mp.mpf(1), mp.mpf(0)
    if k < mode:
        lf = sum_outward(log_mass(k), lambda j, j2: 1 / ratio(j), k, lo, -1)
        f = mp.exp(lf)
        return f, 1 - f
    ls = sum_outward(log_mass(k + 1), lambda j, j2: ratio(j2), k + 1, hi, 1)
    s = mp.exp(ls)
    return 1 - s, s


def binomial_tails(theta, n, k):
    th = mp.mpf(theta)
    lm = lambda j: (mp.loggamma(n + 1) - mp.loggamma(j + 1) - mp.loggamma(n - j + 1) +
                    j * mp.log(th) + (n - j) * mp.log1p(-th))
    ratio = lambda j: mp.mpf(n - j + 1) / j * th / (1 - th)
    mode = int(mp.floor((n + 1) * th))
    return sum_tails(lm, ratio, mode, 0, n, k)


def negbinomial_tails(theta, r, k):
    th, r = mp.mpf(theta), mp.mpf(r)
    lm = lambda j: (mp.loggamma(j + r) - mp.loggamma(j + 1) - mp.loggamma(r) +
                    r * mp.log(th) + j * mp.log1p(-th))
    ratio = lambda j: (j + r - 1) / j * (1 - th)
    mode = max(0, int(mp.floor((r - 1) * (1 - th) / th)))
    return sum_tails(lm, ratio, mode, 0, 10 ** 18, k)


def geometric_tails(theta, k):
    if k < 0:
        return mp.mpf(0), mp.mpf(1)
    s = (1 - mp.mpf(theta)) ** (k + 1)
    return 1 - s, s


def sum_outward(log_first, ratio, start, stop, step):
    """Sum of terms from start (log of its term given) by step while inside stop, each term
    ratio(j) times the previous; stops once terms fall below 1e-50 of the sum."""
    term = mp.mpf(1)
    total = mp.mpf(1)
    j = start
    while True:
        j2 = j + step
        if (step > 0 and j2 > stop) or (step < 0 and j2 < stop):
            break
        term = term * ratio(j, j2)
        total += term
        j = j2
        if term < mp.mpf(10) ** -50 * total:
            break
    return log_first + mp.log(total)


class Hyper:
    def __init__(self, N, K, n, odds):
        self.N, self.K, self.n, self.odds = N, K, n, mp.mpf(odds)
        self.lo, self.hi = max(0, n + K - N), min(n, K)
        self.lodds = mp.log(self.odds)
        # mode: last j whose ratio is >= 1
        a, b = self.lo, self.hi + 1
        while b - a > 1:
            m = (a + b) // 2
            if self.r(m) >= 1:
                a = m
            else:
                b = m
        self.mode = a
        lw = self.logw(a)
        up = sum_outward(mp.mpf(0), lambda j, j2: self.r(j2), a, self.hi, 1)
        down = sum_outward(mp.mpf(0), lambda j, j2: 1 / self.r(j), a, self.lo, -1)
        self.lnorm = lw + mp.log(mp.exp(up) + mp.exp(down) - 1)
        # mean and standard deviation in doubles, for the start of the searches
        tot = m1 = m2 = 0.0
        for step, bound in ((1, self.hi), (-1, self.lo)):
            term, j = 1.0, a
            while True:
                if step < 0 and j == a:
                    pass
                tot += term
                m1 += (j - a) * term
                m2 += (j - a) ** 2 * term
                if j == bound or term < 1e-20:
                    break
                term = term * float(self.r(j + 1)) if step > 0 else term / float(self.r(j))
                j += step
        tot -= 1.0  # the mode counted twice
        self.mean = a + m1 / tot
        self.sd = math.sqrt(max(m2 / tot - (m1 / tot) ** 2, 0.0))

    def r(self, j):  # weight j over weight j - 1
        K, n, N = self.K, self.n, self.N
        return self.odds * mp.mpf(K - j + 1) * (n - j + 1) / (mp.mpf(j) * (N - K - n + j))

    def logw(self, j):
        K, n, N = self.K, self.n, self.N
        lc = lambda a, b: mp.loggamma(a + 1) - mp.loggamma(b + 1) - mp.loggamma(a - b + 1)
        return lc(K, j) + lc(N - K, n - j) + j * self.lodds

    def tails(self, k):
        if k < self.lo:
            return mp.mpf(0), mp.mpf(1)
        if k >= self.hi:
            return mp.mpf(1), mp.mpf(0)
        if k < self.mode:
            lf = sum_outward(self.logw(k), lambda j, j2: 1 / self.r(j), k, self.lo, -1)
            f = mp.exp(lf - self.lnorm)
            return f, 1 - f
        ls = sum_outward(self.logw(k + 1), lambda j, j2: self.r(j2), k + 1, self.hi, 1)
        s = mp.exp(ls - self.lnorm)
        return 1 - s, s


class Conmaxpoi:
    def __init__(self, lam, nu):
        self.lam, self.nu = mp.mpf(lam), mp.mpf(nu)
        self.ll = mp.log(self.lam)
        # ln Z by summation from the mode outward
        mode = int(mp.floor(self.lam ** (1 / self.nu))) if nu > 0 else 0
        self.mode = mode
        lt = self.logt(mode)
        up = sum_outward(mp.mpf(0), lambda j, j2: self.lam / mp.mpf(j2) ** self.nu, mode, 10 ** 9, 1)
        down = sum_outward(mp.mpf(0), lambda j, j2: mp.mpf(j) ** self.nu / self.lam, mode, 0, -1)
        self.lz = lt + mp.log(mp.exp(up) + mp.exp(down) - 1)

    def logt(self, j):
        return j * self.ll - self.nu * mp.loggamma(j + 1)

    def tails(self, k):
        if k < 0:
            return mp.mpf(0), mp.mpf(1)
        if k < self.mode:
            lf = sum_outward(self.logt(k), lambda j, j2: mp.mpf(j) ** self.nu / self.lam, k, 0, -1)
            f = mp.exp(lf - self.lz)
            return f, 1 - f
        ls = sum_outward(self.logt(k + 1), lambda j, j2: self.lam / mp.mpf(j2) ** self.nu, k + 1,
                         10 ** 12, 1)
        s = mp.exp(ls - self.lz)
        return 1 - s, s


class Genpoisson:
    def __init__(self, theta, eta):
        self.t, self.e = mp.mpf(theta), mp.mpf(eta)
        mean = float(self.t / (1 - self.e))
        # mode by the mass ratio
        j = 0
        while self.ratio(j + 1) >= 1 and j < 10 * mean + 100:
            j += 1
        self.mode = j

    def logm(self, x):
        t, e = self.t, self.e
        if x == 0:
            return -t
        return mp.log(t) + (x - 1) * mp.log(t + e * x) - t - e * x - mp.loggamma(x + 1)

    def ratio(self, x):  # mass x over mass x - 1
        return mp.exp(self.logm(x) - self.logm(x - 1))

    def tails(self, k):
        if k < 0:
            return mp.mpf(0), mp.mpf(1)
        if k < self.mode:
            total = mp.mpf(0)
            for j in range(k, -1, -1):
                term = mp.exp(self.logm(j))
                total += term
                if term < mp.mpf(10) ** -50 * total:
                    break
            return total, 1 - total
        # Upper tail in linear steps of the ratio: (t + e(x+1))^x/(t + e x)^(x-1) e^-e/(x+1).
        t, e = self.t, self.e
        lfirst = self.logm(k + 1)
        total, term, x = mp.mpf(1), mp.mpf(1), k + 1
        while True:
            x += 1
            term = term * mp.exp(self.logm(x) - self.logm(x - 1)) if x < k + 50 else \
                term * ((t + e * x) / (t + e * (x - 1))) ** (x - 2) * (t + e * x) * mp.exp(-e) / x
            total += term
            if term < mp.mpf(10) ** -45 * total:
                break
        s = mp.exp(lfirst) * total
        return 1 - s, s


# ---- the least count with P(X > k) <= p, from an estimate ----

def least_count(tails, p, lo, hi, k0):
    p = mp.mpf(p)
    ok = lambda k: tails(k)[1] <= p
    k = min(max(int(k0), lo), hi)
    if ok(k):
        yes, step = k, 1
        while True:
            if yes == lo:
                return lo
            b = max(lo, yes - step)
            if ok(b):
                yes, step = b, step * 2
            else:
                no = b
                break
    else:
        no, step = k, 1
        while True:
            b = min(hi, no + step)
            if ok(b):
                yes = b
                break
            no, step = b, step * 2
    while yes - no > 1:
        m = (yes + no) // 2
        if ok(m):
            yes = m
        else:
            no = m
    return yes


def margin(tails, p, q, lo):
    if q <= lo:
        return math.inf
    s = tails(q - 1)[1]
    p = mp.mpf(p)
    return float((s - p) / min(p, 1 - p))


def rows_for(keyword, args, tails, lo, hi, estimate, ps=PS, extra=()):
    memo = {}

    def sf(k):
        if k not in memo:
            memo[k] = tails(k)
        return memo[k]

    def upper(k):
        return sf(k)[1]

    def row(pc, qc):
        # margin_up: how far p lies above the tail at the answer, on the same scale.
        above = float((mp.mpf(pc) - upper(qc)) / min(mp.mpf(pc), 1 - mp.mpf(pc)))
        return ([keyword] + [repr(float(a)) for a in args] + [""] * (4 - len(args)) +
                [repr(pc), qc, repr(margin(sf, pc, qc, lo)), repr(above)])

    out = []
    for p in list(ps) + list(extra):
        q = least_count(sf, p, lo, hi, estimate(p))
        out.append(row(p, q))
        if p in ps and q < hi:
            f, s = sf(q)
            if s > 0:
                w = BESIDE * min(s, 1 - s)
                for pc in [float(s), float(s + w), float(s - w)]:
                    if not (0 < pc < 1):
                        continue
                    # q answers every p from S(q) up to below S(q - 1); below S(q), q + 1.
                    qc = q if mp.mpf(pc) >= s else q + 1
                    if qc == q and q > lo and mp.mpf(pc) >= upper(q - 1):
                        qc = least_count(sf, pc, lo, hi, q)
                    if qc == q + 1 and upper(q + 1) > mp.mpf(pc):
                        qc = least_count(sf, pc, lo, hi, q)
                    out.append(row(pc, qc))
        print(keyword, args, p, q, file=sys.stderr, flush=True)
    return out


def genpoisson_estimate(theta, eta):
    mean = theta / (1 - eta)
    sd = math.sqrt(mean / (1 - eta) ** 2)
    top = int(mean + 200 * sd + 2000)
    x = np.arange(0, top, dtype=float)
    with np.errstate(divide="ignore"):
        lm = np.log(theta) + (x - 1) * np.log(theta + eta * x) - theta - eta * x - special.gammaln(x + 1)
    lm[0] = -theta
    # ln P(X > x): reverse accumulation of the masses above x
    rev = np.logaddexp.accumulate(lm[::-1])[::-1]
    log_sf = np.append(rev[1:], -np.inf)

    def est(p):
        idx = np.nonzero(log_sf <= math.log(p))[0]
        return int(idx[0]) if len(idx) else top
    return est


def hyper_estimate(h):
    def est(p):
        z = stats.norm.isf(max(p, 1e-300))
        return min(max(int(h.mean + h.sd * z + 0.5), h.lo), h.hi)
    return est


def poisson_estimate(m):
    def est(p):
        v = stats.poisson.isf(p, m)
        if np.isfinite(v):
            return int(v)
        z = stats.norm.isf(max(p, 1e-300))
        return max(0, int(m + z * math.sqrt(m) + (z * z - 1) / 6))
    return est


def normal_estimate(mean, sd):
    return lambda p: max(0, mean + sd * stats.norm.isf(max(p, 1e-300)))


def main():
    want = set(sys.argv[1:])
    on = lambda fam: not want or fam in want
    rows = []
    # POISSON
    for m in [] if not on("POISSON") else [1e-3, 1.0, 10.0, 1e3, 1e5, 370724.7985205294, 1e7, 1e9, 1e10, 1e12]:
        t = lambda k, m=m: poisson_tails(m, k)
        extra = [2.8722276126065657e-89] if m == 1e9 else \
            [7.1144329467924185e-09] if m == 370724.7985205294 else []
        ps = PS if m < 1e7 else [1e-300, 1e-30, 1e-6, 0.5, 1 - 1e-12]
        rows += rows_for("POISSON", [m], t, 0, 10 ** 18, poisson_estimate(m), ps=ps, extra=extra)
    # BINOMIAL and NEGBINOMIAL
    for th, n in [] if not on("BINOMIAL") else [(0.5, 1), (0.3, 20), (1e-3, 10 ** 4), (0.6, 10 ** 5)]:
        t = lambda k, th=th, n=n: binomial_tails(th, n, k)
        rows += rows_for("BINOMIAL", [th, n], t, 0, n,
                         lambda p, th=th, n=n: stats.binom.isf(p, n, th))
    for th, r in [] if not on("NEGBINOMIAL") else [(0.5, 1.0), (0.2, 3.5), (0.01, 50.0), (0.9, 1e4)]:
        t = lambda k, th=th, r=r: negbinomial_tails(th, r, k)
        rows += rows_for("NEGBINOMIAL", [th, r], t, 0, 10 ** 15,
                         lambda p, th=th, r=r: stats.nbinom.isf(p, r, th))
    # GEOMETRIC
    for th in [] if not on("GEOMETRIC") else [0.9, 0.1, 1e-6]:
        t = lambda k, th=th: geometric_tails(th, k)
        rows += rows_for("GEOMETRIC", [th], t, 0, 10 ** 15,
                         lambda p, th=th: max(0, math.log(p) / math.log1p(-th) - 1))
    # HYPERGEOMETRIC, central and with odds
    for N, K, n, odds in [] if not on("HYPERGEOMETRIC") else [(1000, 300, 200, 1.0), (1000, 300, 200, 2.5), (1000, 300, 200, 0.3),
                          (20, 7, 12, 1.0), (10 ** 4, 5000, 3000, 1.0), (10 ** 4, 5000, 3000, 20.0),
                          (10 ** 6, 5 * 10 ** 5, 5 * 10 ** 5, 10 ** 6),
                          (10 ** 6, 5 * 10 ** 5, 5 * 10 ** 5, 1.0),
                          (10 ** 9, 3 * 10 ** 8, 2000, 1.0), (10 ** 9, 3 * 10 ** 8, 2000, 4.0)
                          ][slice(*map(int, os.environ.get("HYPER_SETS", "0:10").split(":")))]:
        h = Hyper(N, K, n, odds)
        args = [N, K, n] + ([odds] if odds != 1.0 or N == 1000 else [])
        extra = []
        if (N, K, n) == (1000, 300, 200):
            extra = [1e-13, 4.617421357454882e-13, 7.850426277266159e-07]
        rows += rows_for("HYPERGEOMETRIC", args, h.tails, h.lo, h.hi,
                         hyper_estimate(h), extra=extra)
    # CONMAXPOI where its ln Z is summed (the mode at most 20)
    for lam, nu in [] if not on("CONMAXPOI") else [(0.5, 0.0), (0.3, 0.2), (2.0, 0.5), (5.0, 1.0), (10.0, 1.5), (3.0, 3.0)]:
        c = Conmaxpoi(lam, nu)
        rows += rows_for("CONMAXPOI", [lam, nu], c.tails, 0, 10 ** 9, lambda p, c=c: c.mode)
    # GENPOISSON (located in doubles, decided by the exact sums)
    for th, eta, extra in [] if not on("GENPOISSON") else [(0.001, 0.5, [9.247531610509866e-13]), (1e-4, 0.5, []),
                           (0.05, 0.99, [9.999362099599358e-07]),
                           (1373.632424526188, 0.5139866351804991, [0.9999999999999898]),
                           (3.0, 0.2, [])
                           ][slice(*map(int, os.environ.get("GENPOISSON_SETS", "0:5").split(":")))]:
        g = Genpoisson(th, eta)
        ps = PS if eta < 0.9 else []
        rows += rows_for("GENPOISSON", [th, eta], g.tails, 0, 10 ** 9,
                         genpoisson_estimate(th, eta), ps=ps, extra=extra)
    # Rows of the families run replace theirs in the table; the others stay.
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    header = ["keyword", "a1", "a2", "a3", "a4", "p", "q", "margin", "margin_up"]
    kept = []
    if want and os.path.exists(OUT):
        with open(OUT) as f:
            kept = [r for r in list(csv.reader(f))[1:] if r and r[0] not in want]
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(kept + rows)


if __name__ == "__main__":
    main()
