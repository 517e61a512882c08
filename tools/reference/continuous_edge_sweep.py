#!/usr/bin/python3
"""Differential sweep at edge parameters of the LAPLACE, LOGISTIC, LOGNORMAL, UNIFORM, WALD,
NORMALMIX and noncentral T densities (LOGPDF, PDF) and upper-tail quantiles (SQUANTILE):
probabilities 1e-300, 1e-17, 1/2 give or take a few units in the last place up to 1e-4, the
last double below the upper bound and 1 - 1e-16 (refused); locations and scales from the
subnormals to 1e308; mixtures of many components, of weights that underflow or overflow, of
components 1e300 apart or nearly alike (the host passes at most 66 arguments: 21 components);
noncentral t densities with delta up to 1e6 and df from 1e-3 to 1e15, far in either tail and
about 0; central t quantiles about the median (tq).

Every call goes through build/release/bin/xmdcall -s, one at a time, timed (wall clock through
the pipe: a call reported above 1 ms is timed again with --repeat before it counts). Oracles:
mpmath at 50 digits or more (the closed forms; the mixture's tails as sums of the normal tails;
the noncentral t density by Kummer's form at 30 to 400 digits, or where its terms cancel
beyond that the integral over the gamma variable in its logarithm, and from df 100 the
integral over the scaled chi variable, each at two precisions; the central t quantile from
the regularized incomplete beta). Prints, per family, the calls compared, the worst error against its
allowance, and every wrong value, failure where the oracle has a finite answer, value where it
has none, and slow call. Run by hand:
    [BASE=DIR] /usr/bin/python3 tools/reference/continuous_edge_sweep.py [closed] [wald] [mix] [t] [tq]
with BASE the folder of modules built before a change (the calls that move are counted).
"""
import math
import os
import pickle
import subprocess
import sys
import time

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

HERE = os.path.dirname(os.path.abspath(__file__))
XMDCALL = os.path.join(HERE, "..", "..", "build", "release", "bin", "xmdcall")
mp.mp.dps = 50
LEAST = mp.mpf(2) ** -1074
DBL_MAX = mp.mpf("1.7976931348623157e308")
LIST = int(os.environ.get("LIST", "4"))


