#!/usr/bin/env python3
"""Golden values for the binomial and negative binomial kernels, written to
numerics/discrete/testdata/.

Quantiles: R's qbinom and qnbinom (through Rscript) propose k; the script then checks the
definition in logarithms (upper tail: ln P(X > k) <= ln p < ln P(X > k - 1)), with exact sums in
mpmath at 40 digits for n <= 3000 and R's pbinom/pnbinom(log.p = TRUE) otherwise, and moves k
until it holds. A row whose p lies within 1e-9 (in ln) of a tail value at k or k - 1 is marked
as a jump: there either neighbour is an answer. The real-valued root of the beta interpolation
(logit of I at real k equal to the logit of the target) comes from R's uniroot on pbeta with
both tails in logarithms. Tails and masses: exact mpmath sums for n <= 3000, R beyond.
CI reads only the committed CSV files; this script needs Rscript and python3-mpmath.

    python3 tools/reference/binomial_tables.py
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
R_READ = 'd <- as.matrix(read.csv(file("stdin"), header=FALSE)); '
EXACT_N = 3000
JUMP = 1e-9


def rscript(program, rows):
    text = "\n".join(",".join(repr(float(v)) for v in r) for r in rows) + "\n"
    out = subprocess.run(["Rscript", "-e", program], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [[float(v) for v in line.split(",")] for line in out.strip().splitlines()]


def g17(v):
    return "%.17g" % v if isinstance(v, float) else str(v)


def write(name, header, rows):
    path = os.path.join(OUT, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


def binom_terms(n, theta):
    t = mp.mpf(theta)
    return [mp.binomial(n, j) * t ** j * (1 - t) ** (n - j) for j in range(n + 1)]


class BinomTails:
    """ln P(X <= k), ln P(X > k) and ln P(X = k): exact sums or R."""

    def __init__(self, n, theta):
        self.n, self.theta = n, theta
        self.terms = binom_terms(n, theta) if n <= EXACT_N else None
        self.cache = {}

    def logs(self, ks):
        if self.terms is not None:
            out = {}
            for k in ks:
                lo = mp.fsum(self.terms[:k + 1])
                up = mp.fsum(self.terms[k + 1:])
                # The larger tail through ln(1 - smaller): 1 - 1e-120 is 1 at 40 digits.
                if lo > up:
                    lo = 1 - up
                    llo, lup = mp.log1p(-up), mp.log(up) if up > 0 else -mp.inf
                else:
                    llo, lup = mp.log(lo) if lo > 0 else -mp.inf, mp.log1p(-lo)
                out[k] = (float(llo) if lo > 0 else -math.inf,
                          float(lup) if up > 0 else -math.inf,
                          float(mp.log(self.terms[k])) if self.terms[k] > 0 else -math.inf)
            return out
        vals = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g,%.17g\\n", '
                       'pbinom(d[i,1], d[i,2], d[i,3], log.p=TRUE), pbinom(d[i,1], d[i,2], d[i,3], '
                       'lower.tail=FALSE, log.p=TRUE), dbinom(d[i,1], d[i,2], d[i,3], log=TRUE)))',
                       [(k, self.n, self.theta) for k in ks])
        return {k: tuple(v) for k, v in zip(ks, vals)}

    def at(self, k):
        if k < 0:
            return (-math.inf, 0.0, -math.inf)
        if k >= self.n:
            return (0.0, -math.inf, self.logs([self.n])[self.n][2] if k == self.n else -math.inf)
        if k not in self.cache:
            self.cache.update(self.logs([k]))
        return self.cache[k]


def settle(tails, k, lp, upper, kmax):
    """Moves k until the definition holds; returns k and whether p sits on a jump."""
    def ok(k):
        if upper:  # ln S(k) <= lp < ln S(k - 1)
            return tails(k)[1] <= lp and (k == 0 or tails(k - 1)[1] > lp)
        return tails(k)[0] >= lp and (k == 0 or tails(k - 1)[0] < lp)
    def below(k):  # k lies below the answer
        return tails(k)[1] > lp if upper else tails(k)[0] < lp
    for _ in range(8):
        if ok(k):
            break
        k = max(0, min(k + 1 if below(k) else k - 1, kmax))
    else:  # far off: bisect on [0, kmax]
        lo, hi = -1, min(kmax, 2 ** 31)
        while hi - lo > 1:
            mid = (lo + hi) // 2
            lo, hi = (mid, hi) if below(mid) else (lo, mid)
        k = hi
        if not ok(k):
            raise RuntimeError("no settle")
    col = 1 if upper else 0
    near = min(abs(tails(k)[col] - lp), abs(tails(k - 1)[col] - lp) if k > 0 else math.inf)
    return k, int(near < JUMP * max(1.0, abs(lp)))


NS = [1, 2, 3, 5, 10, 20, 100, 1000, 100000, 1000000, 1000000000, 2147483647]
THETAS = [1e-300, 1e-17, 1e-12, 1e-6, 1e-3, 0.1, 0.3, 0.5, 0.7, 0.9, 0.999, 1 - 1e-9,
          1 - 1e-15]
PS = [1e-300, 1e-100, 1e-20, 1e-8, 1e-3, 0.05, 0.3, 0.5, 0.7, 0.95, 0.999, 1 - 1e-8, 1 - 1e-12]


def binomial_rows():
    cases = [(n, th, p, 1) for n in NS for th in THETAS for p in PS]
    cases += [(n, th, p, 0) for n in (3, 20, 1000, 100000) for th in (1e-6, 0.3, 0.999)
              for p in (1e-20, 0.05, 0.5, 0.95, 1 - 1e-8)]
    # On and beside the jumps: p set to a tail value (as R gives it) and moved by 1e-6.
    jumps = []
    for n, th, js in ((10, 0.3, (0, 3, 8)), (2, 0.5, (0, 1)), (1000, 0.001, (0, 2, 9)),
                      (100000, 0.5, (49000, 50000, 51500)), (5, 1 - 1e-9, (3, 4)),
                      (2147483647, 1e-12, (0, 1, 3))):
        for j in js:
            s = math.exp(BinomTails(n, th).at(j)[1])
            for p in (s, s * (1 + 1e-6), s * (1 - 1e-6)):
                if 0 < p < 1:
                    jumps.append((n, th, p, 1))
    cases += jumps
    proposed = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", qbinom(d[i,3], '
                       'd[i,1], d[i,2], lower.tail=d[i,4]==0)))', cases)
    rows = []
    cache = {}
    for (n, th, p, upper), (k,) in zip(cases, proposed):
        key = (n, th)
        if key not in cache:
            cache[key] = BinomTails(n, th)
    # One R call for the neighbourhoods of every proposal beyond the exact sums.
    wanted = sorted({(n, th, j) for (n, th, _, _), (k,) in zip(cases, proposed) if n > EXACT_N
                     for j in range(int(k) - 2, int(k) + 2) if 0 <= j < n})
    vals = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g,%.17g\\n", '
                   'pbinom(d[i,3], d[i,1], d[i,2], log.p=TRUE), pbinom(d[i,3], d[i,1], d[i,2], '
                   'lower.tail=FALSE, log.p=TRUE), dbinom(d[i,3], d[i,1], d[i,2], log=TRUE)))',
                   wanted)
    for (n, th, j), v in zip(wanted, vals):
        cache[(n, th)].cache[j] = tuple(v)
    for (n, th, p, upper), (k,) in zip(cases, proposed):
        tails = cache[(n, th)]
        try:
            k, jump = settle(tails.at, int(k), math.log(p), upper == 1, n)
        except RuntimeError:
            print("no settle", n, th, p, upper, k, file=sys.stderr)
            raise
        rows.append([n, th, p, "upper" if upper else "lower", k, jump,
                     "mpmath" if n <= EXACT_N else "R"])
    return rows


def real_roots(rows, family):
    """Root in (k - 1, k] of logit I(real k) = logit of the lower-tail target, through R."""
    todo = [(i, r) for i, r in enumerate(rows) if 0 < r[4] < (r[0] if family == 1 else 1e300)]
    prog = (R_READ + 'L <- function(x, n, th) { if (%d == 1) { a <- pbeta(th, x + 1, n - x, '
            'lower.tail=FALSE, log.p=TRUE); b <- pbeta(th, x + 1, n - x, log.p=TRUE) } else '
            '{ a <- pbeta(th, n, x + 1, log.p=TRUE); b <- pbeta(th, n, x + 1, lower.tail=FALSE, '
            'log.p=TRUE) }; a - b }; for (i in 1:nrow(d)) { n <- d[i,1]; th <- d[i,2]; p <- '
            'd[i,3]; k <- d[i,5]; t <- if (d[i,4] == 1) log1p(-p) - log(p) else log(p) - '
            'log1p(-p); f <- function(x) L(x, n, th) - t; r <- tryCatch(uniroot(f, c(k - 1, k), '
            'tol=max(k, 1) * 1e-14)$root, error=function(e) NaN); cat(sprintf("%%.17g\\n", r)) }'
            % family)
    vals = rscript(prog, [(r[0], r[1], r[2], 1 if r[3] == "upper" else 0, r[4]) for _, r in todo])
    roots = [math.nan] * len(rows)
    for (i, _), (v,) in zip(todo, vals):
        roots[i] = v
    return roots


def negbin_rows():
    rs = [1e-10, 0.01, 0.5, 1, 2.5, 10, 100, 10000]
    thetas = [1e-8, 1e-3, 0.1, 0.5, 0.9, 0.999, 1 - 1e-9]
    cases = [(r, th, p, 1) for r in rs for th in thetas for p in PS]
    for r, th, js in ((2.5, 0.3, (0, 4, 30)), (1, 0.5, (0, 1, 20)), (0.01, 0.9, (0, 1))):
        for j in js:
            s = rscript(R_READ + 'cat(sprintf("%.17g\\n", pnbinom(d[1,3], d[1,1], d[1,2], '
                        'lower.tail=FALSE)))', [(r, th, j)])[0][0]
            for p in (s, s * (1 + 1e-6), s * (1 - 1e-6)):
                cases.append((r, th, p, 1))
    proposed = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", qnbinom(d[i,3], '
                       'd[i,1], d[i,2], lower.tail=FALSE)))', cases)
    wanted = sorted({(r, th, j) for (r, th, _, _), (k,) in zip(cases, proposed) if k < 2e9
                     for j in range(int(k) - 2, int(k) + 2) if j >= 0})
    vals = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g\\n", pnbinom(d[i,3], '
                   'd[i,1], d[i,2], log.p=TRUE), pnbinom(d[i,3], d[i,1], d[i,2], '
                   'lower.tail=FALSE, log.p=TRUE)))', wanted)
    known = {key: tuple(v) for key, v in zip(wanted, vals)}
    rows = []
    for (r, th, p, _), (k,) in zip(cases, proposed):
        if not k < 2e9:  # beyond the beta kernel's shapes
            continue
        memo = {j: v for (rr, tt, j), v in known.items() if rr == r and tt == th}

        def tails(j, r=r, th=th, memo=memo):
            if j < 0:
                return (-math.inf, 0.0)
            if j not in memo:
                memo[j] = tuple(rscript(R_READ + 'cat(sprintf("%.17g,%.17g\\n", pnbinom(d[1,3], '
                                        'd[1,1], d[1,2], log.p=TRUE), pnbinom(d[1,3], d[1,1], '
                                        'd[1,2], lower.tail=FALSE, log.p=TRUE)))',
                                        [(r, th, j)])[0])
            return memo[j]
        k, jump = settle(tails, int(k), math.log(p), True, 1e300)
        rows.append([r, th, p, "upper", k, jump, "R"])
    return rows


def tail_rows():
    rows = []
    for n, th, ks in ((1, 0.3, (0,)), (10, 0.3, (0, 3, 9)), (20, 1e-6, (0, 1, 5, 19)),
                      (100, 0.999, (50, 98, 99)), (1000, 0.5, (0, 400, 500, 600, 999)),
                      (3000, 1e-12, (0, 1, 2)), (2147483647, 0.3, (0, 644245094, 644300000)),
                      (100000, 0.01, (800, 1000, 1300)), (1000000000, 1e-9, (0, 1, 10))):
        t = BinomTails(n, th).logs(list(ks))
        for k in ks:
            rows.append([n, th, k, *t[k], "mpmath" if n <= EXACT_N else "R"])
    return rows


def main():
    os.makedirs(OUT, exist_ok=True)
    b = binomial_rows()
    roots = real_roots(b, 1)
    write("binomial_quantiles.csv", ["n", "theta", "p", "tail", "k", "jump", "x_real", "source"],
          [r[:6] + [roots[i]] + r[6:] for i, r in enumerate(b)])
    nb = negbin_rows()
    roots = real_roots(nb, 2)
    write("negbin_quantiles.csv", ["r", "theta", "p", "tail", "k", "jump", "x_real", "source"],
          [r[:6] + [roots[i]] + r[6:] for i, r in enumerate(nb)])
    write("binomial_tails.csv", ["n", "theta", "k", "log_cdf", "log_sf", "log_pmf", "source"],
          tail_rows())


if __name__ == "__main__":
    main()
