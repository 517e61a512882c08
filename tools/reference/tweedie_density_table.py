#!/usr/bin/env python3
"""Reference Tweedie log densities ln f(y; mu, phi) at high precision with mpmath, from the
definitions at the caller's scale (no unit-problem reduction): the compound Poisson sum of
gamma densities for 1 < p < 2, the Dunn-Smyth series times exp((y theta - kappa)/phi) for
p > 2, the gamma density for p = 2.

Writes numerics/discrete/testdata/tweedie_log_density.csv (p, mu, phi, y, log_f).
"""
import os
import mpmath as mp


def below_two(p, mu, phi, y):
    lam = mu ** (2 - p) / (phi * (2 - p))
    shape = (2 - p) / (p - 1)
    scale = phi * (p - 1) * mu ** (p - 1)
    def term(n):
        a = n * shape
        return mp.exp(-lam + n * mp.log(lam) - mp.loggamma(n + 1) - mp.loggamma(a)
                      - a * mp.log(scale) + (a - 1) * mp.log(y) - y / scale)
    n_peak = max(1, int(lam * 3) + 50)
    total = mp.fsum(term(n) for n in range(1, 20 * n_peak))
    return mp.log(total)


def above_two(p, mu, phi, y):
    alpha = (2 - p) / (1 - p)
    theta = mu ** (1 - p) / (1 - p)
    kappa = mu ** (2 - p) / (2 - p)
    base = (alpha - 1) * mp.log(phi) + alpha * mp.log(p - 1) - mp.log(p - 2) - alpha * mp.log(y)
    total = mp.mpf(0)
    k = 1
    biggest = mp.mpf(0)
    while True:
        env = mp.exp(mp.loggamma(1 + alpha * k) - mp.loggamma(1 + k) + k * base)
        total += (-1) ** k * mp.sin(-mp.pi * k * alpha) * env
        biggest = max(biggest, env)
        if k > 20 and env < biggest * mp.mpf(10) ** (-mp.mp.dps):
            break
        k += 1
    return mp.log(total / (mp.pi * y)) + (y * theta - kappa) / phi


def gamma_density(mu, phi, y):
    k = 1 / phi
    return k * mp.log(k / mu) + (k - 1) * mp.log(y) - k * y / mu - mp.loggamma(k)


def log_density(p, mu, phi, y):
    p, mu, phi, y = (mp.mpf(v) for v in (p, mu, phi, y))
    if p == 2:
        return gamma_density(mu, phi, y)
    if p < 2:
        with mp.workdps(40):
            return below_two(p, mu, phi, y)
    K = abs(1 / ((1 - p) * (2 - p) * (phi / y ** (2 - p))))
    with mp.workdps(int(40 + K / 2.3 * 1.2)):
        return above_two(p, mu, phi, y)


CASES = [  # (p, mu, phi, y)
    (1.05, 2.0, 0.5, 1.5), (1.5, 2.0, 1.0, 3.0), (1.5, 1.0, 0.3, 0.5), (1.8, 5.0, 2.0, 0.2),
    (1.3, 1.0, 0.1, 1.2), (1.95, 3.0, 0.5, 2.0), (1.985, 1.0, 0.5, 1.0),
    (2.0, 2.0, 0.5, 1.0), (2.0, 1.0, 2.0, 3.0),
    (2.5, 1.0, 1.0, 0.5), (3.0, 2.0, 1.5, 1.0), (2.5, 1.0, 0.2, 1.0), (3.0, 1.0, 0.1, 2.0),
    (5.0, 1.0, 2.0, 1.0), (2.05, 1.0, 5.0, 1.0), (1.93, 1.0, 50.0, 1.0),
    (10.5, 1.0, 0.01, 1.0), (10.5, 2.0, 0.02, 3.0), (1.995, 1.0, 0.5, 1.0), (1.6, 1.0, 0.95, 1.0),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_log_density.csv')
    rows = ['p,mu,phi,y,log_f']
    for p, mu, phi, y in CASES:
        rows.append('%r,%r,%r,%r,%s' % (p, mu, phi, y, mp.nstr(log_density(p, mu, phi, y), 17)))
    with open(out, 'w') as fh:
        fh.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
