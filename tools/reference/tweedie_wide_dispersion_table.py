#!/usr/bin/env python3
"""Reference unit densities of the Tweedie family for powers 1.9 to 2.1 and unit dispersions
phi' from 0.9 to 1e300, where the stored grids stop, by two routes with mpmath:

1. The series (tweedie_tables.py): below 2 the compound Poisson sum of gamma densities, above
   2 the Dunn-Smyth alternating series at raised precision, where its cancellation e^(2K),
   K = 1/((p-1)(p-2)phi'), stays moderate (K < 50).
2. The Fourier inversion integral along the ray t = r e^(-i beta) of the complex plane,
       f*(phi') = (1/pi) Re int e^(-it) (expm1(K(it)) + 1/((2-p)phi')) dt,
   K(s) = ((1 + (1-p)phi' s)^alpha - 1)/((2-p)phi'), where the terms subtracted from the
   characteristic function (the e^(-it) of the point mass and of the constant) integrate to
   a purely imaginary value along the ray; on r in (0, 1] in the variable ln r by tanh-sinh
   (the integrand turns at r = 1/((p-1)phi'), decades below 1 for large phi'), beyond by
   Gauss-Legendre panels of unit length until it falls 10^-35 below its size at r = 1; at
   beta = 0.7 and 30 digits.
The value is the series' where it is used (the ray then confirms it), else the ray's, confirmed
by the same integral along another ray (beta = 1.1). A row is kept when its two routes agree to 5e-12 (1 + |ln f*|) in the log
(route2_diff), which is the ray's own accuracy at phi' = 1e300.

Run by hand, never in CI (about 20 minutes on three cores):
    tweedie_wide_dispersion_table.py
writes numerics/discrete/testdata/tweedie_wide_dispersion.csv (p, phi_u, log_f, route2_diff).
"""
import os
import sys
from multiprocessing import Pool
import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_tables import unit_density  # noqa: E402

POWERS = ['1.9', '1.901', '1.91', '1.93', '1.95', '1.97', '1.98', '1.99', '1.995', '1.999',
          '1.9999', '1.99999', '2.00001', '2.0001', '2.001', '2.005', '2.01', '2.02', '2.04',
          '2.06', '2.08', '2.09', '2.1']
DISPERSIONS = ['0.9000001', '0.95', '1', '1.3', '1.8', '2.5', '4', '7', '12', '20', '50',
               '100', '300', '1e3', '1e4', '1e5', '1e6', '1e8', '1e10', '1e15', '1e20', '1e30',
               '1e50', '1e100', '1e150', '1e200', '1e250', '1e300']
AGREE = mp.mpf('5e-12')


def ray_density(p, phi, beta='0.7', dps=30):
    with mp.workdps(dps + 10):
        p = mp.mpf(p); phi = mp.mpf(phi); beta = mp.mpf(beta)
        alpha = (2 - p) / (1 - p)
        c = (1 - p) * phi
        den = (2 - p) * phi
        rot = mp.exp(-1j * beta)

        def K(t):
            z = 1j * c * t
            if abs(z) < mp.mpf(10) ** (-(dps // 2)):
                return (alpha * z + alpha * (alpha - 1) / 2 * z * z) / den
            return mp.expm1(alpha * mp.log1p(z)) / den

        def g(r):
            t = r * rot
            return mp.exp(-1j * t) * (mp.expm1(K(t)) + 1 / den) * rot

        def g_log(u):  # r = e^u on (0, 1]
            r = mp.exp(u)
            return g(r) * r

        cuts = [mp.ninf]
        u = mp.log(mp.mpf('1e-8') / abs(c))
        while u < 0:
            cuts.append(u)
            u += 1
        cuts.append(mp.mpf(0))
        near = mp.quad(g_log, cuts)
        points = [mp.mpf(1)]
        top = abs(g(mp.mpf(1)))
        r = mp.mpf(1)
        while True:
            r += 1
            points.append(r)
            if r > 5 and abs(g(r)) < top * mp.mpf(10) ** (-(dps + 5)):
                break
            if len(points) > 5000:
                raise RuntimeError('no decay at p=%s phi=%s' % (p, phi))
        far = mp.quad(g, points, method='gauss-legendre')
        return mp.re(near + far) / mp.pi


def series_log(p, phi):
    P = mp.mpf(p)
    K = abs(1 / ((1 - P) * (2 - P) * mp.mpf(phi)))
    if P > 2 and K >= 50:
        return None
    f = unit_density(p, phi)
    if not f > 0:
        return None
    return mp.log(f)


def row(point):
    p, phi = point
    mp.mp.dps = 40
    s = series_log(p, phi)
    ray = mp.log(ray_density(p, phi))
    if s is not None:
        first, second = s, ray
    else:
        first, second = ray, mp.log(ray_density(p, phi, beta='1.1'))
    if mp.im(first) != 0 or mp.im(second) != 0 or abs(first - second) > AGREE * (1 + abs(first)):
        return None
    return '%s,%s,%s,%s' % (p, phi, mp.nstr(first, 17), mp.nstr(abs(first - second), 3))


def main():
    points = [(p, phi) for p in POWERS for phi in DISPERSIONS]
    with Pool(3) as pool:
        rows = [r for r in pool.map(row, points, chunksize=1) if r is not None]
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_wide_dispersion.csv')
    with open(out, 'w') as fh:
        fh.write('p,phi_u,log_f,route2_diff\n' + '\n'.join(rows) + '\n')
    print('%d of %d points kept' % (len(rows), len(points)))


if __name__ == '__main__':
    main()
