#!/usr/bin/env python3
"""Golden values for the beta kernel at large shapes and for the families that stand on it,
written to numerics/core/testdata/ and numerics/discrete/testdata/.

Tails: for whole shapes the binomial sum of the smaller tail, I_x(a, b) = P(Bin(a + b - 1, x)
>= a), in mpmath at 60 digits, summed outward from the boundary until its terms fall below 1e-45
of the sum; otherwise the hypergeometric power series
    I_x(a, b) = x^a (1 - x)^b / (a B(a, b)) * sum_n (a + b)_n / (a + 1)_n x^n
of the smaller tail (or, where that converges too slowly, of the larger one at 80 digits). Log densities: the plain formula at 420 digits, which
carries the cancellation of shapes up to 1e300. Binomial and negative binomial quantiles: R's
qbinom and qnbinom propose k; the definition (ln P(X > k) <= ln p < ln P(X > k - 1)) is then
checked with the series tails (binomial: P(X > k) = I_theta(k + 1, n - k); negative binomial:
P(X > k) = I_(1 - theta)(k + 1, r), with R's pnbinom(log.p = TRUE) for r < 1, where the series
does not apply) and k moved until it holds. A row whose ln p lies within 1e-9 of the log tail at
k or k - 1 is a jump: either neighbour is an answer. BETA and F quantiles: Newton's method on
the series tails from R's qbeta. CI reads only the committed CSV files; this script needs Rscript
and python3-mpmath and runs for some minutes.

    /usr/bin/python3 tools/reference/beta_large_shape_tables.py [beta] [binomial] [negbin]
"""
import csv
import math
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
CORE = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")
DISCRETE = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")
JUMP = 1e-9


def g17(v):
    return "%.17g" % v if isinstance(v, float) else str(v)


def write(path, header, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


def rscript(program):
    return subprocess.run(["Rscript", "-e", program], capture_output=True, text=True,
                          check=True).stdout.split()


MAX_TERMS = 2000000


def series_lower(a, b, x):
    """ln I_x(a, b) by the power series, or None when it needs more than MAX_TERMS terms."""
    lb = mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b)
    pre = a * mp.log(x) + b * mp.log1p(-x) - mp.log(a) - lb
    t = mp.mpf(1)
    s = t
    n = 0
    eps = mp.mpf(10) ** -45
    while True:
        t = t * (a + b + n) / (a + 1 + n) * x
        s += t
        n += 1
        if t < s * eps:
            break
        if n > MAX_TERMS:
            return None
    return pre + mp.log(s)


def binomial_sum(n, j0, x, direction):
    """ln of the sum of C(n, j) x^j (1 - x)^(n - j) from j0 outward (direction +1: j >= j0,
    -1: j <= j0), the terms falling away from j0, until they are below 1e-45 of the sum."""
    lt = (mp.loggamma(n + 1) - mp.loggamma(j0 + 1) - mp.loggamma(n - j0 + 1) + j0 * mp.log(x) +
          (n - j0) * mp.log1p(-x))
    t = mp.mpf(1)
    s = t
    j = j0
    ratio = x / (1 - x)
    eps = mp.mpf(10) ** -45
    while 0 <= j + direction <= n:
        if direction > 0:
            t = t * (n - j) / (j + 1) * ratio
        else:
            t = t * j / (n - j + 1) / ratio
        j += direction
        s += t
        if t < s * eps:
            break
    return lt + mp.log(s)


def log_tails(a, b, x):
    """(ln I_x(a, b), ln(1 - I_x(a, b))). Whole shapes: the binomial sum of the smaller tail,
    I_x(a, b) = P(Bin(a + b - 1, x) >= a). Otherwise the power series (below)."""
    if float(a) == int(a) and float(b) == int(b) and a >= 1 and b >= 1:
        with mp.workdps(60):
            n = int(a) + int(b) - 1
            xm = mp.mpf(x)
            if xm <= mp.mpf(a) / (mp.mpf(a) + b):   # lower tail the smaller: j >= a
                lo = binomial_sum(n, int(a), xm, 1)
                return +lo, +mp.log1p(-mp.exp(lo))
            up = binomial_sum(n, int(a) - 1, xm, -1)
            return +mp.log1p(-mp.exp(up)), +up
    return log_tails_series(a, b, x)


