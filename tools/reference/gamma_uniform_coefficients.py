#!/usr/bin/python3
"""Taylor coefficients in eta of the coefficients c_k(eta) of the uniform asymptotic expansion
of the incomplete gamma ratio (Temme 1979; NIST DLMF 8.12):

    Q(a, x) = erfc(eta sqrt(a/2))/2 + e^(-a eta^2/2)/sqrt(2 pi a) * sum_k c_k(eta) a^-k,
    eta^2/2 = mu - ln(1 + mu), mu = x/a - 1, sign(eta) = sign(mu),
    c_0 = 1/mu - 1/eta,  c_k = (1/eta) c_(k-1)'(eta) + (-1)^k g_k/mu,

with g_k the coefficients of Stirling's series Gamma(a) ~ sqrt(2 pi/a) (a/e)^a sum g_k a^-k.
Derived here in exact rational arithmetic from those definitions alone; printed as C++ rows
for numerics/core/gamma.cpp. Run by hand: /usr/bin/python3 gamma_uniform_coefficients.py
"""
from fractions import Fraction as F
import sys
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 40   # series length in eta kept through the derivation
K = 10   # number of c_k

def mul(a, b):
    n = min(len(a), len(b))
    out = [F(0)] * n
    for i, ai in enumerate(a[:n]):
        if ai == 0:
            continue
        for j in range(n - i):
            out[i + j] += ai * b[j]
    return out

def inv(a):  # 1/a for a[0] != 0
    n = len(a)
    out = [F(0)] * n
    out[0] = 1 / a[0]
    for k in range(1, n):
        out[k] = -sum(a[j] * out[k - j] for j in range(1, k + 1)) / a[0]
    return out

def sqrt_series(a):  # a[0] = 1
    n = len(a)
    out = [F(0)] * n
    out[0] = F(1)
    for k in range(1, n):
        out[k] = (a[k] - sum(out[j] * out[k - j] for j in range(1, k))) / 2
    return out

M = N + 6
# 2 (mu - ln(1 + mu)) / mu^2 = sum_{k>=2} 2 (-1)^k mu^(k-2)/k
h = [F(2 * (-1) ** (k + 2), k + 2) for k in range(M)]
g = sqrt_series(h)            # eta = mu * g(mu)
# Revert eta = mu g(mu): mu = sum b_n eta^n by fixed-point mu = eta / g(mu).
inv_g = inv(g)
mu = [F(0)] * M
mu[1] = F(1)
for _ in range(M):
    # compose inv_g(mu(eta))
    comp = [F(0)] * M
    power = [F(1)] + [F(0)] * (M - 1)
    for c in inv_g:
        comp = [comp[i] + c * power[i] for i in range(M)]
        power = mul(power, mu)
        if all(p == 0 for p in power):
            break
    new = [F(0)] + comp[:M - 1]   # eta * comp
    if new == mu:
        break
    mu = new
assert mu[1] == 1 and mu[2] == F(1, 3) and mu[3] == F(1, 36)

# 1/mu = (1/eta) * 1/(mu/eta); Laurent series stored as (shift, coefficients): value =
# sum coef[i] eta^(i + shift).
mu_over_eta = mu[1:]
inv_mu = (-1, inv(mu_over_eta))

def laurent_add(p, q):
    s = min(p[0], q[0])
    n = min(len(p[1]) + p[0], len(q[1]) + q[0]) - s
    out = [F(0)] * n
    for sh, co in (p, q):
        for i, c in enumerate(co):
            j = i + sh - s
            if j < n:
                out[j] += c
    return (s, out)

def laurent_scale(p, c):
    return (p[0], [c * v for v in p[1]])

def laurent_deriv_over_eta(p):
    sh, co = p
    out = [c * (i + sh) for i, c in enumerate(co)]
    return (sh - 2, out)  # d/deta lowers by 1, /eta by another

def normalise(p):
    sh, co = p
    while co and co[0] == 0:
        co = co[1:]
        sh += 1
    return (sh, co)

# Stirling coefficients g_k from ln Gamma: ln(sum g_k a^-k) = sum B_2j/(2j(2j-1)) a^-(2j-1).
from math import comb
def bernoulli(n):
    B = [F(1)]
    for m in range(1, n + 1):
        B.append(-sum(comb(m + 1, j) * B[j] for j in range(m)) / (m + 1))
    return B
B = bernoulli(2 * K + 4)
lg = [F(0)] * (K + 2)
for j in range(1, K // 2 + 2):
    if 2 * j - 1 < len(lg):
        lg[2 * j - 1] = B[2 * j] / (2 * j * (2 * j - 1))
# exp of series with zero constant term
gk = [F(1)] + [F(0)] * (K + 1)
for n in range(1, K + 2):
    gk[n] = sum(k * lg[k] * gk[n - k] for k in range(1, n + 1)) / n
assert gk[1] == F(1, 12) and gk[2] == F(1, 288) and gk[3] == F(-139, 51840)

c = []
c0 = normalise(laurent_add(inv_mu, (-1, [F(-1)] + [F(0)] * (len(inv_mu[1]) - 1))))
c.append(c0)
for k in range(1, K):
    t = laurent_add(laurent_deriv_over_eta(c[-1]), laurent_scale(inv_mu, (-1) ** k * gk[k]))
    t = normalise(t)
    c.append(t)
for k, (sh, co) in enumerate(c):
    assert sh >= 0, (k, sh)
assert c[0][1][0] == F(-1, 3) and c[1][1][0] == F(-1, 540)

out = sys.stdout
for k, (sh, co) in enumerate(c):
    terms = [F(0)] * sh + co
    n = max(4, len(terms) - 2 * k - 2)
    out.write("// c_%d: %d terms\n" % (k, n))
    out.write(",\n".join("%.17g" % float(t) for t in terms[:n]) + "\n")
