#!/usr/bin/env python3
"""Golden values for the F family at degrees of freedom from 1e9 to 1e300 on either side and
both, and around 2^31 - 1: numerics/core/testdata/fdist_huge_df.csv.

The law of t = ln X for X ~ F(df1, df2), a = df1/2, b = df2/2, has the density
    g(t) = exp(L0 - (a + b)·phi(t)),  phi(t) = ln(1 + p0·expm1(t)) - p0·t,  p0 = a/(a + b),
    L0 = ln sqrt(ab/(a + b)) - ln sqrt(2 pi) - e(a) - e(b) + e(a + b),
e the Stirling remainder of ln Gamma. phi takes its two small parts, expm1(t) - t and
ln(1 + q) - q, by their power series where they are small, so that 40 digits carry the
shapes up to 1e300 with no cancellation. The smaller tail is integrated with mpmath's
tanh-sinh quadrature over points spaced by the law's spread or by the local decay; the
quantile is Newton's method on ln S(t) - ln p. Noncentral rows (small nc) are the Poisson
mixture of central laws with shapes (a + j, b) at t + ln(df1/(df1 + 2j)). Each row's log
upper tail is checked against R's pf(..., log.p = TRUE) at the double x; where R agrees to
1e-10 the source reads "mpmath+R". CI reads only the committed CSV file.

    /usr/bin/python3 tools/reference/fdist_huge_df_tables.py
"""
import csv
import math
import os
import subprocess
import sys
from statistics import NormalDist
from concurrent.futures import ProcessPoolExecutor

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata", "fdist_huge_df.csv")
LN_SQRT_2PI = mp.log(mp.sqrt(2 * mp.pi))


def stirling_remainder(z):
    z = mp.mpf(z)
    if z > 1e6:
        return (1 / (12 * z) - 1 / (360 * z ** 3) + 1 / (1260 * z ** 5) - 1 / (1680 * z ** 7))
    with mp.workdps(80):
        return +(mp.loggamma(z) - ((z - 0.5) * mp.log(z) - z + LN_SQRT_2PI))


class Law:
    """t = ln X for X ~ F(2a, 2b)."""

    def __init__(self, a, b):
        self.a = mp.mpf(a)
        self.b = mp.mpf(b)
        s = self.a + self.b
        self.s = s
        self.p0 = self.a / s
        self.L0 = (0.5 * mp.log(self.a * self.b / s) - LN_SQRT_2PI - stirling_remainder(self.a) -
                   stirling_remainder(self.b) + stirling_remainder(s))
        self.h = mp.sqrt(1 / self.a + 1 / self.b)

    def phi(self, t):
        p0 = self.p0
        if t == 0:
            return mp.mpf(0)
        if abs(t) < 0.25:
            em_t = mp.mpf(0)  # expm1(t) - t
            term = t
            k = 1
            while True:
                k += 1
                term = term * t / k
                em_t += term
                if abs(term) <= abs(em_t) * mp.mpf(10) ** -45:
                    break
            q = p0 * (em_t + t)
            if abs(q) < 0.25:
                lq = mp.mpf(0)  # ln(1 + q) - q = sum over k >= 2 of (-1)^(k+1) q^k/k
                power = q
                k = 1
                while True:
                    k += 1
                    power = -power * q
                    lq += power / k
                    if abs(power / k) <= abs(lq) * mp.mpf(10) ** -45:
                        break
            else:
                lq = mp.log1p(q) - q
            return p0 * em_t + lq
        return mp.log1p(p0 * mp.expm1(t)) - p0 * t

    def log_g(self, t):
        return self.L0 - self.s * self.phi(t)

    def slope(self, t):
        em = mp.expm1(t)
        return -self.s * self.p0 * (1 - self.p0) * em / (1 + self.p0 * em)

    def tails(self, t):
        """(ln F, ln S) at t."""
        t = mp.mpf(t)
        upper = t >= 0
        direction = 1 if upper else -1
        peak = self.log_g(t)
        sl = abs(self.slope(t))
        step = self.h
        if sl > 0 and 1 / sl < step:
            step = 1 / sl
        pts = [t]
        k = 0
        while True:
            k += 1
            nxt = t + direction * step * (k if k <= 16 else 16 * 1.5 ** (k - 16))
            pts.append(nxt)
            if self.log_g(nxt) < peak - 130 or k > 400:
                break
        if not upper:
            pts = pts[::-1]
        f = lambda u: mp.exp(self.log_g(u) - peak)
        total = mp.mpf(0)
        for lo, hi in zip(pts[:-1], pts[1:]):
            total += mp.quad(f, [lo, hi])
        small = mp.log(total) + peak
        other = mp.log1p(-mp.exp(small))
        return (other, small) if upper else (small, other)


def central(a, b, t):
    return Law(a, b).tails(t)


