#!/usr/bin/python3
"""Reference tables for faults found by sweeping three families against independent peers,
with a neighbourhood around each case:

- hypergeometric log masses where the mode lies at an end of a short marked or sample range
  in a large population (central and with an odds ratio): mpmath at 40 digits, the weights
  C(K, j) C(N - K, n - j) w^j summed outward from the mode by their exact ratios;
- inverse Gaussian upper-tail quantiles at large shapes, below and above the median: mpmath
  roots of the closed form Phi((x - 1) r) + e^(2 lambda) Phi(-(x + 1) r) (of its complement
  for the upper tail) at 80 digits, by bisection in ln x;
- normal-mixture quantiles whose upper (or lower) tail is small between two means, with
  narrow components, tiny weights and far-apart means: mpmath roots at 60 digits on the
  smaller tail, by bisection.

BiasedUrn, statmod and R's dhyper were run beside these while sweeping; where they disagreed
mpmath decided (statmod's qinvgauss loses the far upper tail at small shapes and returns
negative quantiles near p = 1 at large ones). Run by hand:
    /usr/bin/python3 tools/reference/tail_sweep_tables.py
"""
import csv
import math
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
CORE = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")
DISCRETE = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")


def g17(v):
    return "%.17g" % v if isinstance(v, float) else str(v)


