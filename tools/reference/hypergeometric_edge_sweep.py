#!/usr/bin/python3
"""Differential sweep of HYPERGEOMETRIC (central, and Fisher noncentral with an odds ratio):
SQUANTILE, LOGPMF and PMF through build/release/bin/xmdcall -s against mpmath's exact sums at
50 digits, at the edges: populations (given on the command line, to 2^31 - 1), marked and
sample counts at 0, 1, 2, N/3, N/2, N - 2, N - 1, N, odds absent, 1, within a few ulps of 1,
subnormal, near the least normal double and to the largest double, p from 5e-324 to 1 - 2^-53
and 0, 1. Prints every call that fails, or answers other than the exact one (a quantile may be
one count off where the exact tail lies within the kernel's tolerance 1e-12 of p; a log mass
and a mass are compared to 1e-13 of max(1, |ln P|)), then the counts.
Wide bulks (N of 1e7 and more with interior counts) take minutes.

    /usr/bin/python3 tools/reference/hypergeometric_edge_sweep.py 1,2,3,5,10,50,1000,100000
    /usr/bin/python3 tools/reference/hypergeometric_edge_sweep.py --random SEED CALLS
"""
import math
import os
import random
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 50
XMD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "release",
                   "bin", "xmdcall")
ODDS = [None, 1.0, 1 + 2**-52, 1 - 2**-53, 1 + 4 * 2**-52, 1 - 4 * 2**-53, 5e-324, 1e-320,
        1e-310, 2.2250738585072014e-308, 1e-300, 1e-100, 1e100, 1e300, 1e305,
        1.7976931348623157e308]
PS = [5e-324, 1e-300, 1e-16, 1e-12, 1e-6, 0.05, 0.3, 0.5, 0.999999, 0.999999999999,
      1 - 1e-16, 1 - 2**-53, 0.0, 1.0]
FLOOR = mp.mpf(10) ** -340


def dist(N, K, n, omega):
    """Support, mode, the weights relative to the mode's down to 1e-340, their sum, ln Z."""
    om = mp.mpf(omega)
    L, U = max(0, n + K - N), min(n, K)
    r = lambda j: om * (K - j + 1) * (n - j + 1) / (mp.mpf(j) * (N - K - n + j))
    a, b = L, U + 1
    while b - a > 1:
        m = (a + b) // 2
        if r(m) >= 1:
            a = m
        else:
            b = m
    w = {a: mp.mpf(1)}
    t, j = mp.mpf(1), a
    while j < U and t >= FLOOR:
        j += 1
        t *= r(j)
        w[j] = t
    t, j = mp.mpf(1), a
    while j > L and t >= FLOOR:
        t /= r(j)
        j -= 1
        w[j] = t
    Z = mp.fsum(w.values())
    lg = mp.loggamma
    lw = lambda j: (lg(K + 1) - lg(j + 1) - lg(K - j + 1) + lg(N - K + 1) - lg(n - j + 1)
                    - lg(N - K - n + j + 1) + j * mp.log(om))
    return L, U, a, w, Z, lw, lw(a) + mp.log(Z)


def log_mass(D, j):
    return D[5](j) - D[6]


def quantile(D, p):
    """Least k with P(X > k) <= p, and the exact tails at k and k - 1."""
    L, U, mode, w, Z = D[:5]
    if p <= 0:
        return U, None, None
    if p >= 1:
        return L, None, None
    s, tails = mp.mpf(0), {}
    for j in sorted(w, reverse=True):
        tails[j] = s / Z
        s += w[j]
    k = min(j for j in w if tails[j] <= p)
    return k, tails[k], tails.get(k - 1, mp.mpf(1) if k > L else None)


def counts(N):
    return sorted({v for v in [0, 1, 2, N // 3, N // 2, N - 2, N - 1, N] if 0 <= v <= N})


def grid(populations):
    for N in populations:
        for K in counts(N):
            for n in counts(N):
                for om in ODDS:
                    D = dist(N, K, n, 1.0 if om is None else om)
                    xs = sorted({D[0], D[0] + 1, D[2], D[1] - 1, D[1], (D[0] + D[1]) // 2})
                    yield N, K, n, om, D, PS, [x for x in xs if D[0] <= x <= D[1]]


def random_cases(seed, count):
    rnd = random.Random(seed)
    lu = lambda a, b: 10 ** rnd.uniform(math.log10(a), math.log10(b))
    for _ in range(count):
        N = int(lu(2, 3e5))
        K, n = rnd.randint(0, N), rnd.randint(0, N)
        c = rnd.random()
        om = (None if c < 0.2 else 1 + rnd.choice([-1, 1]) * rnd.randint(1, 8) * 2**-52
              if c < 0.4 else lu(1e-6, 1e6) if c < 0.7 else lu(1e-300, 1e300))
        c = rnd.random()
        p = (rnd.uniform(1e-6, 1 - 1e-6) if c < 0.4 else lu(1e-300, 1e-6) if c < 0.8
             else 1 - lu(1e-16, 1e-6))
        D = dist(N, K, n, 1.0 if om is None else om)
        yield N, K, n, om, D, [p], [rnd.choice([D[0], D[1], D[2], rnd.randint(D[0], D[1])])]


def main():
    cases = (random_cases(int(sys.argv[2]), int(sys.argv[3])) if sys.argv[1] == "--random"
             else grid([int(a) for a in sys.argv[1].split(",")]))
    calls = []
    for N, K, n, om, D, ps, xs in cases:
        tail = "" if om is None else ", %r" % om
        for p in ps:
            calls.append(('SQUANTILE("HYPERGEOMETRIC", %r, %d, %d, %d%s)' % (p, N, K, n, tail),
                          "q", (p, quantile(D, p))))
        for x in xs:
            v = log_mass(D, x)
            calls.append(('LOGPMF("HYPERGEOMETRIC", %d, %d, %d, %d%s)' % (x, N, K, n, tail), "l", v))
            calls.append(('PMF("HYPERGEOMETRIC", %d, %d, %d, %d%s)' % (x, N, K, n, tail), "p", v))
    out = subprocess.run([XMD, "-s"], input="".join(c[0] + "\n" for c in calls),
                         capture_output=True, text=True).stdout.splitlines()
    assert len(out) == len(calls)
    bad = 0
    for (call, kind, want), line in zip(calls, out):
        value, status, _ = line.split("\t")
        if status != "0":
            print("FAIL", call, line)
            bad += 1
            continue
        got = float(value)
        if kind == "q":
            p, (k, at, below) = want
            ok = (got == k or (got == k - 1 and below is not None and abs(below - p) <= 1e-12 * p)
                  or (got == k + 1 and at is not None and abs(at - p) <= 1e-12 * p))
        elif kind == "l":
            ok = abs(got - want) <= 1e-13 * max(1, abs(want))
        else:
            t = mp.exp(want)
            # The entry gives 0 where the mass is below the least normal double.
            ok = (got == 0 or abs(got - t) <= 1e-323 if t < mp.mpf("2.2250738585072014e-308")
                  else abs(got - t) <= 1e-13 * max(1, abs(want)) * t)
        if not ok:
            print("WRONG", call, line, "exact", mp.nstr(want[1][0] if kind == "q" else want, 17))
            bad += 1
    print("calls", len(calls), "failed or wrong", bad)


if __name__ == "__main__":
    main()
