#!/usr/bin/env python3
"""Stored grids of the Tweedie unit density f*(phi') on Chebyshev points of the first kind,
with mpmath: grid A holds f* sqrt(phi') per power block, grid B f* phi'^(3 - p) for
1.9 <= p <= 2.1, phi' >= 0.9.

Blocks 0-5 (p < 2) and grid B come from the series (tweedie_tables.py). Blocks 6-11 (p > 2)
reach phi' down to about 3e-4, where the alternating series cancels over e^|K| with |K| up
to 5e6; they come from the Fourier inversion integral instead, taken along the ray
t = r e^(-i beta) of the complex plane (the integrand is analytic below the real axis down to
its branch point at t = -i/((p-1) phi')), where it decays like e^(-r sin beta) and no longer
needs an extrapolation of oscillating panels: Gauss-Legendre panels at 30 digits, about
0.2 s a node.

Run by hand, never in CI:
    tweedie_grid_tables.py work K N [DIR]   worker K of N: blocks 6-11, node by node, each
                                            value appended to DIR/grid_a_K.csv as it is found
                                            (a rerun skips the nodes already there), progress
                                            in DIR/progress_K.txt
    tweedie_grid_tables.py emit [DIR]       writes numerics/discrete/tweedie_grid_tables.cpp
                                            from the series and the workers' files
DIR defaults to build/tweedie_grid.
"""
import os
import sys
import time
import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_tables import unit_density  # noqa: E402

BLOCKS = [  # (lower power, power width, largest phi')
    (1.1, 0.1, 0.1), (1.2, 0.1, 0.3), (1.3, 0.1, 0.5), (1.4, 0.1, 0.8), (1.5, 0.4, 0.9),
    (1.9, 0.1, 0.9), (2.0, 0.1, 0.9), (2.1, 0.9, 0.9), (3.0, 1.0, 0.9), (4.0, 1.0, 0.9),
    (5.0, 2.0, 0.5), (7.0, 3.0, 0.3),
]
SERIES_BLOCKS = 6  # blocks 0 ... 5 (p < 2) from the series, the others by inversion
INVERSION_DPS = 30
RAY_ANGLE = '0.7'


def inversion_unit_density(p, phi, beta=RAY_ANGLE, dps=INVERSION_DPS):
    """f*(phi') for p > 2: (1/pi) Re of the integral over t > 0 of exp(K(it) - it), with
    K(s) = ((1 + (1-p) phi' s)^alpha - 1) / ((2-p) phi') the cumulant function of the mean-1
    variable, along t = r e^(-i beta)."""
    with mp.workdps(dps + 5):
        p = mp.mpf(p); phi = mp.mpf(phi); beta = mp.mpf(beta)
        alpha = (2 - p) / (1 - p)
        c = (1 - p) * phi
        den = (2 - p) * phi
        rot = mp.exp(-1j * beta)

        def h(r):
            t = r * rot
            return ((1 + 1j * c * t) ** alpha - 1) / den - 1j * t

        def dh(r):
            t = r * rot
            return 1j * rot * ((1 + 1j * c * t) ** (alpha - 1) - 1)

        def g(r):
            return mp.exp(h(r)) * rot

        # Panels short where the phase or the modulus moves fast, at most two standard
        # deviations of the characteristic function's Gaussian core, to below 10^-(dps+3).
        width = 2 / mp.sqrt(phi)
        floor = -(dps + 3) * mp.log(10)
        points = [mp.mpf(0)]
        r = mp.mpf(0)
        while mp.re(h(r)) >= floor or r == 0:
            d = abs(dh(r))
            r += min(width, max(mp.mpf('0.3'), 4 / d)) if d > 0 else width
            points.append(r)
            if len(points) > 100000:
                raise RuntimeError('no decay at p=%s phi=%s' % (p, phi))
        value = mp.quad(g, points, method='gauss-legendre')
        return mp.re(value) / mp.pi


def node_point(b, j, i, xa_p, xa_d):
    lo, width, reach = BLOCKS[b]
    return (mp.mpf(lo) + (xa_p[i] + 1) / 2 * mp.mpf(width),
            (xa_d[j] + 1) / 2 * mp.mpf(reach))


def inversion_nodes():
    return [(b, j, i) for b in range(SERIES_BLOCKS, len(BLOCKS))
            for j in range(26) for i in range(16)]


def read_checkpoints(folder):
    found = {}
    if not os.path.isdir(folder):
        return found
    for name in sorted(os.listdir(folder)):
        if name.startswith('grid_a_') and name.endswith('.csv'):
            with open(os.path.join(folder, name)) as fh:
                for line in fh:
                    parts = line.strip().split(',')
                    if len(parts) == 4:
                        found[tuple(int(x) for x in parts[:3])] = mp.mpf(parts[3])
    return found


