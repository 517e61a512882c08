#!/usr/bin/env python3
"""Reference rows for PRICE, YIELD, DURATION and MDURATION of bonds with very many coupons
(2e5 to 6e7 of them, lives up to five million years) at yields from 0 to 1e-3: where
1 + yield/frequency rounds to 1 or nearly so, the discount factor's own rounding, many
coupons over, and the cancelling closed form of the sum of k v^k had moved prices by up to
4e-9 and durations by up to 1e-4 of their values.

Settlement lies a whole number k of periods before maturity, both on the 15th of a month, so
that settlement is a coupon date under every basis: A = 0, the remaining share e = 1 and the
coupon count N = k, independently of the day-count rules. Price, duration and modified
duration then are the finite sums over the k coupons at v = 1/(1 + y/f), here in closed form
in mpmath at 60 digits (N and N(N-1)/2 at y = 0). YIELD rows invert the price at a known
yield; ODDFPRICE and ODDFYIELD rows have odd first periods of up to 5e6 periods; further
YIELD rows are long bonds far from par, and RATE rows loans of 2^24 and
2^31 - 1 periods, whose tiny roots the bisection settles (both roots by bisection at 60 to 80
digits). Host day numbers come from a proleptic Gregorian count of our own. Rows allow 1.6e-11
of the value: where the better-conditioned forms part from the direct ones by less than
2^-36, the module keeps its direct digits.
Written to finance/testdata/finance_long.csv; run by hand:
    /usr/bin/python3 tools/reference/finance_long_bond_reference.py
Columns as finance_edges.csv: call (keyword and arguments separated by ';'), value, status,
flag, rel, abs, source.
"""
import os
from mpmath import mp, mpf, nstr

mp.dps = 60
rows = []


def days_from_civil(y, m, d):
    # Days from 1970-01-01 of a proleptic Gregorian date (astronomical years).
    y -= m <= 2
    era = (y if y >= 0 else y - 399) // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


HOST0 = days_from_civil(1960, 1, 1)


def host_day(y, m, d):
    return days_from_civil(y, m, d) - HOST0


def months_back(y, m, months):
    t = y * 12 + (m - 1) - months
    return t // 12, t % 12 + 1


def sums(y, f, n):
    if y == 0:
        return mpf(n), mpf(n) * (n - 1) / 2
    v = 1 / (1 + mpf(y) / f)
    s0 = (1 - v**n) / (1 - v)
    s1 = (v * (1 - v**n) - n * v**n * (1 - v)) / (1 - v) ** 2
    return s0, s1


def price(rate, y, redemption, f, n):
    # On a coupon date: sum of c v^(1+j), j < n, and the redemption at v^n.
    v = 1 / (1 + mpf(y) / f)
    c = mpf(rate) / f * 100
    s0, _ = sums(y, f, n)
    return v * (mpf(redemption) * v ** (n - 1) + c * s0)


def duration(rate, y, f, n):
    # Times (1 + j)/f, weights v^(1+j); the redemption of 100 with the last coupon.
    v = 1 / (1 + mpf(y) / f)
    c = mpf(rate) / f * 100
    s0, s1 = sums(y, f, n)
    last_w, last_t = v ** (n - 1), mpf(n) / f
    return (100 * last_w * last_t + c * (s0 + s1) / f) / (100 * last_w + c * s0)


def add(call, value, rel, abs_=0.0, source=""):
    text = ";".join(a if isinstance(a, str) else repr(float(a)) for a in call)
    rows.append(f"{text},{nstr(mpf(value), 22)},0,0,{rel!r},{abs_!r},{source}")