def write(folder, name, header, rows):
    path = os.path.join(folder, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


# ---------------------------------------------------------------- hypergeometric log masses

class Fisher:
    """C(K, j) C(N - K, n - j) w^j normalised; sums from the mode by the exact term ratios."""

    def __init__(self, N, K, n, w):
        self.N, self.K, self.n, self.w = N, K, n, mp.mpf(w)
        self.lo, self.hi = max(0, n + K - N), min(n, K)
        a, b = self.lo, self.hi + 1
        while b - a > 1:
            m = (a + b) // 2
            if self.ratio(m) >= 1:
                a = m
            else:
                b = m
        self.mode = a
        self.log_mode = self.log_weight(a)
        self.total = self.run(a, 1) + self.run(a, -1) - 1

    def ratio(self, j):
        return self.w * (self.K - j + 1) * (self.n - j + 1) / (mp.mpf(j) * (self.N - self.K - self.n + j))

    def log_weight(self, j):
        N, K, n = self.N, self.K, self.n
        return (mp.loggamma(K + 1) - mp.loggamma(j + 1) - mp.loggamma(K - j + 1)
                + mp.loggamma(N - K + 1) - mp.loggamma(n - j + 1) - mp.loggamma(N - K - n + j + 1)
                + j * mp.log(self.w))

    def run(self, j, d):
        t, s = mp.mpf(1), mp.mpf(1)
        while (d > 0 and j < self.hi) or (d < 0 and j > self.lo):
            if d > 0:
                j += 1
                t *= self.ratio(j)
            else:
                t /= self.ratio(j)
                j -= 1
            s += t
            if t < mp.mpf(10) ** -45 * s:
                break
        return s

    def log_pmf(self, j):
        return self.log_weight(j) - self.log_mode - mp.log(self.total)


def hyper_short_side():
    mp.mp.dps = 40
    found = [  # (N, K, n, odds) where the sweep found the fault
        (374298, 1, 3, 1.0), (3110258, 5, 6, 5.47787957885494e-05),
        (1558801, 3, 3465, 0.0005720543222464022), (4803750, 1168, 4596927, 565.9814062389179),
        (5075454, 2, 1418377, 108.83405665963556), (1621763, 131, 401401, 1.878810937547949e-05),
        (807511, 13238, 1, 5.043922257460749e-06), (401628, 103, 36, 6.507068379917482e-05),
        (9443885, 952, 12, 1.0), (96379, 1, 10, 0.9999875259695565),
    ]
    cases = list(found)
    for N, K, n, w in found[:4]:  # the neighbourhood: other populations and odds ratios
        for scale in (0.01, 10.0):
            cases.append((max(int(N * scale), K + n), K, n, w))
        for f in (1e-2, 1e2):
            cases.append((N, K, n, w * f))
    for N in (10 ** 4, 10 ** 6, 10 ** 7, 2 * 10 ** 9):
        for K, n in ((1, 5), (3, 1000), (50, 7)):
            for w in (1.0, 1e-4, 1e3):
                cases.append((N, K, n, w))
    rows = []
    for N, K, n, w in cases:
        h = Fisher(N, K, n, w)
        ks = sorted({h.lo, min(h.lo + 1, h.hi), max(h.mode - 1, h.lo), h.mode,
                     min(h.mode + 1, h.hi), max(h.hi - 1, h.lo), h.hi})
        for k in ks:
            rows.append([N, K, n, float(w), k, float(h.log_pmf(k)), "mpmath"])
    write(DISCRETE, "hyper_log_mass_short_side.csv",
          ["pop", "marked", "sample", "odds", "k", "log_pmf", "source"], rows)


# ---------------------------------------------------------------- inverse Gaussian, large shapes

def bisect(f, a, b, steps=250):
    fa = f(a)
    for _ in range(steps):
        m = (a + b) / 2
        fm = f(m)
        if (fm > 0) == (fa > 0):
            a, fa = m, fm
        else:
            b = m
    return (a + b) / 2


def igauss_large_shape_quantiles():
    rows = []
    for lam in [1e4, 3.7075278137899491e4, 1e5, 1e6, 4.538259586004088e6, 1e7, 1e8,
                5.631845838668593e8, 1e9]:
        for p in [1e-300, 1e-10, 0.0151810525899512, 0.3, 0.5, 0.6434660802698416, 0.9,
                  0.999, 0.9999999995561901, 0.999999999999]:
            with mp.workdps(80):
                L, P = mp.mpf(lam), mp.mpf(p)

                def tails(y):
                    X = mp.exp(y)
                    r = mp.sqrt(L / X)
                    a = mp.ncdf(-(X - 1) * r)
                    b = mp.exp(2 * L + mp.log(mp.ncdf(-(X + 1) * r)))
                    return 1 - a + b, a - b  # F, S

                sd = 1 / mp.sqrt(L)
                lo, hi = mp.log(1 - 60 * sd) if 60 * sd < 1 else mp.log(sd ** 2) - 50, mp.log(1 + 60 * sd)
                if p < 0.5:
                    y = bisect(lambda y: mp.log(tails(y)[1]) - mp.log(P), lo, hi)
                else:
                    y = bisect(lambda y: mp.log(tails(y)[0]) - mp.log(1 - P), lo, hi)
                X = mp.exp(y)
                F, S = tails(y)
                dens = mp.sqrt(L / (2 * mp.pi * X ** 3)) * mp.exp(-L * (X - 1) ** 2 / (2 * X))
                cond = max(1, abs(mp.log(F) - mp.log(S))) * F * S / (X * dens)
                rows.append([lam, p, float(X), float(cond), "mpmath"])
    write(CORE, "igauss_quantiles_large_shape.csv", ["lambda", "p", "x", "x_cond", "source"], rows)


# ---------------------------------------------------------------- normal mixture, small tails

def ncdf(u):
    """Phi(u); beyond |u| = 1e4 (where mpmath's erfc refuses) by the Mills series to 1e-28."""
    if u < -1e4:
        v = 1 / (u * u)
        return mp.npdf(u) / -u * (1 - v + 3 * v * v - 15 * v ** 3)
    if u > 1e4:
        return 1 - ncdf(-u)
    return mp.ncdf(u)


def normalmix_small_tail_quantiles():
    mp.mp.dps = 60
    found = [  # (weights, means, sds, p) from the sweep: wrong with status 0, or failed
        ([5.149663120817456e-285, 0.5591584693603463, 3.1028967686522006e-280, 0.7415222446121126],
         [1722.3370339693631, 364.3786161429453, 1353.4363959636983, 252.694084973226],
         [0.6777829532129283, 1.0160109817354528e-07, 5.228121019672454, 7.649394269634914e-06],
         8.327813018484259e-207),
        ([0.6824123198703762, 1.1013193111346551e-26, 5.450459899624511e-37, 0.8415897548272803],
         [-704393.85345054, 1663607.1228190272, -1456571.8837182156, 1494576.6205646086],
         [0.1085129625599787, 41.31276240445898, 467.8092692449099, 1.612011164579753],
         5.018472615905719e-15),
        ([0.491963578772427, 0.23301434151373945, 9.338597336120092e-60, 0.08404216356469185],
         [20165.36623395208, -20924.55204184203, 5569.9170942727715, -7661.095814449389],
         [1.4843279611158605e-07, 0.0008077259512705338, 3.9740499895005037, 5.021945140616651],
         0.17113168454271666),
        ([0.3754223950409733, 1.3573004639689283e-169, 0.6965742447145516, 0.4867833186884011],
         [2521.4433747649255, -870.376258790415, 130.11292492450949, -2756.52833327914],
         [1.9812718246737362e-08, 2252.674838278808, 0.6630272964180335, 3.717193755553691],
         1.3441169278409342e-17),
        ([1.160791088763807e-185, 0.49987528470051834], [3.542637037595663, -3.764723513068012],
         [1386044.6338247834, 0.8530279690166829], 1.2094418916631005e-121),
        ([5.819001278238687e-191, 0.21835192596101638], [10644.110297421114, -9075.610936779538],
         [1.4906337855851866, 0.5741007284876707], 2.0696441480538794e-50),
        ([1.0, 1.0], [0.0, 1.0], [1.0, 1e300], 0.3),
        # brackets over hundreds of binades: the halving goes in doubles, not in x
        ([0.33676501126574077, 0.028660370829705628, 0.6058192303126568, 0.6986158703315074,
          0.5417659424595235, 0.10407580967111152, 0.632975904879033, 0.2670849061381627,
          3.9849862228349334e-156, 0.483508736554668],
         [1.2116200488304078e+17, -1.4641938230152573e+17, -2.2230510320864284e+16,
          -2.587500383027794e+16, -1.1627599974290525e+17, 3.2034078836926628e+16,
          7.9829944013463e+16, -3.728421661444813e+16, 2.6354775181913524e+16,
          1.5515794901309938e+16],
         [5.959707206903794e-05, 1.7464149069419996e-08, 1.0696272051581268e+156,
          0.3830229504981032, 6.56527260621069e+203, 0.0057962277509324926,
          1.3467355791352997e+257, 0.5920874965658997, 0.16037831688808096, 0.34881990862515355],
         0.7156213837685854),
        ([0.8590553792923313, 0.34812597392462585, 0.8255924079401491],
         [-2796.4324878693237, -1456.7918609964586, 7743.016734509492],
         [1.381386254782703e-05, 6.245228838630167e+235, 3.197926462055487e+42], 0.16887466903589954),
    ]
    cases = list(found)
    # Two components, the upper tail between their means: a narrow one far right of a wide
    # one and the reverse, tiny weights on either, the small tail taken from either side.
    for w2 in (0.5, 1e-20):
        for m2, s2 in ((100.0, 1e-7), (1e6, 1.0), (30.0, 1e-3)):
            for p in (1e-3, 1e-10, 1e-100, 1e-300, 0.3, 0.999, 1 - 1e-10):
                cases.append(([1.0 - w2, w2], [0.0, m2], [1.0, s2], p))
    rows = []
    for W, M, S, p in cases:
        tw = mp.fsum(mp.mpf(w) for w in W)
        comps = [(mp.mpf(w) / tw, mp.mpf(m), max(mp.mpf(s), mp.mpf(1.053671212772351e-08)))
                 for w, m, s in zip(W, M, S) if w > 0]
        upper = p <= 0.5
        t = mp.mpf(p) if upper else 1 - mp.mpf(p)

        def tail(x):
            if upper:
                return mp.fsum(w * ncdf(-(x - m) / s) for w, m, s in comps)
            return mp.fsum(w * ncdf((x - m) / s) for w, m, s in comps)

        def dens(x):
            return mp.fsum(w * mp.npdf((x - m) / s) / s for w, m, s in comps)

        z = bisect(lambda z: mp.log(ncdf(-z)) - mp.log(t), mp.mpf(0), mp.mpf(40), 200)
        lo = min(m - s * z for w, m, s in comps)
        hi = max(m + s * z for w, m, s in comps)
        x = bisect(lambda x: mp.log(tail(x)) - mp.log(t), lo, hi, 400)
        # the kernel's acceptance: 1e-4 in the log of the smaller tail, or the doubles' spacing
        xf = float(x)
        ulp = math.ulp(abs(xf)) if xf != 0 else 5e-324
        tol = float(mp.mpf("1e-4") * tail(x) / dens(x)) + 2 * ulp
        rows.append([" ".join(g17(float(v)) for v in W), " ".join(g17(float(v)) for v in M),
                     " ".join(g17(float(v)) for v in S), float(p), xf, tol, "mpmath"])
    write(CORE, "normalmix_quantiles_small_tail.csv",
          ["weights", "means", "sds", "p", "x", "x_tol", "source"], rows)


if __name__ == "__main__":
    which = sys.argv[1:] or ["hyper", "igauss", "normalmix"]
    if "hyper" in which:
        hyper_short_side()
    if "igauss" in which:
        igauss_large_shape_quantiles()
    if "normalmix" in which:
        normalmix_small_tail_quantiles()
