#!/usr/bin/env python3
"""Reference upper tails of the Tweedie law from power 5 on, at small lambda
(lambda = mu^(2-p) / (phi (p-2)) from e^-60 to 1), at points from c e^-60 to c e^3
(c = (p-1) phi mu^(p-1)), independent of the stable form: where the tail is one jump of the
law's Levy measure to 1e-16 of itself (lambda (2 + 1/t + t^-a) below 1e-16, t = x/c,
a = (p-2)/(p-1)), ln S = ln(lambda a Gamma(-a, t) / Gamma(1-a)) at 40 digits ("jump");
elsewhere the Dunn-Smyth series density integrated over ln x from x outward, with mpmath
(tweedie_upper_tail_wide.log_sf, 25 digits; "series"), which at powers above 20 can miss
by 1e-10 of ln S where the jump form holds. The first rows are points where the stable form's outer integral, whose panels
across the peak of S bent too much, missed ln S by 1e-12 to 2e-7 of itself; the rest
ordinary points of the same random sweep. Points where the series' quadrature gives way are
left out.

Cases: tweedie_stable_peak_cases.txt (p, mu, phi, x). Writes
numerics/discrete/testdata/tweedie_stable_peak_tails.csv (p, mu, phi, x, log_sf, source).
Run by hand: python3 tools/reference/tweedie_stable_peak_tails.py [PART PARTS]
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_upper_tail_wide import log_sf  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    out = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                       "tweedie_stable_peak_tails.csv")
    part = int(sys.argv[1]) if len(sys.argv) > 2 else None
    parts = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    cases = [l.split() for l in open(os.path.join(HERE, "tweedie_stable_peak_cases.txt"))
             if l.strip() and not l.startswith("#")]
    with open(out if part is None else out + ".part%d" % part, "w") as f:
        if part is None:
            f.write("p,mu,phi,x,log_sf,source\n")
        for i, (p, mu, phi, x) in enumerate(cases):
            if part is not None and i % parts != part:
                continue
            source = ""
            with mp.workdps(40):
                P, M, F, X = (mp.mpf(v) for v in (p, mu, phi, x))
                a = (P - 2) / (P - 1)
                lam = M ** (2 - P) / (F * (P - 2))
                t = X / ((P - 1) * F * M ** (P - 1))
                if lam * (2 + 1 / t + t ** (-a)) < mp.mpf("1e-16"):
                    ls = mp.log(lam * a * mp.gammainc(-a, t) / mp.gamma(1 - a))
                    source = "jump"
            if source != "jump":
                try:
                    with mp.workdps(25):
                        ls = log_sf(p, mu, phi, x)
                    source = "series"
                except Exception as e:  # the series' quadrature gives way: no row
                    print("skipped", p, mu, phi, x, type(e).__name__, flush=True)
                    continue
            line = "%s,%s,%s,%s,%s,%s" % (p, mu, phi, x, mp.nstr(ls, 20), source)
            f.write(line + "\n")
            f.flush()
            print(line, flush=True)


if __name__ == "__main__":
    main()