def log_tails_series(a, b, x):
    """(ln I_x(a, b), ln(1 - I_x(a, b))). The series of the smaller tail first; where that
    converges too slowly (a shape far larger than the other, on its own side) the series of
    the larger tail, at 80 digits, whose complement keeps the smaller one while it exceeds
    1e-40."""
    with mp.workdps(80):
        a = mp.mpf(a)
        b = mp.mpf(b)
        x = mp.mpf(x)
        lower_first = x <= a / (a + b)
        # Within a few spreads of the centre both tails are large: start with the series in the
        # smaller shape's favour (the lower series needs about sqrt(s·a/b) terms there).
        sd = mp.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
        if abs(x - a / (a + b)) < 8 * sd:
            lower_first = a <= b
        for side in ((0, 1) if lower_first else (1, 0)):
            if side == 0:
                lo = series_lower(a, b, x)
                if lo is None:
                    continue
                up = mp.log1p(-mp.exp(lo))
            else:
                up = series_lower(b, a, 1 - x)
                if up is None:
                    continue
                lo = mp.log1p(-mp.exp(up))
            if min(lo, up) < -92:  # a complement that kept too few digits
                if (side == 0) != lower_first:
                    continue
            return +lo, +up
    raise RuntimeError("no series converges at %r %r %r" % (a, b, x))


def log_density(a, b, x):
    with mp.workdps(420):
        a = mp.mpf(a)
        b = mp.mpf(b)
        x = mp.mpf(x)
        lb = mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b)
        return (a - 1) * mp.log(x) + (b - 1) * mp.log1p(-x) - lb


# ---- beta tails at large shapes -------------------------------------------------------------

TAIL_SHAPES = [(1e3, 1e3), (1e4, 1e4), (2e5, 2e5), (850000.0, 850001.0), (1e6, 1e6), (1e7, 1e7),
               (1e8, 1e8), (3e9, 3e9), (1e5, 1e8), (1e6, 1e9), (1e8, 1e9), (1e9, 1e6),
               (300.0, 1e9), (2e4, 3e4), (5e5, 4.5e6)]
TAIL_Z = [-20.0, -5.0, -1.0, -0.1, 0.0, 0.1, 1.0, 5.0, 20.0]


def tail_row(args):
    a, b, z = args
    s = a + b
    x0 = a / s
    sd = math.sqrt(a * b / (s * s * (s + 1)))
    x = x0 + z * sd
    if not (0.0 < x < 1.0):
        return None
    lo, up = log_tails(a, b, x)
    ld = log_density(a, b, x)
    # ln T moves by x f(x)/T per relative change of x: the rounding of x alone moves it by
    # 1.1e-16 times that.
    cl = float(mp.exp(mp.log(x) + ld - lo))
    cu = float(mp.exp(mp.log(x) + ld - up))
    return [a, b, x, float(lo), float(up), max(1.0, cl / max(abs(float(lo)), 1e-300)),
            max(1.0, cu / max(abs(float(up)), 1e-300)), "mpmath"]


# ---- log densities at huge shapes -----------------------------------------------------------

DENSITY_SHAPES = [(1e5, 1e5), (1e8, 3e8), (1e12, 1e12), (1e15, 2e15), (1e20, 1e20),
                  (1e100, 3e100), (1e300, 1e300), (1e300, 1e299), (2.0, 1e300), (1e300, 0.5),
                  (3e9, 3e9)]
DENSITY_Z = [0.0, 0.5, -1.0, 3.0, -10.0, 40.0]


def density_rows():
    rows = []
    for a, b in DENSITY_SHAPES:
        s = a + b
        x0 = a / s
        sd = math.sqrt(a / s * (b / s) / (s + 1))
        xs = sorted(set([x0 + z * sd for z in DENSITY_Z] + [0.5, 1e-10, 0.999]))
        for x in xs:
            if not (0.0 < x < 1.0):
                continue
            v = float(log_density(a, b, x))
            if math.isfinite(v) and abs(v) < 1e305:
                rows.append([a, b, x, v, "mpmath"])
    rows.append([1e300, 1e300, 0.5, float(log_density(1e300, 1e300, 0.5)), "mpmath"])
    return rows


# ---- binomial and negative binomial quantiles ----------------------------------------------

def binom_log_sf(n, theta, k):
    """ln P(X > k) = ln I_theta(k + 1, n - k); 0 <= k < n."""
    lo, up = log_tails(k + 1, n - k, theta)
    return lo


def negbin_log_sf(r, theta, k):
    """ln P(X > k) = ln I_(1 - theta)(k + 1, r), for r >= 1 (series tails)."""
    lo, up = log_tails(k + 1, r, 1 - mp.mpf(theta))
    return lo


def settle(log_sf, k, lp, kmax):
    """Least k with ln P(X > k) <= lp, from k; and whether it is a jump."""
    def ok(j):
        return j >= kmax or log_sf(j) <= lp
    # Gallop from the proposal by doubling steps until the definition flips, then bisect.
    step = 1
    if ok(k):
        hi = k
        lo = hi - step
        while lo >= 0 and ok(lo):
            hi = lo
            step *= 2
            lo = hi - step
        lo = max(lo, -1)
    else:
        lo = k
        hi = lo + step
        while not ok(hi):
            lo = hi
            step *= 2
            hi = min(lo + step, kmax)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if ok(mid):
            hi = mid
        else:
            lo = mid
    k = hi
    jump = 0
    for j in (k, k - 1):
        if 0 <= j < kmax and near_jump(log_sf(j), lp):
            jump = 1
    return k, jump


