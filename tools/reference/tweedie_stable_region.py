#!/usr/bin/env python3
"""Reference tails of the Tweedie law from power 5 on where phi mu^(p-2) is large
(lambda = mu^(2-p) / (phi (p-2)) below 1), where the density integrals give way and the
upper quantile comes from the tilted positive stable form of the law.

Each row holds a point x (the quantile of prob as this build finds it) and the smaller tail
there, ln S(x) for prob up to 1/2 and ln F(x) above, with mpmath (30 digits working, 20 kept) from Kanter's
integral of the positive stable law of index a = (p-2)/(p-1): Y = c Z with c = (p-1) phi
mu^(p-1), Z stable of scale lambda^(1/a) tilted by e^-z, so that with K = A(theta) lambda^(p-1),
A = sin(a t)^(p-2) sin((1-a) t) / sin(t)^(p-1) and W = K (y/c)^-(p-2)
  F(y) = e^lambda / pi int_0^pi int_W^inf exp(-w - (K/w)^(1/(p-2))) dw dtheta
and S(y) the same over (0, W). At p = 3 the form gives the inverse Gaussian tails in closed
form (checked in main()); two upper tails are checked against the Dunn-Smyth series density
integrated (tweedie_upper_tail_wide.log_sf) when run with --series.

Writes numerics/discrete/testdata/tweedie_stable_region.csv (p, mu, phi, prob, x, log_tail).
Run by hand: python3 tools/reference/tweedie_stable_region.py [--series]
"""
import os
import sys

import mpmath as mp

DPS = 20
mp.mp.dps = DPS


def log_tails(p, mu, phi, y, upper):
    with mp.workdps(DPS + 10):
        p, mu, phi, y = mp.mpf(p), mp.mpf(mu), mp.mpf(phi), mp.mpf(y)
        a = (p - 2) / (p - 1)
        lam = mu ** (2 - p) / (phi * (p - 2))
        log_u = mp.log(y) - mp.log((p - 1) * phi) - (p - 1) * mp.log(mu)
        q = 1 / (p - 2)

        def log_a(t):
            # (|sin t|: the panel ends near pi are rounded at a lower precision)
            return ((p - 2) * mp.log(mp.sin(a * t)) + mp.log(mp.sin((1 - a) * t))
                    - (p - 1) * mp.log(abs(mp.sin(t))))

        def inner(t):
            lk = log_a(t) + (p - 1) * mp.log(lam)
            big_w = mp.exp(lk - (p - 2) * log_u)
            f = lambda w: mp.exp(-w - mp.exp(q * (lk - mp.log(w)))) if w > 0 else mp.mpf(0)
            peak = mp.exp((mp.log(q) + q * lk) / (q + 1))
            if upper:
                pts = [0, big_w] if peak >= big_w else [0, peak, big_w]
            else:
                pts = [big_w, mp.inf] if peak <= big_w else [big_w, peak, mp.inf]
            return mp.quad(f, pts)

        pts = sorted(set([mp.mpf(0)] + [mp.pi * mp.mpf(10) ** -k for k in range(1, 12)]
                         + [mp.pi / 2] + [mp.pi - mp.pi * mp.mpf(10) ** -k for k in range(1, 25)]
                         + [mp.pi]))
        return lam + mp.log(mp.quad(inner, pts)) - mp.log(mp.pi)


CASES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "tweedie_stable_region_cases.txt")


def main():
    if "--series" in sys.argv:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from tweedie_upper_tail_wide import log_sf  # noqa: E402
        for p, mu, phi, y in [("10", "1000", "10", "7.4e4"), ("20", "1e6", "1", "2.5e3")]:
            print(p, mu, phi, y, mp.nstr(log_tails(p, mu, phi, y, True), 20),
                  mp.nstr(log_sf(p, mu, phi, y), 20), flush=True)
        return
    # p = 3 is the inverse Gaussian of mean mu and shape 1/phi.
    with mp.workdps(DPS + 10):
        mu, phi, y = mp.mpf(2), mp.mpf("0.7"), mp.mpf("1.3")
        z = mp.sqrt(1 / (phi * y))
        ig = mp.ncdf(z * (y / mu - 1)) + mp.exp(2 / (phi * mu)) * mp.ncdf(-z * (y / mu + 1))
        assert abs(mp.exp(log_tails(3, "2", "0.7", "1.3", False)) / ig - 1) < mp.mpf(10) ** -18
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "..", "numerics", "discrete", "testdata",
                       "tweedie_stable_region.csv")
    part = int(sys.argv[1]) if len(sys.argv) > 2 else None
    parts = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    cases = [l.split() for l in open(CASES_FILE) if l.strip() and not l.startswith("#")]
    with open(out if part is None else out + ".part%d" % part, "w") as f:
        if part is None:
            f.write("p,mu,phi,prob,x,log_tail\n")
        for i, (p, mu, phi, prob, x) in enumerate(cases):
            if part is not None and i % parts != part:
                continue
            lt = log_tails(p, mu, phi, x, mp.mpf(prob) <= mp.mpf("0.5"))
            line = "%s,%s,%s,%s,%s,%s" % (p, mu, phi, prob, x, mp.nstr(lt, 22))
            f.write(line + "\n")
            f.flush()
            print(line, flush=True)


if __name__ == "__main__":
    main()