def mixture_upper(a, b, nc, t):
    """ln S of the noncentral law at t = ln x, and ln g (density of t)."""
    lam = mp.mpf(nc) / 2
    terms = []
    dens = []
    j = 0
    best = None
    while True:
        lw = j * mp.log(lam) - lam - mp.loggamma(j + 1)
        law = Law(a + j, b)
        tj = t + mp.log(mp.mpf(a) / (a + j))
        lf, ls = law.tails(tj)
        terms.append(lw + ls)
        dens.append(lw + law.log_g(tj))
        best = max(terms) if best is None else max(best, terms[-1])
        if j > 5 and terms[-1] < best - 60 and terms[-1] < terms[-2]:
            break
        j += 1
        if j > 3000:
            raise RuntimeError("mixture too long")
    m = max(terms)
    ls = m + mp.log(mp.fsum(mp.exp(v - m) for v in terms))
    md = max(dens)
    lg = md + mp.log(mp.fsum(mp.exp(v - md) for v in dens))
    return ls, lg


def upper_and_density(a, b, nc, t):
    if nc == 0:
        law = Law(a, b)
        lf, ls = law.tails(t)
        return lf, ls, law.log_g(t)
    ls, lg = mixture_upper(a, b, nc, t)
    return mp.log1p(-mp.exp(ls)), ls, lg


def quantile(a, b, nc, p, start):
    lp = mp.log(mp.mpf(p))
    t = mp.mpf(start)
    h = Law(a, b).h
    for _ in range(200):
        lf, ls, lg = upper_and_density(a, b, nc, t)
        # d ln S/dt = -g/S
        d = -mp.exp(lg - ls)
        step = (ls - lp) / d
        lim = 4 * max(h, mp.mpf(1) / max(abs(d), mp.mpf(1e-300)))
        if abs(step) > lim:
            step = lim if step > 0 else -lim
        t = t - step
        if abs(step) < mp.mpf(10) ** -24 * h + mp.mpf(10) ** -30 * abs(t):
            return t
    raise RuntimeError("Newton did not settle %r %r %r %r" % (a, b, nc, p))


def start_value(df1, df2, nc, p):
    """A rough ln x: ln X taken as normal."""
    z = -NormalDist().inv_cdf(p)  # upper-tail point
    s = df1 + nc
    sd = math.sqrt(2 * (df1 + 2 * nc) / (s * s) + 2 / df2)
    mu = math.log(s / df1)
    return mu + z * sd if sd < 0.3 else mu + z * 0.3


def row(args):
    df1, df2, nc, p = args
    a = mp.mpf(df1) / 2
    b = mp.mpf(df2) / 2
    try:
        t = quantile(a, b, nc, p, start_value(df1, df2, nc, p))
    except (RuntimeError, ZeroDivisionError, ValueError) as e:
        print("skip", args, e, file=sys.stderr)
        return None
    x = float(mp.exp(t))
    if not (0 < x < 1.7976931348623157e308):
        return None
    td = mp.log(mp.mpf(x))
    lf, ls, lg = upper_and_density(a, b, nc, td)
    # ln f(x) = ln g(ln x) - ln x
    ld = lg - td
    # d ln T/d ln x for the smaller tail: how the double x's rounding moves the tails
    small = min(lf, ls)
    cond = float(mp.exp(lg - small))
    return [df1, df2, nc, p, x, float(lf), float(ls), float(ld), cond]


def grid():
    big = [1e9, 2147483647.0, 2147483648.0, 1e12, 1e20, 1e100, 1e300]
    small = [0.5, 3.0, 1e6]
    ps = [1e-300, 1e-100, 1e-12, 0.05, 0.5, 0.95, 1 - 1e-11]
    cases = []
    for d in big:
        for s in small:
            for p in ps:
                cases.append((s, d, 0.0, p))
                if s != 0.5:
                    cases.append((d, s, 0.0, p))
    for d1 in [2147483648.0, 1e17, 1e300]:
        for d2 in [1e9, 2147483648.0, 1e20, 1e300]:
            for p in ps:
                cases.append((d1, d2, 0.0, p))
    for d2 in [2147483648.0, 1e300]:
        for p in [0.05, 0.5]:
            cases.append((3.0, d2, 1.0, p))
            cases.append((d2, 3.0, 1.0, p))
    return cases


def r_check(rows):
    prog = ["options(digits=17)"]
    for r in rows:
        prog.append("cat(pf(%r, %r, %r, ncp=%r, lower.tail=FALSE, log.p=TRUE), '\\n')" %
                    (r[4], r[0], r[1], r[2]) if r[2] else
                    "cat(pf(%r, %r, %r, lower.tail=FALSE, log.p=TRUE), '\\n')" % (r[4], r[0], r[1]))
    out = subprocess.run(["Rscript", "-e", ";".join(prog)], capture_output=True, text=True,
                         check=True).stdout.split()
    return [float(v) for v in out]


def main():
    cases = grid()
    with ProcessPoolExecutor(3) as ex:
        rows = [r for r in ex.map(row, cases, chunksize=4) if r is not None]
    r_vals = r_check(rows)
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["df1", "df2", "nc", "p", "x", "log_lower", "log_upper", "log_density",
                    "tail_cond", "source"])
        for r, rv in zip(rows, r_vals):
            agree = math.isfinite(rv) and abs(rv - r[6]) <= 1e-10 * max(1.0, abs(r[6]))
            w.writerow(["%.17g" % v for v in r] + ["mpmath+R" if agree else "mpmath"])
    print("wrote", OUT, len(rows), "rows", file=sys.stderr)


if __name__ == "__main__":
    main()