def near_jump(ls, lp):
    """Whether the log tail ls lies within JUMP (relatively) of lp; above p = 1/2 the two are
    compared through ln(1 - S) and ln(1 - p), which keep the digits that ln S near 0 does not."""
    if lp < math.log(0.5):
        return abs(float(ls) - lp) < JUMP * max(1.0, abs(lp))
    with mp.workdps(60):
        lc = mp.log(-mp.expm1(ls))
        lq = mp.log1p(-mp.exp(mp.mpf(lp)))
        return abs(float(lc - lq)) < JUMP * max(1.0, abs(float(lq)))


BIN_N = [1000000, 1700000, 4000000, 100000000, 1000000000, 2147483647]
BIN_THETA = [1e-9, 1e-3, 0.1, 0.5, 0.9, 0.999999999]
BIN_P = [1e-300, 1e-12, 0.05, 0.5, 0.9196, 1 - 1e-12]


def binom_row(args):
    n, theta, p, k0 = args
    lp = math.log(p)
    memo = {}

    def log_sf(j):
        if j not in memo:
            memo[j] = binom_log_sf(n, theta, j)
        return memo[j]
    k, jump = settle(log_sf, int(k0), lp, n)
    return [float(n), theta, p, k, jump, "mpmath"]


# On and beside a jump: p = S(k) itself (either neighbour), and S(k) ± 1e-7·min(S(k), 1 - S(k))
# (k and k + 1), for k near the centre and in either tail.
JUMP_CASES = [(n, th, z) for n in (1700000, 1000000000, 2147483647) for th in (0.1, 0.5)
              for z in (-6.0, 0.0, 6.0)] + [(1000000000, 0.999999999, 0.0),
                                             (2147483647, 1e-9, 0.0)]


def binom_jump_rows(args):
    n, theta, z = args
    mean = n * theta
    k = int(max(0, min(n - 1, round(mean + z * math.sqrt(mean * (1 - theta))))))
    with mp.workdps(60):
        s = mp.exp(binom_log_sf(n, theta, k))
        # Beside the jump by 1e-7 of the smaller of S(k) and 1 - S(k).
        d = mp.mpf(1e-7) * min(s, 1 - s)
        return [[float(n), theta, float(s), k, 1, "mpmath"],
                [float(n), theta, float(s + d), k, 0, "mpmath"],
                [float(n), theta, float(s - d), k + 1, 0, "mpmath"]]


NB_R = [1.0, 1e3, 1e6, 1e9]
NB_THETA = [1e-6, 0.1, 0.5, 0.9]
NB_P = [1e-300, 1e-12, 2.9871155160135593e-07, 0.05, 0.5, 1 - 1e-12]


def negbin_row(args):
    r, theta, p, k0 = args
    lp = math.log(p)
    memo = {}

    def log_sf(j):
        if j not in memo:
            memo[j] = negbin_log_sf(r, theta, j)
        return memo[j]
    k, jump = settle(log_sf, int(k0), lp, float("inf"))
    return [r, theta, p, float(k), jump, "mpmath"]


def r_quantiles(kind, cases):
    prog = "options(digits=17); d <- c(%s); m <- matrix(d, ncol=3, byrow=TRUE); " % ",".join(
        "%r,%r,%r" % c for c in cases)
    if kind == "binom":
        prog += "cat(qbinom(m[,3], m[,1], m[,2], lower.tail=FALSE), sep='\\n')"
    else:
        prog += "cat(qnbinom(m[,3], m[,1], m[,2], lower.tail=FALSE), sep='\\n')"
    return [float(v) for v in rscript(prog)]


def tiny_size_negbin_rows():
    """r < 1: R's qnbinom settled with R's own log tails (pnbinom, TOMS 708)."""
    cases = [(r, th, p) for r in (1e-6, 1e-3, 0.5) for th in (1e-6, 0.1, 0.5)
             for p in (1e-12, 1e-6, 0.05, 0.5)]
    prog = "options(digits=17); d <- c(%s); m <- matrix(d, ncol=3, byrow=TRUE); " % ",".join(
        "%r,%r,%r" % c for c in cases)
    prog += ("for (i in 1:nrow(m)) { r <- m[i,1]; th <- m[i,2]; p <- m[i,3]; lp <- log(p); "
             "k <- qnbinom(p, r, th, lower.tail=FALSE); "
             "f <- function(j) pnbinom(j, r, th, lower.tail=FALSE, log.p=TRUE); "
             "while (f(k) > lp) k <- k + 1; while (k > 0 && f(k - 1) <= lp) k <- k - 1; "
             "jump <- as.integer(abs(f(k) - lp) < 1e-9 * max(1, abs(lp)) || "
             "(k > 0 && abs(f(k - 1) - lp) < 1e-9 * max(1, abs(lp)))); "
             "cat(r, th, p, k, jump, '\\n') }")
    out = rscript(prog)
    rows = []
    for i in range(0, len(out), 5):
        r, th, p, k, jump = out[i:i + 5]
        rows.append([float(r), float(th), float(p), float(k), int(float(jump)), "R"])
    return rows