MATURITY = (5800000, 6, 15)  # host day 2117.6e6, below the 32-bit Julian day limit
mat = host_day(*MATURITY)
for f in (1, 2, 4, 12):
    for k in (200000, 2000000, 5000000 * f):
        sy, sm = months_back(MATURITY[0], MATURITY[1], k * (12 // f))
        settle = host_day(sy, sm, 15)
        for y in (0, 1e-17, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-8, 1e-6):
            for basis in (0, 1):
                d = duration(0.05, y, f, k)
                add(("DURATION", settle, mat, 0.05, y, f, basis), d, 1.6e-11,
                    source=f"long bond of {k} coupons")
                add(("MDURATION", settle, mat, 0.05, y, f, basis), d / (1 + mpf(y) / f), 1.6e-11,
                    source=f"long bond of {k} coupons")
        for y in (1e-17, 1e-12, 2.3613927995075268e-09, 1e-6, 1e-3):
            for red in (100, 1e9):
                add(("PRICE", settle, mat, 0.12, y, red, f, 3), price(0.12, y, red, f, k), 1.6e-11,
                    source=f"long bond of {k} coupons")
        for y in (1e-6, 1e-3):
            p = float(price(0.05, y, 100, f, k))
            add(("YIELD", settle, mat, 0.05, p, 100, f, 2), y, 1e-9,
                source=f"long bond of {k} coupons: the yield of its price")

# Long bonds far from par, whose yield Newton's steps from 0.1 miss and the bisection finds:
# roots of 1e-7 to 1e-11, which a bisection stopped at a width of 1e-17 left 1e-10 to 1e-6
# off in their own size.
for f in (1, 12):
    k = 5000000 * f
    sy, sm = months_back(MATURITY[0], MATURITY[1], k * (12 // f))
    settle = host_day(sy, sm, 15)
    for y in (1e-7, 1e-9, 1e-11):
        for rate in (0.05, 1e-6):
            p = float(price(rate, y, 100, f, k))
            # The root of the price at the rounded p, by bisection at 60 digits.
            lo, hi = mpf(y) * (1 - mpf("1e-6")), mpf(y) * (1 + mpf("1e-6"))
            for _ in range(200):
                mid = (lo + hi) / 2
                if price(rate, mid, 100, f, k) > p:
                    lo = mid
                else:
                    hi = mid
            add(("YIELD", settle, mat, rate, p, 100, f, 1), (lo + hi) / 2, 1e-11,
                source=f"long bond of {k} coupons far from par: the yield of its price")


# ODDFPRICE and ODDFYIELD with an odd first period of 6e4 to 5e6 quasi-coupon periods, issue,
# settlement, first coupon and maturity all on the 15th of the maturity's schedule: the
# elapsed and odd periods are then the whole numbers j and m, the coupons after the first N,
# and v^(m - j) discounts the first coupon, where v's own rounding m - j times over had moved
# prices by up to 4e-10.
def months_on(y, m, months):
    t = y * 12 + (m - 1) + months
    return t // 12, t % 12 + 1


for f in (1, 2, 12):
    step = 12 // f
    for j, m, n in ((1, 200000, 10), (5, 1000000, 3), (100, 5000000, 1000), (1, 300000, 500000),
                    (2, 60000, 5000000)):
        if (m + n) * step / 12 > 5700000:
            continue
        issue, settle, first, maturity = (host_day(*months_on(1000, 1, i * step), 15)
                                          for i in (0, j, m, m + n))
        def odd_first_price(y):
            v = 1 / (1 + y / f)
            c = mpf(0.05) / f * 100
            e = m - j
            later = v ** (e + 1) * (1 - v**n) / (1 - v)
            return c * (later - j) + c * m * v**e + 100 * v ** (e + n)

        for y in (1e-9, 1e-6, 1e-4, 0.05):
            p = odd_first_price(mpf(y))
            add(("ODDFPRICE", settle, maturity, issue, first, 0.05, y, 100, f, 1), p, 1.6e-11,
                source=f"odd first period of {m} quasi-coupons")
            # The yield of that price is as well determined as the price's 1.6e-11 allows,
            # y dP/dy / P being its condition; flat or negative prices are left out.
            condition = abs(mp.diff(odd_first_price, mpf(y)) * y / p)
            if p > 0 and condition > 1e-3:
                add(("ODDFYIELD", settle, maturity, issue, first, 0.05, float(p), 100, f, 1), y,
                    float(1.6e-11 / condition + 1e-12),
                    source=f"odd first period of {m} quasi-coupons: the yield of its price")


# RATE of loans of 2^24 and 2^31 - 1 periods whose rate is tiny, where the bisection of the
# balance had left them 1e-10 to 1e-9 off: the root of the balance
# pv (1 + r)^n + pmt (1 + r type)((1 + r)^n - 1)/r + fv at 80 digits.
def balance(r, n, pmt, pv, fv, t):
    with mp.workdps(80):
        g = (1 + r) ** n
        return pv * g + pmt * (1 + r * t) * (g - 1) / r + fv


for n in (16777216, 2147483647):
    for pmt in (-1e-6, -0.1):
        for pv, fv in ((406058.5995545304, -938772190.6408993), (1e-11, -1e9), (3e14, -1e20)):
            for t in (0, 1):
                est = mp.log(-mpf(fv) / pv) / n
                lo, hi = est / 4, est * 4
                f_lo = balance(lo, n, pmt, mpf(pv), fv, t)
                if (f_lo > 0) == (balance(hi, n, pmt, mpf(pv), fv, t) > 0):
                    continue
                for _ in range(220):
                    mid = (lo + hi) / 2
                    f_mid = balance(mid, n, pmt, mpf(pv), fv, t)
                    if (f_mid > 0) == (f_lo > 0):
                        lo, f_lo = mid, f_mid
                    else:
                        hi = mid
                if (lo + hi) / 2 < 2e-8:
                    continue  # the rate solver takes rates below 1.05e-8 as 0
                add(("RATE", n, pmt, pv, fv, t), (lo + hi) / 2, 1e-12,
                    source=f"loan of {n} periods at a tiny rate")

out = os.path.join(os.path.dirname(__file__), "..", "..", "finance", "testdata", "finance_long.csv")
with open(out, "w") as fh:
    fh.write("call,value,status,flag,rel,abs,source\n")
    fh.write("\n".join(rows) + "\n")
print(len(rows), "rows")
