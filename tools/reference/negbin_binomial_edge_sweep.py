#!/usr/bin/python3
"""Differential sweep of NEGBINOMIAL (real sizes from 1.1e-11 to 1e15) and BINOMIAL (to
2^31 - 1 trials) at success probabilities from 5e-324 to 1 - 2^-53 and p from 5e-324 to
1 - 2^-53: SQUANTILE and LOGPMF through build/release/bin/xmdcall -s against R (pnbinom and
pbinom at the answer and one count below it, dnbinom and dbinom), with every disagreement
decided at 60 digits by mpmath: log masses from log Gamma, tails from quadrature of the beta
density that gives them (P(X > k) = P(B > theta), B ~ Beta(r, k + 1), for the negative
binomial; P(Beta(k + 1, n - k) < theta) for the binomial). R's far tails at huge sizes and
its masses at theta near 1 are not to be trusted: only the mpmath verdict counts. A quantile
refused is a fault only where the answer lies below 2^53 (the count the search may reach).
Prints each fault, then the counts.

    /usr/bin/python3 tools/reference/negbin_binomial_edge_sweep.py            # the grid
    /usr/bin/python3 tools/reference/negbin_binomial_edge_sweep.py SEED CALLS  # random calls
"""
import math
import os
import random
import re
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 60
XMD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "release",
                   "bin", "xmdcall")
THETAS = [5e-324, 1e-300, 1e-100, 1e-16, 1e-8, 0.01, 0.3, 0.5, 0.99, 1 - 1e-8, 1 - 1e-12,
          1 - 1e-16, 1 - 2**-53, 1.0]
SIZES = [1.1e-11, 1e-8, 1e-3, 0.3, 1.0, 2.5, 17.0, 1e3, 1e6 + 0.5, 1e9, 2147483646.5, 1e12,
         1e15, 1e15 + 0.5]
TRIALS = [1, 2, 3, 10, 1000, 10**6, 2**31 - 2, 2**31 - 1]
PS = [5e-324, 1e-300, 1e-100, 1e-16, 1e-6, 0.3, 0.5, 0.999999, 1 - 1e-12, 1 - 1e-16, 1 - 2**-53]


def log_beta_small_tail(x, a, b):
    """(ln of the smaller tail of Beta(a, b) at x, True when that is the upper tail)."""
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    lB = mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b)
    g = lambda t: (a - 1) * mp.log(t) + (b - 1) * mp.log1p(-t) - lB
    dg = lambda t: (a - 1) / t - (b - 1) / (1 - t)
    s = mp.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
    peak = (a - 1) / (a + b - 2) if a > 1 and b > 1 else None
    if peak is not None and abs(x - peak) < 3 * s:
        # Both tails by pieces of a standard deviation from 60 of them out.
        C = g(peak)
        f = lambda t: mp.exp(g(t) - C)
        lo, hi = max(mp.mpf(0), peak - 60 * s), min(mp.mpf(1), peak + 60 * s)
        part = lambda u, v: mp.quad(f, [u + (v - u) * i / 200 for i in range(201)]) if v > u else 0
        low, up = part(lo, x), part(x, hi)
        return (C + mp.log(up), True) if up < low else (C + mp.log(low), False)
    upper = (peak is not None and x > peak) or (peak is None and dg(x) < 0)
    direction = 1 if upper else -1
    C = g(x)
    f = lambda t: mp.exp(g(t) - C)
    h = min(s, 1 / abs(dg(x))) if dg(x) != 0 else s
    total, u = mp.mpf(0), x
    for _ in range(4000):
        v = u + direction * h
        if v <= 0 or v >= 1:
            v = mp.mpf(0) if direction < 0 else mp.mpf(1)
        piece = mp.quad(f, sorted([u, v]))
        total += piece
        if v in (0, 1) or piece < mp.mpf(10) ** -70 * total:
            break
        u, h = v, h * 1.5
    return C + mp.log(total), upper


def log_sf(family, k, theta, n):
    """ln P(X > k)."""
    if family == "BINOMIAL":
        if k >= n:
            return -mp.inf
        v, upper = log_beta_small_tail(theta, k + 1, n - k)
        return mp.log1p(-mp.exp(v)) if upper else v
    v, upper = log_beta_small_tail(theta, n, k + 1)
    return v if upper else mp.log1p(-mp.exp(v))


def log_mass(family, k, theta, n):
    k, th, n = mp.mpf(k), mp.mpf(theta), mp.mpf(n)
    lg = mp.loggamma
    if th == 1:
        return mp.mpf(0) if k == (n if family == "BINOMIAL" else 0) else -mp.inf
    if family == "BINOMIAL":
        return lg(n + 1) - lg(k + 1) - lg(n - k + 1) + k * mp.log(th) + (n - k) * mp.log1p(-th)
    return lg(k + n) - lg(n) - lg(k + 1) + n * mp.log(th) + k * mp.log1p(-th)


