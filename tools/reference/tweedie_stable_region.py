#!/usr/bin/env python3
"""Reference upper tails of the Tweedie law from power 5 on where phi mu^(p-2) is large
(lambda = mu^(2-p) / (phi (p-2)) below 1), where the density integrals give way and the
upper quantile comes from the tilted positive stable form of the law.

Each row holds a point x (the quantile of prob as this build finds it) and both log tails
there: ln S(x), the Dunn-Smyth alternating series density integrated over ln x from x
outward, with mpmath (tweedie_upper_tail_wide.log_sf, 25 digits), independent of the stable
form, and ln F(x) = ln(1 - S(x)) from it (to 1e-14 of itself down to F = 1e-11). The test
asks for the quantile of the smaller tail's probability and checks the tail at its answer.

Writes numerics/discrete/testdata/tweedie_stable_region.csv
(p, mu, phi, prob, x, log_sf, log_cdf).
Run by hand: python3 tools/reference/tweedie_stable_region.py [PART PARTS]
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_upper_tail_wide import log_sf  # noqa: E402

CASES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "tweedie_stable_region_cases.txt")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "..", "numerics", "discrete", "testdata",
                       "tweedie_stable_region.csv")
    part = int(sys.argv[1]) if len(sys.argv) > 2 else None
    parts = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    cases = [l.split() for l in open(CASES_FILE) if l.strip() and not l.startswith("#")]
    with open(out if part is None else out + ".part%d" % part, "w") as f:
        if part is None:
            f.write("p,mu,phi,prob,x,log_sf,log_cdf\n")
        for i, (p, mu, phi, prob, x) in enumerate(cases):
            if part is not None and i % parts != part:
                continue
            with mp.workdps(25):
                ls = log_sf(p, mu, phi, x)
                lc = mp.log(-mp.expm1(ls))
            line = "%s,%s,%s,%s,%s,%s,%s" % (p, mu, phi, prob, x, mp.nstr(ls, 20),
                                             mp.nstr(lc, 16))
            f.write(line + "\n")
            f.flush()
            print(line, flush=True)


if __name__ == "__main__":
    main()
