#!/usr/bin/python3
"""Reference upper-tail quantiles of the generalized Poisson distribution with eta from 0.9 to
1 - 1e-6 and p down to 1e-300, where the term ratio of the upper tail nears 1 and a sum of the
masses one by one takes some 37/(eta - 1 - ln eta) terms (mpmath, 40 digits).

Each row: theta, eta, p, q = the least count with P(X > q) <= p, and margin = P(X > q - 1)/p - 1
(how far the count below lies from reaching p; a count whose tail is within the near-point
tolerance of p may stand for it); q empty when the answer lies beyond 2147483647.

P(X > k) = sum over j > k of P(X = j), P(X = j) = theta (theta + eta j)^(j-1) e^(-theta-eta j)/j!:
the masses one by one until neighbouring masses differ by less than 5 % (at least 20 of them),
then the Euler-Maclaurin form of the rest: the integral by mpmath's quadrature (of the masses
relative to the first, as its test of convergence is absolute) on intervals ending at 4^i
beyond the start and at whole deviations about the mean, up to 300/(eta - 1 - ln eta) beyond
the bulk, and the end corrections to the 13th derivative (mpmath's numerical derivatives). At
theta 3, eta 0.99292976650768683, k 15243527 it agrees with 3546353 masses summed one by one
to 20 digits. The quantile: a bracket by quadrupling counts (from 8 deviations below the mean,
where P(X > k) > 1/2 by Cantelli's inequality), then regula falsi on ln P(X > k) - ln p over
whole counts, ended by the two tails on either side of the answer. Rows whose mass is too wide
for these sums (theta 1e6 at eta 1 - 1e-6) are left out.

Run by hand:  /usr/bin/python3 tools/reference/genpoisson_slow_tail_table.py
(or in parts: genpoisson_slow_tail_table.py PART PARTS, each writing the table's name + .partN).
Writes numerics/discrete/testdata/genpoisson_slow_tail_quantiles.csv.
"""
import csv
import os
import sys

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "genpoisson_slow_tail_quantiles.csv")
K_MAX = 2147483647
THETAS = [1e-300, 1e-6, 0.56381334024072582, 3.0, 35.475189298842565, 1000.0, 1e6]
ETAS = [0.9, 0.99, 0.99292976650768683, 0.995, 0.999, 0.99999, 0.999999]
THETA_ONLY = float(os.environ.get("THETA_ONLY", "0"))  # regenerate the rows of one theta
ETA_ONLY = float(os.environ.get("ETA_ONLY", "0"))  # or of one eta
PS = [1e-300, 3.3225217686590797e-222, 1e-100, 1e-20, 1e-3]


class Tail:
    def __init__(self, theta, eta):
        self.th = mp.mpf(theta)
        self.et = mp.mpf(eta)
        self.cache = {}

    def log_mass(self, x):
        th, et = self.th, self.et
        return mp.log(th) - th + (x - 1) * mp.log(th + et * x) - mp.loggamma(x + 1) - et * x

    def mass(self, x):
        return mp.exp(self.log_mass(x))

    def sf(self, k):
        """P(X > k) for a whole k >= 0."""
        if k in self.cache:
            return self.cache[k]
        s = mp.mpf(0)
        j = k + 1
        while True:
            lam = self.log_mass(j) - self.log_mass(j + 1)
            if j >= k + 20 and abs(lam) < 0.05:
                break
            s += self.mass(j)
            j += 1
            if j > k + 200000:
                raise RuntimeError("no slowly varying rest")
        a = mp.mpf(j)
        mean = self.th / (1 - self.et)
        sd = mp.sqrt(mean) / (1 - self.et)
        # Beyond 40 deviations above the mean the masses fall faster than e^(-c x) (the log
        # mass is convex there), and 300/c further on leave less than e^-300 of the rest;
        # further out the formula's terms, of size x ln x, would cancel beyond the working
        # digits.
        c = self.et - 1 - mp.log(self.et)
        end = max(a, mean + 40 * sd) + 300 / c
        pts = sorted(set([a + 4 ** i for i in range(0, 60) if a + 4 ** i < end] +
                         [mean + m * sd for m in range(-8, 9) if a < mean + m * sd < end]))
        pts = [a] + pts + [end]
        # Relative to the mass at a: mpmath's quadrature ends on an absolute change.
        la = self.log_mass(a)
        rel = lambda x: mp.exp(self.log_mass(x) - la)
        integral = mp.quad(rel, pts)
        corr = mp.mpf(1) / 2
        for i in range(1, 8):
            corr -= mp.bernoulli(2 * i) / mp.factorial(2 * i) * mp.diff(rel, a, 2 * i - 1)
        v = s + mp.exp(la) * (integral + corr)
        self.cache[k] = v
        return v


def quantile(theta, eta, p):
    """(q, margin), q None beyond K_MAX."""
    t = Tail(theta, eta)
    p = mp.mpf(p)
    s0 = 1 - mp.exp(-t.th)
    if s0 <= p:
        return 0, None
    # P(X <= mean - m sd) <= 1/(1 + m^2) (Cantelli), so 3 deviations below the mean
    # P(X > k) >= 0.9 > p, and 8 below P(X > k) > 1/2 > p, where the masses vary slowly if
    # the mean is large.
    mean = t.th / (1 - t.et)
    sd = mp.sqrt(mean) / (1 - t.et)
    if K_MAX <= mean - 3 * sd:
        return None, None
    lo = max(0, int(mp.floor(mean - 8 * sd)))
    hi = lo + 1
    while t.sf(hi) > p:
        if hi == K_MAX:
            return None, None
        lo, hi = hi, min(4 * hi, K_MAX)
    assert p <= mp.mpf(1e-3)
    lp = mp.log(p)
    f_lo = mp.log(t.sf(lo)) - lp if lo > 0 else mp.log(s0) - lp
    f_hi = mp.log(t.sf(hi)) - lp
    side = 0
    while hi - lo > 1:
        # regula falsi (Illinois) on whole counts, kept strictly inside the bracket
        m = lo + (hi - lo) * f_lo / (f_lo - f_hi)
        m = int(mp.floor(m))
        m = min(max(m, lo + 1), hi - 1)
        fm = mp.log(t.sf(m)) - lp
        if fm > 0:
            lo, f_lo = m, fm
            if side == -1:
                f_hi /= 2
            side = -1
        else:
            hi, f_hi = m, fm
            if side == 1:
                f_lo /= 2
            side = 1
    below = t.sf(hi - 1) if hi > 1 else s0
    assert t.sf(hi) <= p < below
    return hi, below / p - 1


def main():
    part = int(sys.argv[1]) if len(sys.argv) > 2 else 0
    parts = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rows = []
    n = 0
    for eta in ETAS:
        for theta in THETAS:
            for p in PS:
                n += 1
                if n % parts != part or (THETA_ONLY and theta != THETA_ONLY) or \
                        (ETA_ONLY and eta != ETA_ONLY):
                    continue
                try:
                    q, margin = quantile(theta, eta, p)
                except RuntimeError:
                    # a mass too wide for the sums above (theta 1e6 at eta 1 - 1e-6): no row
                    print("skipped", theta, eta, p, flush=True)
                    continue
                rows.append([repr(theta), repr(eta), repr(p), "" if q is None else str(q),
                             "" if margin is None else mp.nstr(margin, 6), "mpmath"])
                print(*rows[-1], flush=True)
    out = OUT if parts == 1 else OUT + ".part%d" % part
    with open(out, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["theta", "eta", "p", "q", "margin", "source"])
        w.writerows(rows)


if __name__ == "__main__":
    main()