class Evaluator:
    def __init__(self, modules=None):
        extra = ["--modules", modules] if modules else []
        self.proc = subprocess.Popen([XMDCALL, "-s"] + extra, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)

    SENTINEL = 'LOGPDF("CAUCHY", 0.7131, 0.2718, 1.618)'  # a value no swept call gives
    SENTINEL_LINE = "-1.6976731671458249\t0\t-"

    def __call__(self, call):
        t0 = time.perf_counter()
        # A call the evaluator refuses (stderr only) leaves no line: the sentinel after it
        # keeps the two in step.
        self.proc.stdin.write(call + "\n" + self.SENTINEL + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        dt = time.perf_counter() - t0
        if line.rstrip("\n") == self.SENTINEL_LINE:
            return None, -1, dt
        if self.proc.stdout.readline().rstrip("\n") != self.SENTINEL_LINE:
            raise RuntimeError("evaluator out of step after " + call)
        value, status, _flags = line.rstrip("\n").split("\t")
        v = None if value in (".", "-") else float(value)
        return v, int(status), dt


def cpu_time(call, n=200):
    """Seconds per call, from n repeats at one call site."""
    t0 = time.perf_counter()
    subprocess.run([XMDCALL, "--repeat", str(n), call], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    t1 = time.perf_counter()
    subprocess.run([XMDCALL, "--repeat", "1", call], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return max(0.0, (t1 - t0 - (time.perf_counter() - t1)) / (n - 1))


def lit(v):
    return repr(float(v)) if not isinstance(v, str) else v


def call_text(fn, kw, args):
    return '%s("%s", %s)' % (fn, kw, ", ".join(lit(a) for a in args))


class Sweep:
    """Cases: (function, keyword, args, want, tol); want None: no finite answer (a failure,
    or for PDF 0, is right); tol relative to max(|want|, floor)."""

    def __init__(self, name):
        self.name = name
        self.cases = []

    def add(self, fn, kw, args, want, tol=4e-16, floor=0.0):
        self.cases.append((fn, kw, list(args), want, tol, floor))

    def add_density(self, kw, args, log_want, tol):
        """LOGPDF to tol of max(1, |ln f|), and PDF as its entry forms it: e^(ln f) to the
        rounding that carries, 0 below e^-708.3964185, and past e^709.78 the overflow the
        entry raises (not compared)."""
        if log_want is None or abs(log_want) > DBL_MAX:
            self.add("LOGPDF", kw, args, None)
            self.add("PDF", kw, args, mp.mpf(0))
            return
        self.add("LOGPDF", kw, args, log_want, tol, 1.0)
        if log_want < -708.3964185:
            self.add("PDF", kw, args, mp.mpf(0), 0.0)
        elif log_want < 709.78:
            self.add("PDF", kw, args, mp.exp(log_want), (tol + 2.3e-16) * float(max(abs(log_want), 1)) + 4e-16)

    def run(self, ev, base=None):
        """base: the modules before a change; each call that moves is counted, closer to the
        oracle or farther."""
        worst, bad, slow, n = 0.0, [], [], 0
        moved = {"closer": 0, "farther": 0, "gained": 0, "lost": 0, "other": 0}
        farther = []
        for fn, kw, args, want, tol, floor in self.cases:
            call = call_text(fn, kw, args)
            v, status, dt = ev(call)
            n += 1
            if base is not None:
                bv, bstatus, _ = base(call)
                if (bv, bstatus) != (v, status) and not (bv is not None and v is not None and
                                                         math.isnan(bv) and math.isnan(v)):
                    fin = want is not None and abs(want) <= DBL_MAX
                    if bstatus != 0 and status == 0:
                        moved["gained"] += 1
                    elif bstatus == 0 and status != 0:
                        moved["lost"] += 1
                    elif fin and v is not None and bv is not None:
                        e0, e1 = abs(mp.mpf(bv) - want), abs(mp.mpf(v) - want)
                        moved["closer" if e1 < e0 else "farther"] += 1
                        if e1 >= e0:
                            farther.append((call, bv, v, float(want)))
                    else:
                        moved["other"] += 1
            if dt > 1e-3:
                t = cpu_time(call)
                if t > 1e-3:
                    slow.append((t, call))
            fin = want is not None and abs(want) <= DBL_MAX
            if fn == "PDF" and want is not None and abs(want) < LEAST / 2:
                fin, want = True, mp.mpf(0)
            if not fin:
                if status == 0 and not (fn == "PDF" and v == 0.0):
                    bad.append(("value where none", call, v, want))
                continue
            if status != 0 or v is None:
                bad.append(("failure", call, status, float(want)))
                continue
            scale = max(abs(want), mp.mpf(floor))
            if fn != "LOGPDF" and abs(want) < mp.mpf(2) ** -1022:
                scale = max(scale, LEAST / max(tol, 1e-16))  # one subnormal spacing
            err = float(abs(mp.mpf(v) - want) / scale) if scale > 0 else float(abs(v))
            worst = max(worst, err / tol if tol > 0 else 0.0)
            if err > tol or (tol == 0 and v != float(want)):
                bad.append(("off %.2g (allowed %.2g)" % (err, tol), call, v, float(want)))
        print("== %s: %d calls, worst error %.3g of its allowance, %d faults" % (self.name, n, worst, len(bad)))
        by = {}
        for b in bad:
            key = (b[1].split("(")[0], b[1].split('"')[1], b[0].split(" ")[0])
            by.setdefault(key, []).append(b)
        for key, bs in sorted(by.items()):
            print("  %s %s %s: %d" % (key + (len(bs),)))
            for b in bs[:LIST]:
                print("     ", *b)
        if base is not None:
            print("   moved against the modules before:", moved)
            for f in farther[:LIST]:
                print("      farther", *f)
        for t, c in sorted(slow, reverse=True):
            print("   slow %.2f ms" % (t * 1e3), c)
        return bad, slow


def exact(v):
    return mp.mpf(float(v))


# ------------------------------------------------------------------ closed forms

HALF = 0.5
NEAR_HALF = [0.5, 0.5 + 2 ** -53, 0.5 - 2 ** -54, 0.5 + 1e-16, 0.5 - 1e-16, 0.5 + 1e-13,
             0.5 - 1e-13, 0.5 + 1e-10, 0.5 - 1e-10, 0.5 + 1e-7, 0.5 - 1e-7, 0.5 + 1e-4,
             0.5 - 1e-4, 0.5 + 0.01, 0.5 - 0.01, 0.515625, 0.52, 0.484375]
PROBS = [1e-300, 1e-17, 1e-10, 0.05, 0.3, 0.7, 0.9, 0.99, 0.999999999999 - 2 ** -53 * 0.99,
         0.9999999999989999] + NEAR_HALF
REFUSED_P = [1 - 1e-16, 0.999999999999, 0.0]


def z_lower(p):
    """Phi^-1(p) at the working precision, by Newton from the erfinv value."""
    P = exact(p)
    if P == mp.mpf(0.5):
        return mp.mpf(0)
    z = -mp.sqrt(-2 * mp.log(P)) if P < 0.5 else mp.sqrt(-2 * mp.log(1 - P))
    for _ in range(200):
        F = mp.ncdf(z) if z < 0 else 1 - mp.ncdf(-z)
        step = (F - P) / mp.npdf(z) if z < 0 else -((mp.ncdf(-z)) - (1 - P)) / mp.npdf(z)
        z -= step
        if abs(step) < mp.mpf(10) ** (-mp.mp.dps + 5) * max(1, abs(z)):
            break
    return z


def closed_forms():
    sw = Sweep("closed-form quantiles and densities")
    locs = [0.0, 1.0, -3.0, 1e11, -1e11, 1e-300, 5e-324, 2.5]
    scales = [1.0000001e-11, 1e-5, 1.0, 7.25, 1e5, 1e300, 1.7e308]
    for p in PROBS:
        P = exact(p)
        lq = mp.log(P / (1 - P))
        z = z_lower(p)
        for loc in locs + [1e300, -1e300, 1.7e308]:
            for s in scales:
                L, S = exact(loc), exact(s)
                # LAPLACE: location unbounded in the quantile
                v = L + S * mp.log(2 * (1 - P)) if P > 0.5 else L - S * mp.log(2 * P)
                cond = (abs(L) + abs(S * (mp.log(2 * (1 - P)) if P > 0.5 else mp.log(2 * P)))) / max(abs(v), LEAST)
                sw.add("SQUANTILE", "LAPLACE", [p, loc, s], v if abs(v) <= DBL_MAX else None,
                       4e-16 * float(min(cond, mp.mpf(1e300))))
                if abs(loc) > 1e11:
                    continue
                v = L - S * lq
                cond = (abs(L) + abs(S * lq)) / max(abs(v), LEAST)
                sw.add("SQUANTILE", "LOGISTIC", [p, loc, s], v if abs(v) <= DBL_MAX else None,
                       4e-16 * float(min(cond, mp.mpf(1e300))))
                if s <= 10:
                    lv = L - S * z
                    v = mp.exp(lv)
                    # the result carries the rounding of its log: |lv| (loc and s z) eps
                    tol = 4e-16 * float(abs(L) + abs(S * z) + 1)
                    sw.add("SQUANTILE", "LOGNORMAL", [p, loc, s],
                           v if lv < mp.log(DBL_MAX) and v >= LEAST / 2 else None, tol)
        for a, b in [(0.0, 1.0), (-1.0, 1.0), (-1e308, 1e308), (-1.7976931348623157e308, 1.7976931348623157e308),
                     (1e-300, 2e-300), (5e-324, 1.5e-323), (1.0, 1.0 + 1e-10), (-3.0, -2.0),
                     (-1e300, 0.0), (0.0, 1e-310)]:
            A, B = exact(a), exact(b)
            v = A * P + B * (1 - P)
            cond = (abs(A * P) + abs(B * (1 - P))) / max(abs(v), LEAST)
            sw.add("SQUANTILE", "UNIFORM", [p, a, b], v, 4e-16 * float(cond))
    for p in REFUSED_P:
        for kw in ["LAPLACE", "LOGISTIC", "LOGNORMAL", "UNIFORM"]:
            sw.add("SQUANTILE", kw, [p], None)
    # densities
    for loc in [0.0, 1.0, -3.0, 1e11, -1e11, 1e-300]:
        for s in [1.0000001e-11, 1e-5, 1.0, 1e5, 1e300, 1.7e308]:
            L, S = exact(loc), exact(s)
            for zz in [0.0, 1e-300, -1e-300, 1e-10, -1e-10, 1.0, -1.0, 30.0, -30.0, 800.0,
                       1e5, -1e5, 1e300, -1e300]:
                x = float(L + S * zz)
                if not math.isfinite(x):
                    continue
                X = exact(x)
                Z = (X - L) / S
                v = -abs(Z) - mp.log(2) - mp.log(S)
                # the rounding of x - location, carried by 1/scale
                tol = 4e-16 * float((abs(X) + abs(L)) / S / max(abs(v), 1) + 1)
                sw.add_density("LAPLACE", [x, loc, s], v, tol)
                v = -abs(Z) - 2 * mp.log1p(mp.exp(-abs(Z))) - mp.log(S)
                sw.add_density("LOGISTIC", [x, loc, s], v, tol)
    for loc in [0.0, -700.0, 700.0, 1e11, -5.0]:
        for s in [1.0000001e-11, 1e-3, 1.0, 50.0, 1e300]:
            for x in [5e-324, 1e-310, 1e-300, 1e-17, 1.1102230246251565e-16, 0.5, 1.0, 2.0, 1e10,
                      1e300, 1.7e308, math.exp(-5.0) * (1 + 1e-12)]:
                X, L, S = exact(x), exact(loc), exact(s)
                l = mp.log(X)
                g = (l - L) / S
                v = -g * g / 2 - mp.log(mp.sqrt(2 * mp.pi)) - l - mp.log(S)
                # the rounding of ln x and of the location, carried by g/scale
                tol = 4e-16 * float((abs(g) * (abs(l) + abs(L)) / S + abs(l) + abs(mp.log(S))) / max(abs(v), 1) + 1)
                sw.add_density("LOGNORMAL", [x, loc, s], v, tol)
    for a, b in [(0.0, 1.0), (-1e308, 1e308), (-1.7976931348623157e308, 1.7976931348623157e308),
                 (1e-300, 2e-300), (0.0, 5e-324), (5e-324, 1.5e-323), (1.0, 1.0 + 1e-10),
                 (-1e300, 1e300), (-2.0, -1.0), (0.0, 1e308)]:
        A, B = exact(a), exact(b)
        for x in [a, b, float((A + B) / 2), float(max(A - abs(A) * mp.mpf(2) ** -52 - LEAST, -DBL_MAX))]:
            v = -mp.log(B - A) if A <= exact(x) <= B else None
            if v is None:
                sw.add("LOGPDF", "UNIFORM", [x, a, b], mp.mpf(-1.3407807929942596e154), 0.0)
                continue
            sw.add_density("UNIFORM", [x, a, b], v, 4e-16)
    for a, b in [(-1.0, -1.0), (2.0, 2.0), (-1.0, -1.000000000001), (1.0, 0.5)]:
        sw.add("LOGPDF", "UNIFORM", [0.0, a, b], None)
        sw.add("SQUANTILE", "UNIFORM", [0.3, a, b], None)
    return sw


# ------------------------------------------------------------------ WALD

def ig_log_tails(x, lam, mu):
    """(ln F, ln S) of the inverse Gaussian of mean mu and shape lam at x, at the digits the
    difference in S needs."""
    X, Lm, M = exact(x), exact(lam), exact(mu)
    r = mp.sqrt(Lm / X)
    a = r * (X / M - 1)
    b = -r * (X / M + 1)
    e = 2 * Lm / M
    F = mp.ncdf(a) + mp.exp(e + mp.log(mp.ncdf(b)))
    S = mp.ncdf(-a) - mp.exp(e + mp.log(mp.ncdf(b)))
    return mp.log(F), mp.log(S)


def ig_upper_quantile(p, lam, mu):
    lp = mp.log(exact(p))
    # the two terms of S are of one size (their ratio tends to (x - 1)/(x + 1)), each formed
    # with its relative accuracy: 60 digits serve
    with mp.workdps(60):
        lo, hi = mp.mpf(0), exact(mu)
        while ig_log_tails(hi, lam, mu)[1] > lp:
            lo, hi = hi, hi * 2
            if hi > DBL_MAX:
                return None
        if lo == 0:
            lo = hi / 2
            while ig_log_tails(lo, lam, mu)[1] < lp:
                hi, lo = lo, lo / 2
                if lo < LEAST:
                    return None
        # bisection in ln x
        a, b = mp.log(lo), mp.log(hi)
        for _ in range(200):
            m = (a + b) / 2
            if ig_log_tails(mp.exp(m), lam, mu)[1] > lp:
                a = m
            else:
                b = m
            if b - a < mp.mpf(10) ** -30:
                break
        return +mp.exp((a + b) / 2)


def wald():
    sw = Sweep("WALD quantiles and densities")
    for lam in [1.0000000000000001e-22 * 1.5, 1e-10, 1e-3, 1.0, 30.0, 1e4, 1e8]:
        for mu in [1.0000001e-11, 1.0, 1e5, 1e300]:
            if lam / mu <= 9.999999999999999e-23:
                continue
            for p in [1e-300, 1e-17, 1e-5, 0.5 - 1e-13, 0.5, 0.5 + 1e-13, 0.9, 0.999999999999 - 1e-15]:
                try:
                    v = ig_upper_quantile(p, lam, mu)
                except (ZeroDivisionError, ValueError):
                    continue
                sw.add("SQUANTILE", "WALD", [p, lam, mu], v, 1e-7)
            for x in [5e-324, 1e-300, 1e-17, 0.5, 1.0, 2.0, 1e10, 1e300]:
                X = exact(x * mu) if math.isfinite(x * mu) else None
                if X is None or X == 0:
                    continue
                L, M = exact(lam), exact(mu)
                v = mp.log(L / (2 * mp.pi * X ** 3)) / 2 - L * (X - M) ** 2 / (2 * M ** 2 * X)
                # the density refuses a shape at or below 1e-11 (the quantile only lambda/mu)
                sw.add_density("WALD", [float(X), lam, mu], v if lam > 1e-11 else None, 1e-14)
    return sw


# ------------------------------------------------------------------ NORMALMIX

def phic(z):
    """1 - Phi(z); past |z| = 1e6, where mpmath's erfc gives up, its asymptotic series."""
    if abs(z) < 1e6:
        return mp.ncdf(-z)
    q = mp.exp(-z * z / 2 - mp.log(abs(z) * mp.sqrt(2 * mp.pi))) * (1 - 1 / z ** 2 + 3 / z ** 4)
    return q if z > 0 else 1 - q


def mix_log_tails(x, w, m, s):
    X = exact(x)
    W = [exact(v) for v in w]
    tot = sum(W)
    F = S = D = mp.mpf(0)
    for wi, mi, si in zip(W, m, s):
        if wi == 0:
            continue
        si = max(exact(si), mp.mpf(1.053671212772351e-08))
        z = (X - exact(mi)) / si
        F += wi / tot * phic(-z)
        S += wi / tot * phic(z)
        D += wi / tot * mp.npdf(z) / si
    lg = lambda t: mp.log(t) if t > 0 else None
    return lg(F), lg(S), lg(D)


def mix_upper_quantile(p, w, m, s):
    """The root of S(x) = p by bisection in the doubles' order between bounds that hold it."""
    P = exact(p)
    W = [exact(v) for v in w]
    tot = sum(W)
    sds = [max(exact(v), mp.mpf(1.053671212772351e-08)) for v in s]

    def S(x):
        return sum(wi / tot * phic((x - exact(mi)) / si) for wi, mi, si in zip(W, m, sds) if wi > 0)

    zz = -z_lower(float(min(P, 1 - P))) + 1
    lo = min(exact(mi) - si * zz for wi, mi, si in zip(W, m, sds) if wi > 0)
    hi = max(exact(mi) + si * zz for wi, mi, si in zip(W, m, sds) if wi > 0)
    for _ in range(3000):
        mid = (lo + hi) / 2
        if S(mid) > P:
            lo = mid
        else:
            hi = mid
        if hi - lo <= mp.mpf(10) ** -22 * max(abs(lo), abs(hi), mp.mpf(10) ** -300):
            break
    x = (lo + hi) / 2
    # the conditioning: 1e-14 of ln p carried into x by the slope of ln S, or the x rounding
    dens = sum(wi / tot * mp.npdf((x - exact(mi)) / si) / si for wi, mi, si in zip(W, m, sds) if wi > 0)
    sx = S(x)
    xtol = mp.mpf(1e-13) * max(1, abs(mp.log(P))) * sx / dens if dens > 0 else mp.inf
    return x, xtol


def normalmix():
    sw = Sweep("NORMALMIX quantiles and densities")
    mixes = [
        ([1, 1], [-1e300, 1e300], [1, 1]),
        ([1, 1], [-1.7e308, 1.7e308], [1, 1]),
        ([1, 1], [-1e300, 1e300], [1e299, 1e299]),
        ([1e308, 1e308, 1e308], [0, 1, 2], [1, 1, 1]),
        ([1.7976931348623157e308, 1.7976931348623157e308], [0, 3], [1, 2]),
        ([1e-320, 1e-320], [0, 3], [1, 2]),
        ([5e-324, 1], [0, 50], [1, 1]),
        ([1, 1e-300], [0, 50], [1, 1]),
        ([1, 1], [1.0, 1.0000000000000002], [1, 1]),
        ([1, 1], [0, 0], [1, 1.0000000000000002]),
        ([1, 1, 1], [1e11, 1e11 + 1e-4, 1e11 + 2e-4], [1e-8, 1e-8, 1e-8]),
        ([1, 1], [0, 1e-300], [1e-300, 1e-300]),
        # the host passes at most 66 arguments: 21 components
        ([1] * 21, [float(i) for i in range(21)], [0.1] * 21),
        ([float(2 ** -(50 * i)) for i in range(21)], [float(i * 10) for i in range(21)], [1.0] * 21),
        ([1] * 21, [float((-1) ** i * i) for i in range(21)], [float(1 + i % 7) for i in range(21)]),
        ([1] * 21, [float((-1) ** i * 10.0 ** (14 * i)) for i in range(21)], [1.0] * 21),
        ([1] * 20, [1.0 + i * 2 ** -52 for i in range(20)], [1e-8] * 20),
        ([1, 1], [0, 1e300], [1e300, 1]),
        ([1, 1], [0, 0], [5e-324, 1]),
    ]
    for w, m, s in mixes:
        k = len(w)
        comp = [k] + list(w) + list(m) + list(s)
        for p in [1e-300, 1e-17, 1e-5, 0.3, 0.5 - 1e-13, 0.5, 0.5 + 1e-13, 0.9, 0.999999999999 - 1e-15]:
            x, xtol = mix_upper_quantile(p, w, m, s)
            sw.add("SQUANTILE", "NORMALMIX", [p] + comp, x, float(xtol / max(abs(x), mp.mpf(10) ** -300)) + 1e-15)
        pts = sorted(set([float(v) for v in m] + [float(exact(v) + 3 * exact(t)) for v, t in zip(m, s)] +
                         [0.0, 1e200, -1e200, 1.7e308, -1.7e308]))
        for x in pts[:40]:
            lf, ls, ld = mix_log_tails(x, w, m, s)
            if ld is None or abs(ld) > DBL_MAX:
                sw.add_density("NORMALMIX", [x] + comp, None, 0)
                continue
            # x - mean rounds in the doubles: that rounding carried by z/sd
            cond = max(abs((exact(x) - exact(mi)) / max(exact(si), mp.mpf(1.05e-8)) ** 2) * (abs(exact(x)) + abs(exact(mi)))
                       for mi, si in zip(m, s))
            tol = 4e-16 * float(cond / max(abs(ld), 1) + 4)
            sw.add_density("NORMALMIX", [x] + comp, ld, tol)
    return sw


# ------------------------------------------------------------------ noncentral t densities

def t_log_density(x, nu, delta):
    """ln f(x) of the noncentral t. At 0 the closed form; on delta's side of 0, and across it
    where the two terms cancel by less than some 300 digits, Kummer's form (tdist_tables, at
    two precisions); beyond, the integral over the gamma variable in its logarithm (tdist_tables),
    which keeps the mass that tiny df puts near 0. None where the two precisions disagree."""
    import tdist_tables as tt
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    if x == 0:
        return (-D * D + 2 * (mp.loggamma((NU + 1) / 2) - mp.loggamma(NU / 2)) - mp.log(mp.pi * NU)) / 2
    z = D * D * X * X / (2 * (NU + X * X))
    if nu >= 100:
        # the law of w = sqrt(chi2/df) is narrow about 1: the integral over it (tdist_tables)
        form = tt.large_df_log_density
    elif x * delta > 0 or z < 300:
        try:
            return tt.checked_log_density(x, nu, delta)
        except (AssertionError, mp.libmp.NoConvergence):
            form = tt.log_density_quad
    else:
        form = tt.log_density_quad
    with mp.workdps(40):
        a = form(x, nu, delta)
    with mp.workdps(60):
        b = form(x, nu, delta)
    return b if abs(a - b) < 1e-15 * max(1, abs(b)) else None


def tdist():
    sw = Sweep("noncentral T densities")
    for nu in [1e-3, 0.01, 0.3, 0.49, 0.5, 1.0, 3.0, 30.0, 1e3, 1e7, 1.5e7, 1e10, 1e15]:
        for d in [0.5, 1.9, 2.0, 5.0, 40.0, 1e3, 1e5, 1e6, -5.0, -1e6]:
            s = 1.0 if d > 0 else -1.0
            for x in [0.0, s * 1e-300, s * 1e-8, -s * 1e-8, s * 1.0, -s * 1.0, s * abs(d),
                      s * abs(d) * 0.999, s * abs(d) * 30, -s * abs(d), s * 1e30, -s * 1e30, s * 1e200]:
                try:
                    v2 = t_log_density(x, nu, d)
                except (ZeroDivisionError, ValueError, mp.libmp.NoConvergence):
                    v2 = None
                if v2 is None:
                    print("oracle unsettled", x, nu, d, file=sys.stderr)
                    continue
                sw.add("LOGPDF", "T", [x, nu, d], v2 if abs(v2) <= DBL_MAX else None, 1e-13, 1.0)
    return sw


# ------------------------------------------------------------------ central T quantiles

def t_central_upper_quantile(p, df):
    """The root of I_y(1/2, df/2) = |2p - 1|, y = x²/(df + x²), by bisection in a logarithm
    on mpmath's regularized incomplete beta: the central t upper quantile. Beyond y = 1/2 on
    the other orientation, 1 - |2p - 1| = I_z(df/2, 1/2) with z = df/(df + x²) (at tiny df z
    lies below 1e-40, where y has no digits left)."""
    P, h = mp.mpf(p), mp.mpf(df) / 2
    t = abs(2 * P - 1)
    if t == 0:
        return mp.mpf(0)
    half = mp.mpf(0.5)
    if df >= 1 or t <= mp.betainc(half, h, 0, half, regularized=True):
        f, goal = (lambda v: mp.betainc(half, h, 0, v, regularized=True)), t
        rising = True
    else:
        f, goal = (lambda v: mp.betainc(h, half, 0, v, regularized=True)), 1 - t
        rising = True
    lo, hi = mp.mpf(-1e5), (mp.mpf(0) if df >= 1 and goal == t else mp.log(half))
    for _ in range(300):
        mid = (lo + hi) / 2
        if (f(mp.exp(mid)) < goal) == rising:
            lo = mid
        else:
            hi = mid
    v = mp.exp((lo + hi) / 2)
    if f is not None and goal == t:
        x = mp.sqrt(mp.mpf(df) * v / (1 - v))
    else:
        x = mp.sqrt(mp.mpf(df) * (1 - v) / v)
    return x if P < 0.5 else -x


def t_quantiles():
    import random
    sw = Sweep("central T quantiles about the median")
    rng = random.Random(20261216)
    with mp.workdps(40):
        for _ in range(500):
            if rng.random() < 0.4:
                p = 0.5 + rng.choice([-1, 1]) * 10 ** rng.uniform(-16, -0.61)
            else:
                p = rng.uniform(0.25, 0.75)
            df = 10 ** rng.uniform(-2, 8)
            sw.add("SQUANTILE", "T", [p, df], t_central_upper_quantile(p, df), 1e-13)
    return sw


if __name__ == "__main__":
    which = sys.argv[1:] or ["closed", "wald", "mix", "t", "tq"]
    ev = Evaluator()
    base = Evaluator(os.environ["BASE"]) if os.environ.get("BASE") else None
    # CACHE=DIR keeps each family's cases with their oracle values between runs.
    cache = os.environ.get("CACHE")
    for name, make in [("closed", closed_forms), ("wald", wald), ("mix", normalmix), ("t", tdist),
                       ("tq", t_quantiles)]:
        if name not in which:
            continue
        path = os.path.join(cache, name + ".pickle") if cache else None
        if path and os.path.exists(path):
            with open(path, "rb") as f:
                sw = pickle.load(f)
        else:
            sw = make()
            if path:
                with open(path, "wb") as f:
                    pickle.dump(sw, f)
        sw.run(ev, base)
