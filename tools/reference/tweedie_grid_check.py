#!/usr/bin/env python3
"""Second route to the stored grid A values above p = 2 (tweedie_grid_tables.py computes them
by the inversion integral along a ray of the complex plane): at a sample of nodes of every
block 6-11, and at every node of the rows that carry a block's telling values, the unit
density from
- the Dunn-Smyth alternating series, summed with as many digits as its largest term needs
  beyond the result (found from the envelope first), where that is at most 1500 digits;
- otherwise the inversion integral on the real axis (plain quadrature between panels of at
  most half a turn of the phase), where the characteristic function decays fast enough
  (phi' <= 0.05).
Run by hand, never in CI. Writes numerics/discrete/testdata/tweedie_grid_a_check.csv
(block, dispersion node j, power node i, p, phi_u, value = f* sqrt(phi'), route).
"""
import os
import random
import sys
import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_grid_tables import BLOCKS, nodes, node_point  # noqa: E402

MAX_DIGITS = 1500


def series_digits(p, phi):
    """Digits lost to cancellation: the largest log term over the log of the result."""
    p = float(p); phi = float(phi)
    alpha = (2 - p) / (1 - p)
    K = 1 / ((1 - p) * (2 - p) * phi)
    base = (alpha - 1) * mp.log(phi) + alpha * mp.log(p - 1) - mp.log(p - 2)
    top, k, last = -mp.inf, 1, None
    while True:
        env = mp.loggamma(1 + alpha * k) - mp.loggamma(1 + k) + k * base
        top = max(top, env)
        if last is not None and env < last and env < top - 80:
            break
        last = env
        k += 1 if k < 1000 else k // 100
        if k > 10**7:
            return None
    return int(float((top + K) / mp.log(10))) + 40


def series(p, phi, digits):
    with mp.workdps(digits):
        p = mp.mpf(p); phi = mp.mpf(phi)
        alpha = (2 - p) / (1 - p)
        K = 1 / ((1 - p) * (2 - p) * phi)
        base = (alpha - 1) * mp.log(phi) + alpha * mp.log(p - 1) - mp.log(p - 2)
        total, top, k = mp.mpf(0), -mp.inf, 1
        while True:
            env = mp.loggamma(1 + alpha * k) - mp.loggamma(1 + k) + k * base
            total += (-1) ** k * mp.sin(-mp.pi * k * alpha) * mp.exp(env)
            top = max(top, env)
            if k > 20 and env < top - digits * mp.log(10) - 10:
                break
            k += 1
        return mp.exp(K) * total / mp.pi


def real_axis(p, phi, dps=30):
    with mp.workdps(dps + 5):
        p = mp.mpf(p); phi = mp.mpf(phi)
        alpha = (2 - p) / (1 - p)
        c = (1 - p) * phi
        den = (2 - p) * phi

        def h(t):
            return ((1 + 1j * c * t) ** alpha - 1) / den - 1j * t

        def g(t):
            return mp.re(mp.exp(h(t)))

        sigma = 1 / mp.sqrt(phi)
        floor = -(dps + 3) * mp.log(10)
        points, t = [mp.mpf(0)], mp.mpf(0)
        while t == 0 or mp.re(h(t)) >= floor:
            slope = abs(mp.re((1 + 1j * c * t) ** (alpha - 1)) - 1)
            t += min(sigma, mp.pi / slope) if slope > 0 else sigma
            points.append(t)
            if len(points) > 20000:
                return None
        return mp.quad(g, points) / mp.pi


def main():
    mp.mp.dps = 40
    xa_p, xa_d = nodes(16), nodes(26)
    rng = random.Random(15)
    picks = set()
    for b in range(6, 12):
        for j in (0, 25):
            for i in (0, 15):
                picks.add((b, j, i))
        for _ in range(10):
            picks.add((b, rng.randrange(26), rng.randrange(16)))
    for i in range(16):  # block 11's telling row
        picks.add((11, 25, i))
    rows = ['block,j,i,p,phi_u,value,route']
    for b, j, i in sorted(picks):
        p, phi = node_point(b, j, i, xa_p, xa_d)
        digits = series_digits(p, phi)
        if digits is not None and digits <= MAX_DIGITS:
            f, route = series(p, phi, digits), 'series'
        elif phi <= mp.mpf('0.05'):
            f, route = real_axis(p, phi), 'real_axis'
        else:
            print('no second route at', b, j, i, flush=True)
            continue
        if f is None:
            print('no second route at', b, j, i, flush=True)
            continue
        rows.append('%d,%d,%d,%s,%s,%s,%s' % (b, j, i, mp.nstr(p, 17), mp.nstr(phi, 17),
                                             mp.nstr(f * mp.sqrt(phi), 20), route))
        print(rows[-1], flush=True)
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_grid_a_check.csv')
    with open(out, 'w') as fh:
        fh.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
