#!/usr/bin/python3
"""Central F log densities where a degree of freedom lies beyond 2^31 - 1 (up to 1e300), at
points within some 12 spreads sqrt(2/df1 + 2/df2) of 1 and far out (x from 1e-5 to 1e5),
written to numerics/core/testdata/fdist_huge_df_densities.csv.

mpmath from the closed form ln Gamma((d1 + d2)/2) - ln Gamma(d1/2) - ln Gamma(d2/2)
+ (d1/2) ln(d1/d2) + (d1/2 - 1) ln x - ((d1 + d2)/2) ln(1 + d1 x/d2), at log10(max df) + 60
digits so that its df-sized terms cancel. Through the beta point y = e/(1 + e) the law, a few
ulps of 1 wide or less, had lost what decides the density (ln f off by up to orders of
magnitude, Boost and R as well).

    /usr/bin/python3 tools/reference/fdist_huge_df_density_tables.py
"""
import csv
import math
import os
import random

import mpmath as mp

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "numerics", "core",
                   "testdata", "fdist_huge_df_densities.csv")


def log_density(x, d1, d2):
    mp.mp.dps = int(max(math.log10(d1), math.log10(d2), 1)) + 60
    x, d1, d2 = mp.mpf(x), mp.mpf(d1), mp.mpf(d2)
    return (mp.loggamma((d1 + d2) / 2) - mp.loggamma(d1 / 2) - mp.loggamma(d2 / 2) +
            d1 / 2 * mp.log(d1 / d2) + (d1 / 2 - 1) * mp.log(x) -
            (d1 + d2) / 2 * mp.log(1 + d1 * x / d2))


def main():
    rows = [(1.0000000000000013, 1.8038138873648871e+32, 4.4198854475429363e+37),
            (0.99999999954513619, 1.0618051004654593e+27, 3.8522357131111445e+20),
            (0.99999999999999989, 5.8675520607039353e+33, 4.4648404703404269e+275),
            (1.0000000000001119, 1.2740355409241246e+28, 1.1136463256619679e+71),
            (1.0000000000000004, 1.9554798931258002e+109, 1.2751811267456884e+33),
            (3276935207.9654436, 4.3103063416462817, 3098554462.9059076),
            (1.0, 5.0, 1e10), (1.0, 1e10, 5.0), (1.0, 1e300, 1e300)]
    rng = random.Random(41)
    while len(rows) < 80:
        d1 = 10 ** rng.uniform(-1, 300)
        d2 = 10 ** rng.uniform(9.4, 300) if rng.random() < 0.5 else 10 ** rng.uniform(-1, 300)
        if max(d1, d2) <= 2147483647.0:
            continue
        s = math.sqrt(2 / d1 + 2 / d2)
        x = math.exp(s * rng.uniform(-12, 12)) if rng.random() < 0.7 else 10 ** rng.uniform(-5, 5)
        rows.append((x, float("%.6g" % d1), float("%.6g" % d2)))
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["df1", "df2", "nc", "x", "log_density"])
        for x, d1, d2 in rows:
            w.writerow([repr(d1), repr(d2), "0", repr(x), repr(float(log_density(x, d1, d2)))])


if __name__ == "__main__":
    main()
