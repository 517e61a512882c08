#!/usr/bin/env python3
"""Writes the stored Gauss-Legendre, Gauss-Hermite and Gauss-Laguerre rules for n = 2 ... 100
as the C++ arrays of gauss_rule.cpp (its entry tables index them by n): nodes by Newton's
method on the three-term recurrences at 50 digits, started from the usual asymptotic guesses,
each rule checked for n distinct roots, its weight sum and its exactness on a high even power
before it is written. Values are rounded to the nearest
double and printed in the shortest form that reads back to it."""
import sys
import mpmath as mp

mp.mp.dps = 50
EPS = mp.mpf(10) ** -45


def legendre(n, x):
    p0, p1 = mp.mpf(1), x
    for k in range(2, n + 1):
        p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
    dp = n * (x * p1 - p0) / (x * x - 1)
    return p1, dp


def hermite(n, x):
    # physicists' H_n and H_{n-1}
    h0, h1 = mp.mpf(1), 2 * x
    for k in range(1, n):
        h0, h1 = h1, 2 * x * h1 - 2 * k * h0
    return h1, 2 * n * h0, h0


def laguerre(n, x):
    l0, l1 = mp.mpf(1), 1 - x
    for k in range(1, n):
        l0, l1 = l1, ((2 * k + 1 - x) * l1 - k * l0) / (k + 1)
    dl = n * (l1 - l0) / x
    return l1, dl


def newton(f, z):
    for _ in range(200):
        p, dp = f(z)[:2]
        dz = p / dp
        z -= dz
        if abs(dz) <= EPS * max(1, abs(z)):
            return z
    raise RuntimeError("no convergence")


def check_distinct(xs):
    for a, b in zip(xs, xs[1:]):
        assert a > b + mp.mpf(10) ** -20, "roots not distinct"


def rule_legendre(n):
    m = (n + 1) // 2
    xs, ws = [], []
    for i in range(1, m + 1):
        if n % 2 == 1 and i == m:
            z = mp.mpf(0)
        else:
            z = newton(lambda t: legendre(n, t), mp.cos(mp.pi * (i - mp.mpf(0.25)) / (n + mp.mpf(0.5))))
        _, dp = legendre(n, z)
        xs.append(z)
        ws.append(2 / ((1 - z * z) * dp * dp))
    check_distinct(xs)
    assert all(x >= 0 for x in xs)
    full = [(x, w) for x, w in zip(xs, ws)] + [(-x, w) for x, w in zip(xs, ws) if x != 0]
    assert len(full) == n
    k = 2 * n - 2
    assert abs(mp.fsum(w for _, w in full) - 2) < mp.mpf(10) ** -40
    assert abs(mp.fsum(w * x ** k for x, w in full) - mp.mpf(2) / (k + 1)) < mp.mpf(10) ** -40
    return xs, ws


def rule_hermite(n):
    m = (n + 1) // 2
    xs = []
    for i in range(1, m + 1):
        if n % 2 == 1 and i == m:
            xs.append(mp.mpf(0))
            continue
        if i == 1:
            z = mp.sqrt(2 * n + 1) - 1.85575 * (2 * n + 1) ** (-0.16667)
        elif i == 2:
            z = xs[0] - 1.14 * n ** 0.426 / xs[0]
        elif i == 3:
            z = 1.86 * xs[1] - 0.86 * xs[0]
        elif i == 4:
            z = 1.91 * xs[2] - 0.91 * xs[1]
        else:
            z = 2 * xs[i - 2] - xs[i - 3]
        xs.append(newton(lambda t: hermite(n, t), mp.mpf(z)))
    check_distinct(xs)
    assert all(x >= 0 for x in xs)
    c = mp.mpf(2) ** (n - 1) * mp.factorial(n) * mp.sqrt(mp.pi) / (n * n)
    ws = [c / hermite(n, x)[2] ** 2 for x in xs]
    full = [(x, w) for x, w in zip(xs, ws)] + [(-x, w) for x, w in zip(xs, ws) if x != 0]
    assert len(full) == n
    k = 2 * n - 2
    assert abs(mp.fsum(w for _, w in full) / mp.sqrt(mp.pi) - 1) < mp.mpf(10) ** -40
    moment = mp.gamma(mp.mpf(k + 1) / 2)
    assert abs(mp.fsum(w * x ** k for x, w in full) / moment - 1) < mp.mpf(10) ** -38
    return xs, [mp.log(w) for w in ws]


def rule_laguerre(n):
    xs = []
    for i in range(1, n + 1):
        if i == 1:
            z = mp.mpf(3) / (1 + 2.4 * n)
        elif i == 2:
            z = xs[0] + mp.mpf(15) / (1 + 2.5 * n)
        else:
            ai = i - 2
            z = xs[i - 2] + ((1 + 2.55 * ai) / (1.9 * ai)) * (xs[i - 2] - xs[i - 3])
        xs.append(newton(lambda t: laguerre(n, t), mp.mpf(z)))
    xs = xs[::-1]
    check_distinct(xs)
    assert xs[-1] > 0
    ws = [1 / (x * laguerre(n, x)[1] ** 2) for x in xs]
    k = 2 * n - 1
    assert abs(mp.fsum(ws) - 1) < mp.mpf(10) ** -40
    assert abs(mp.fsum(w * x ** k for x, w in zip(xs, ws)) / mp.factorial(k) - 1) < mp.mpf(10) ** -38
    return xs, [mp.log(w) for w in ws]


def literal(v):
    d = float(v)
    s = repr(d)
    return s


def emit(out, name, values):
    out.write("constexpr double %s[] = {\n" % name)
    items = [literal(v) for v in values]
    line = "   "
    for it in items:
        piece = " " + it + ","
        if len(line) + len(piece) > 99:
            out.write(line + "\n")
            line = "   "
        line += piece
    out.write(line + "\n};\n")


def main():
    out = sys.stdout
    for tag, fn, wname in (("LEGENDRE", rule_legendre, "WEIGHTS"),
                           ("HERMITE", rule_hermite, "LOG_WEIGHTS"),
                           ("LAGUERRE", rule_laguerre, "LOG_WEIGHTS")):
        for n in range(2, 101):
            xs, ws = fn(n)
            emit(out, "%s_NODES_%d" % (tag, n), xs)
            emit(out, "%s_%s_%d" % (tag, wname, n), ws)
        sys.stderr.write(tag + " done\n")


if __name__ == "__main__":
    main()