# ---- BETA and F quantiles --------------------------------------------------------------------

BETA_Q = [(3e9, 3e9, 0.3), (1e6, 1e6, 0.5), (1e6, 1e6, 1e-12), (1e8, 1e9, 0.05), (1e9, 1e6, 0.95),
          (2e5, 3e5, 1e-100), (5e5, 5e5, 0.999999), (1e7, 1e4, 0.5), (1e4, 1e7, 1e-200)]


def beta_upper_quantile(a, b, p):
    x = float(rscript("options(digits=17); cat(qbeta(%r, %r, %r, lower.tail=FALSE))" % (p, a, b))[0])
    x = mp.mpf(x)
    with mp.workdps(40):
        lp = mp.log(mp.mpf(p))
        for _ in range(8):
            lo, up = log_tails(a, b, x)
            ld = log_density(a, b, x)
            step = (up - lp) * mp.exp(up - ld)  # d ln S/dx = -f/S
            x = x + step
            if abs(step) < mp.mpf(10) ** -30 * x:
                break
    return x


def beta_quantile_rows():
    rows = []
    for a, b, p in BETA_Q:
        x = beta_upper_quantile(a, b, p)
        rows.append([a, b, p, float(x), float(1 - x), "mpmath"])
    return rows


F_Q = [(1e6, 1e6, 0.5), (2e6, 2e6, 0.5), (1e6, 1e6, 1e-10), (2e5, 1e9, 0.05), (1e9, 1e9, 0.5),
       (4e6, 1e6, 0.9)]


def f_quantile_rows():
    rows = []
    for d1, d2, p in F_Q:
        x = beta_upper_quantile(d1 / 2, d2 / 2, p)
        rows.append([d1, d2, p, float((mp.mpf(d2) / d1) * x / (1 - x)), "mpmath"])
    return rows


def main():
    parts = set(sys.argv[1:]) or {"beta", "binomial", "negbin"}
    with ProcessPoolExecutor(max_workers=3) as pool:
        if "beta" in parts:
            beta_part(pool)
        if "binomial" in parts:
            binomial_part(pool)
        if "negbin" in parts:
            negbin_part(pool)


def beta_part(pool):
    tails = [r for r in pool.map(tail_row, [(a, b, z) for a, b in TAIL_SHAPES
                                             for z in TAIL_Z]) if r is not None]
    write(os.path.join(CORE, "beta_tails_large_shape.csv"),
          ["a", "b", "x", "log_lower", "log_upper", "cond_lower", "cond_upper", "source"],
          tails)
    write(os.path.join(CORE, "beta_log_density_huge_shape.csv"),
          ["a", "b", "x", "log_density", "source"], density_rows())
    write(os.path.join(CORE, "beta_quantiles_large_shape.csv"),
          ["a", "b", "p", "x", "one_minus_x", "source"], beta_quantile_rows())
    write(os.path.join(CORE, "fdist_quantiles_large_df.csv"),
          ["df1", "df2", "p", "x", "source"], f_quantile_rows())


def binomial_part(pool):
    cases = [(n, th, p) for n in BIN_N for th in BIN_THETA for p in BIN_P]
    cases.append((1000000000, 0.999999999, 0.9196))
    ks = r_quantiles("binom", cases)
    rows = list(pool.map(binom_row, [c + (k,) for c, k in zip(cases, ks)]))
    rows += [r for group in pool.map(binom_jump_rows, JUMP_CASES) for r in group]
    write(os.path.join(DISCRETE, "binomial_quantiles_large_n.csv"),
          ["n", "theta", "p", "k", "jump", "source"], rows)


def negbin_part(pool):
    cases = [(r, th, p) for r in NB_R for th in NB_THETA for p in NB_P]
    ks = r_quantiles("nbinom", cases)
    rows = list(pool.map(negbin_row, [c + (k,) for c, k in zip(cases, ks)]))
    rows += tiny_size_negbin_rows()
    write(os.path.join(DISCRETE, "negbin_quantiles_wide_size.csv"),
          ["r", "theta", "p", "k", "jump", "source"], rows)


if __name__ == "__main__":
    main()
