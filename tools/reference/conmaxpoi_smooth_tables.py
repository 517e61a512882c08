#!/usr/bin/python3
"""Reference values of the Conway-Maxwell-Poisson distribution where it is wide (standard
deviations sqrt(lambda^(1/nu)/nu) from 1e3 to 5e5): ln Z, log masses and upper-tail quantiles.

Every sum is taken at 40 digits in mpmath relative to its first term (m = floor(lambda^(1/nu))):
the counts below 64 term by term, the rest by mpmath's own Euler-Maclaurin summation (sumem:
tanh-sinh quadrature of the integral and numerical derivatives at the ends), checked against the
plain sum of the terms at the first case of moderate width. The quantile is the least k with
P(X > k) <= p, found from the normal start by secant steps on ln P(X > k) and confirmed by both
inequalities (P(X > q) <= p < P(X > q - 1)); the smaller tail is always the one summed.

Columns: kind (logz, logpmf, quantile), rate, disp, x (the count of logpmf, p of quantile; 0 for
logz), value (ln Z, ln P(X = x), or the quantile), margin (quantile rows: the relative distance
of ln p from the nearer of ln P(X > q) and ln P(X > q - 1); 0 otherwise).

Run by hand:  /usr/bin/python3 tools/reference/conmaxpoi_smooth_tables.py
Writes numerics/discrete/testdata/conmaxpoi_smooth.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata", "conmaxpoi_smooth.csv")
CASES = [
    (1000.0, 0.5),
    (10000.0, 0.5),
    (1e6, 0.7),
    (1.5, 0.020018519197780811),
    (1.4276966533564717, 0.017481402928875362),
    (3.0, 0.051655466237540359),
    (1.0919538072875763, 0.0042348393450495347),
    (1.02, 0.002),
]
# Modes below 20 whose terms fall slowly (Z takes more than 2000 of them): ln Z, the mean and
# the variance besides, every sum term by term.
SLOW = [(0.999, 0.001), (0.99, 0.0005), (1.0001, 0.002)]
PROBS = ["1e-300", "1e-100", "1e-10", "0.01", "0.5", "0.99", "0.999999999999"]
DIRECT = 64


class Law:
    def __init__(self, lam, nu, direct=False):
        self.lam, self.nu = mp.mpf(lam), mp.mpf(nu)
        self.direct = direct
        self.L = mp.log(self.lam)
        self.d = self.lam ** (1 / self.nu)
        self.m = int(mp.floor(self.d))
        lo, up = self.log_lower(self.m), self.log_upper(self.m + 1)
        self.log_z = mp.log(mp.exp(lo - up) + 1) + up

    def g(self, j):
        return j * self.L - self.nu * mp.loggamma(j + 1)

    def log_upper(self, a):
        """ln of the sum over j >= a of e^g(j), a >= the mode (sumem relative to the first term:
        its tolerance is absolute)"""
        ga = self.g(a)
        if self.direct:
            return ga + mp.log(self.plain(a))
        return ga + mp.log(mp.sumem(lambda j: mp.exp(self.g(j) - ga), [a, mp.inf]))

    def plain(self, a, power=0):
        """sum over j >= a of j^power e^(g(j) - g(a)), term by term to 1e-45 of the sum"""
        t, s, j = mp.mpf(1), mp.mpf(0), a
        while True:
            s += t * mp.mpf(j) ** power
            t *= self.lam / (j + 1) ** self.nu
            j += 1
            if t * (mp.mpf(j) ** power + 1) < mp.mpf(10) ** -45 * s and self.lam / (j + 1) ** self.nu < 1:
                return s

    def moments(self):
        """mean and variance: the sums of j and j^2 against Z, all from 0"""
        assert self.direct
        z, s1, s2 = self.plain(0), self.plain(0, 1), self.plain(0, 2)
        mean = s1 / z
        return mean, s2 / z - mean * mean

    def log_lower(self, b):
        """ln of the sum over j = 0 ... b of e^g(j), b <= the mode"""
        gb = self.g(b)
        term = lambda j: mp.exp(self.g(j) - gb)
        s = mp.fsum(term(j) for j in range(0, min(b, DIRECT - 1) + 1))
        if b >= DIRECT:
            assert not self.direct
            s += mp.sumem(term, [DIRECT, b])
        return gb + mp.log(s)

    def log_sf(self, k):
        """ln P(X > k), through the smaller tail"""
        if k >= self.m:
            return self.log_upper(k + 1) - self.log_z
        return mp.log(1 - mp.exp(self.log_lower(k) - self.log_z))

    def quantile(self, p):
        lp = mp.log(p)
        sd = mp.sqrt(self.d / self.nu)
        if p < mp.mpf("1e-10"):
            u = 2 * mp.log(1 / p)
            z = mp.sqrt(u - mp.log(2 * mp.pi * u))
        else:
            z = -mp.sqrt(2) * mp.erfinv(2 * p - 1)
        k = int(mp.floor(self.d + sd * z))
        cache = {}

        def t(k):
            if k not in cache:
                cache[k] = self.log_sf(k) if k >= 0 else mp.mpf(0)
            return cache[k]

        # secant steps on the log tail, then single steps to the least k with t(k) <= lp
        k1 = k + max(1, int(sd / 10))
        for _ in range(30):
            t0, t1 = t(k), t(k1)
            if t0 == t1:
                break
            k2 = int(mp.nint(k1 + (lp - t1) * (k1 - k) / (t1 - t0)))
            k, k1 = k1, k2
            if abs(k1 - k) <= 1:
                break
        # bracket lo < q <= hi (t(lo) > lp >= t(hi), t(-1) = 0) and halve it
        k = max(k1, 0)
        step = 1
        if t(k) > lp:
            lo, hi = k, k + step
            while t(hi) > lp:
                lo, step = hi, 2 * step
                hi = lo + step
        else:
            hi, lo = k, k - step
            while lo >= 0 and t(lo) <= lp:
                hi, step = lo, 2 * step
                lo = max(hi - step, -1)
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if t(mid) > lp:
                lo = mid
            else:
                hi = mid
        k = hi
        assert t(k) <= lp and (k == 0 or t(k - 1) > lp)
        margin = min(abs(t(k) - lp), abs(t(k - 1) - lp) if k > 0 else mp.inf) / abs(lp)
        return k, margin


def main():
    # The Euler-Maclaurin sums against the plain one where the latter is short.
    law = Law(1000.0, 0.5)
    a = law.m + 30000
    plain, t, j = mp.mpf(0), mp.mpf(1), a
    while t > mp.mpf(10) ** -45 * plain or j == a:
        plain += t
        t *= law.lam / (j + 1) ** law.nu
        j += 1
    assert abs(law.g(a) + mp.log(plain) - law.log_upper(a)) < mp.mpf(10) ** -30
    rows = []
    for lam, nu in CASES:
        law = Law(lam, nu)
        rows.append(["logz", lam, nu, 0, mp.nstr(law.log_z, 20), 0])
        sd = float(mp.sqrt(law.d / law.nu))
        for k in sorted({law.m, law.m + int(3 * sd), max(0, law.m - int(3 * sd)), law.m + int(30 * sd)}):
            rows.append(["logpmf", lam, nu, k, mp.nstr(law.g(k) - law.log_z, 20), 0])
        for p in PROBS:
            q, margin = law.quantile(mp.mpf(float(p)))  # the double the kernel is given
            rows.append(["quantile", lam, nu, float(mp.mpf(p)), q, mp.nstr(margin, 3)])
        print(lam, nu, "done", flush=True)
    for lam, nu in SLOW:
        law = Law(lam, nu, direct=True)
        mean, var = law.moments()
        rows.append(["logz", lam, nu, 0, mp.nstr(law.log_z, 20), 0])
        rows.append(["mean", lam, nu, 0, mp.nstr(mean, 20), 0])
        rows.append(["var", lam, nu, 0, mp.nstr(var, 20), 0])
        for k in (0, 100, 1000):
            rows.append(["logpmf", lam, nu, k, mp.nstr(law.g(k) - law.log_z, 20), 0])
        for p in PROBS:
            q, margin = law.quantile(mp.mpf(float(p)))
            rows.append(["quantile", lam, nu, float(mp.mpf(p)), q, mp.nstr(margin, 3)])
        print(lam, nu, "done", flush=True)
    with open(OUT, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["kind", "rate", "disp", "x", "value", "margin"])
        for r in rows:
            out.writerow([r[0], repr(float(r[1])), repr(float(r[2])),
                          repr(float(r[3])) if r[0] == "quantile" else r[3], r[4], r[5]])


if __name__ == "__main__":
    main()