def work(worker, workers, folder):
    mp.mp.dps = 40
    os.makedirs(folder, exist_ok=True)
    xa_p, xa_d = nodes(16), nodes(26)
    done = read_checkpoints(folder)
    mine = [n for k, n in enumerate(inversion_nodes()) if k % workers == worker]
    todo = [n for n in mine if n not in done]
    out = open(os.path.join(folder, 'grid_a_%d.csv' % worker), 'a')
    start = time.time()
    for count, (b, j, i) in enumerate(todo, 1):
        p, phi = node_point(b, j, i, xa_p, xa_d)
        v = inversion_unit_density(p, phi) * mp.sqrt(phi)
        out.write('%d,%d,%d,%s\n' % (b, j, i, mp.nstr(v, INVERSION_DPS - 2)))
        out.flush()
        os.fsync(out.fileno())
        with open(os.path.join(folder, 'progress_%d.txt' % worker), 'w') as fh:
            fh.write('%d of %d left at start done, %d of %d assigned, %.0f s, last %d,%d,%d\n'
                     % (count, len(todo), len(mine) - len(todo) + count, len(mine),
                        time.time() - start, b, j, i))
    out.close()


def nodes(n):
    return [-mp.cos((2 * k - 1) * mp.pi / (2 * n)) for k in range(1, n + 1)]


def weights(x):
    out = []
    for k in range(len(x)):
        prod = mp.mpf(1)
        for j in range(len(x)):
            if j != k:
                prod *= x[k] - x[j]
        out.append(1 / prod)
    return out


def gamma_unit_density(phi):
    k = 1 / mp.mpf(phi)
    return mp.exp((k - 1) * mp.log(k) - k - mp.loggamma(k)) * k


def fmt(v):
    return repr(float(v))


def emit(name, values, per_line=4):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('        ' + ', '.join(fmt(v) for v in values[i:i + per_line]) + ',')
    return '    // %s\n    {\n%s\n    },\n' % (name, '\n'.join(lines))


def write_tables(folder):
    mp.mp.dps = 40
    xa_p, xa_d = nodes(16), nodes(26)
    xb_p, xb_d = nodes(15), nodes(25)
    stored = read_checkpoints(folder)
    missing = [n for n in inversion_nodes() if n not in stored]
    if missing:
        sys.exit('%d grid A nodes above 2 not computed yet, first %s' % (len(missing), missing[0]))
    blocks = []
    for b, (lo, width, reach) in enumerate(BLOCKS):
        rows = []
        for j, v in enumerate(xa_d):
            phi = (v + 1) / 2 * reach
            row = []
            for i, u in enumerate(xa_p):
                p = lo + (u + 1) / 2 * width
                row.append(unit_density(p, phi) * mp.sqrt(phi) if b < SERIES_BLOCKS
                           else stored[(b, j, i)])
            rows.append(row)
        blocks.append(rows)
    grid_b = []
    for v in xb_d:
        phi = mp.mpf('1.8') / (v + 1)
        row = []
        for u in xb_p:
            p = mp.mpf('1.9') + (u + 1) / 2 * mp.mpf('0.2')
            f = gamma_unit_density(phi) if abs(p - 2) < mp.mpf('1e-30') else unit_density(p, phi)
            row.append(f * phi ** (3 - p))
        grid_b.append(row)

    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'tweedie_grid_tables.cpp')
    text = ['// Generated by tools/reference/tweedie_grid_tables.py: Tweedie unit densities on',
            '// Chebyshev grids (grid A: f* sqrt(phi\'); grid B: f* phi\'^(3 - p)). Do not edit.',
            '#include "numerics/discrete/tweedie.hpp"', '',
            'const TweedieGridA tweedie_grid_a = {']
    body = emit('power nodes', xa_p) + emit('dispersion nodes', xa_d)
    body += emit('power weights', weights(xa_p)) + emit('dispersion weights', weights(xa_d))
    body += '    {\n'
    for b, rows in enumerate(blocks):
        body += '        // block %d\n        {\n' % b
        for row in rows:
            body += '            {' + ', '.join(fmt(v) for v in row) + '},\n'
        body += '        },\n'
    body += '    },\n'
    text.append(body + '};\n')
    text.append('const TweedieGridB tweedie_grid_b = {')
    body = emit('power nodes', xb_p) + emit('dispersion nodes', xb_d)
    body += emit('power weights', weights(xb_p)) + emit('dispersion weights', weights(xb_d))
    body += '    {\n'
    for row in grid_b:
        body += '        {' + ', '.join(fmt(v) for v in row) + '},\n'
    body += '    },\n'
    text.append(body + '};\n')
    with open(out, 'w') as fh:
        fh.write('\n'.join(text))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, '..', '..', 'build', 'tweedie_grid')
    args = sys.argv[1:]
    if len(args) >= 3 and args[0] == 'work':
        work(int(args[1]), int(args[2]), args[3] if len(args) > 3 else default)
    elif args and args[0] == 'emit':
        write_tables(args[1] if len(args) > 1 else default)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