def grid():
    for th in THETAS:
        for n in SIZES:
            for p in PS:
                yield "q", "NEGBINOMIAL", p, th, n
            m = n * (1 - th) / th if th > 0 else math.inf
            pts = {0, 1, 2, 10, 1000, 2147483645}
            if m < 2e9:
                pts |= {int(m), int(m) + 1, int(2 * m), int(m / 2)}
            for x in sorted(pts):
                yield "l", "NEGBINOMIAL", x, th, n
        for n in TRIALS:
            for p in PS:
                yield "q", "BINOMIAL", p, th, n
            for x in sorted({0, 1, 2, int(n * th), int(n * th) + 1, n - 2, n - 1, n}):
                if 0 <= x <= n:
                    yield "l", "BINOMIAL", x, th, n


def random_calls(seed, count):
    rnd = random.Random(seed)
    lu = lambda a, b: 10 ** rnd.uniform(math.log10(a), math.log10(b))
    for _ in range(count):
        th = lu(1e-12, 0.5) if rnd.random() < 0.5 else 1 - lu(1e-15, 0.5)
        c = rnd.random()
        p = (rnd.uniform(1e-6, 1 - 1e-6) if c < 0.4 else lu(1e-300, 1e-6) if c < 0.8
             else 1 - lu(1e-16, 1e-6))
        yield "q", "NEGBINOMIAL", p, th, lu(1.1e-11, 1e15)
        yield "q", "BINOMIAL", p, th, int(lu(1, 2147483647))


def main():
    cases = list(random_calls(int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) > 2 else grid())
    text = lambda c: ('%s("%s", %r, %r, %r)' % ("SQUANTILE" if c[0] == "q" else "LOGPMF", c[1],
                                                 c[2], c[3], c[4]))
    out = subprocess.run([XMD, "-s"], input="".join(text(c) + "\n" for c in cases),
                         capture_output=True, text=True).stdout.splitlines()
    assert len(out) == len(cases)
    r_calls = []
    for c, line in zip(cases, out):
        value, status, _ = line.split("\t")
        kind, fam, a, th, n = c
        if kind == "l":
            r_calls.append(("dbinom(%d, size=%r, prob=%r, log=TRUE)" if fam == "BINOMIAL" else
                            "dnbinom(%d, size=%r, prob=%r, log=TRUE)") % (a, n, th))
            continue
        tail = ("pbinom(%r, size=%r, prob=%r, lower.tail=FALSE, log.p=TRUE)" if fam == "BINOMIAL"
                else "pnbinom(%r, size=%r, prob=%r, lower.tail=FALSE, log.p=TRUE)")
        k = float(value) if status == "0" and value not in ".-" else math.nan
        r_calls += ["Inf" if not k > 0 else tail % (k - 1, n, th), tail % (k, n, th)]
    script = ("options(warn=-1)\nv <- c(" + ",\n".join("tryCatch(%s, error=function(e) NaN)" % r
                                                       for r in r_calls)
              + ")\nwrite(formatC(v, digits=17, format='g'), stdout(), ncolumns=1)\n")
    r = [float(v) for v in subprocess.run(["Rscript", "-"], input=script, capture_output=True,
                                          text=True).stdout.split()]
    i, faults, decided = 0, 0, 0
    for c, line in zip(cases, out):
        value, status, _ = line.split("\t")
        kind, fam, a, th, n = c
        answered = status == "0" and value not in ".-"
        if kind == "l":
            want = r[i]
            i += 1
            if answered and (abs(float(value) - want) <= 1e-13 * max(1, abs(want))
                             or want == float(value)):
                continue
            if not answered and fam == "NEGBINOMIAL" and 1 + a + n > 2147483647:
                continue  # beyond the count the mass is defined for
            decided += 1
            exact = log_mass(fam, a, th, n)
            if answered and exact < -1e300 and float(value) <= -1e300:
                continue  # no mass (LOG_ZERO)
            if not answered or abs(float(value) - exact) > 1e-13 * max(1, abs(exact)):
                print("FAULT", text(c), line, "exact", mp.nstr(exact, 17))
                faults += 1
            continue
        below, at = r[i], r[i + 1]
        i += 2
        lp = math.log(a) if a > 0 else -745.2
        if answered and at <= lp + 1e-10 and below > lp - 1e-10:
            continue
        decided += 1
        lp = mp.log(a)
        if not answered:
            if fam == "NEGBINOMIAL" and log_sf(fam, 2.0**53, th, n) > lp:
                continue  # the answer lies beyond 2^53
            print("FAULT", text(c), line)
            faults += 1
            continue
        k = float(value)
        t_below = log_sf(fam, k - 1, th, n) if k > 0 else mp.inf
        t_at = log_sf(fam, k, th, n)
        if not (t_at <= lp + 1e-12 and t_below > lp - 1e-12):
            print("FAULT", text(c), line, "ln P(X > k - 1), ln P(X > k), ln p:",
                  mp.nstr(t_below, 12), mp.nstr(t_at, 12), mp.nstr(lp, 12))
            faults += 1
    print("calls", len(cases), "decided by mpmath", decided, "faults", faults)


if __name__ == "__main__":
    main()
