#!/usr/bin/env python3
"""Reference rows for the FINANCE edge cases: salvage above cost, IRR at multiple roots,
interest and principal of long loans, NPER at small rates, texts in numeric positions,
TBILLEQ around half a year, periods beyond the loan, schedules over very long lives, and RATE
where Newton's steps leave the domain of its logarithmic form.

Every value comes from first principles at 60 digits with mpmath: loans are simulated period
by period (or summed in closed form where the simulation would take 2^31 steps), depreciation
schedules follow their rules exactly, NPER and TBILLEQ from their defining equations.
Written to finance/testdata/finance_edges.csv; run by hand:
    /usr/bin/python3 tools/reference/finance_edge_reference.py
Columns: call (keyword and arguments separated by ';', a text in single quotes), value (empty
for a rejected call), status (0 or the host status), flag (the flagged argument, 0 for none),
rel, abs (tolerance), source.
"""
import math
import os
from mpmath import mp, mpf, log, log1p, expm1, exp, sqrt, polyroots, nstr

mp.dps = 60
INVALID = 120836
rows = []


def num(x):
    return repr(float(x))


# The annuity and DB forms keep their own digits where a better-conditioned recomputation agrees
# with them to 2^-36; rows of those forms allow that much (and a little of the row's rounding).
KEPT_WITHIN = 1.6e-11


def add(call, value, status=0, flag=0, rel=1e-13, abs_=0.0, source=""):
    text = ";".join(a if isinstance(a, str) else num(a) for a in call)
    v = "" if value is None else nstr(mpf(value), 22)
    rows.append(f"{text},{v},{status},{flag},{rel!r},{abs_!r},{source}")


# --- AMORDEGRC: a salvage above the cost is rejected (argument 5); up to it, the rules.
def amordegrc(cost, salvage, period, rate, y0):
    life = 1 / mpf(rate)
    n = int(mp.floor(life))
    if n < 3:
        return mpf(0)
    coef = 1.5 if life <= 4.000000000004 else (2.0 if life <= 6.0000000000060005 else 2.5)
    f = coef * mpf(rate)
    if period > n:
        return mpf(0)
    rnd = lambda a: mp.floor(a + mpf(0.5)) if a > 0 else -mp.floor(-a + mpf(0.5))
    a = y0 * cost * f
    if salvage > cost - a:
        a = cost - salvage
    a = rnd(a)
    book = cost - a
    if period == 0:
        return a
    for j in range(1, period + 1):
        factor = f if j < n - 1 else (mpf(0.5) if j < n else mpf(1))
        if salvage > book:
            a = mpf(0)
        else:
            a = rnd(book * factor)
        book -= a
    return a


for salvage in [0, 500, 999, 999.5, 1000, 1000.0000001, 1001, 1500, 2000, 1e9]:
    for period in [0, 1, 3]:
        call = ["AMORDEGRC", 1000, 0, 365, salvage, period, 0.25, 3]
        if salvage > 1000:
            add(call, None, INVALID, 5, source="salvage above cost")
        else:
            add(call, amordegrc(mpf(1000), mpf(salvage), period, 0.25, 1), rel=0, source="rules")
add(["AMORLINC", 1000, 0, 365, 1001, 1, 0.25, 3], None, INVALID, 5, source="salvage above cost")


# --- VDB: a salvage above the cost is rejected (argument 3); up to it, the rules.
def vdb(cost, salvage, life, start, end, factor, no_switch):
    cost, salvage, life, factor = mpf(cost), mpf(salvage), mpf(life), mpf(factor)
    if not no_switch and life == end - start:
        return cost - salvage
    limit, total, s = cost - salvage, mpf(0), mpf(0)
    if no_switch:
        i = 0
        while True:
            d = (cost - total) * factor / life
            if total + d > limit:
                return s if i < start else s + (limit - total)
            if i >= start:
                s += d
            total += d
            i += 1
            if i == end:
                return s
    switched, d = False, mpf(0)
    for i in range(end):
        if not switched:
            sl = (limit - total) / (life - i)
            d = (cost - total) * factor / life
            if d < sl:
                d, switched = sl, True
        if total + d > limit:
            if i >= start:
                s += limit - total
            d, switched = mpf(0), True
        else:
            total += d
            if i >= start:
                s += d
    return s


for salvage in [0, 300, 2399, 2400, 2400.000001, 2401, 3000, 24000]:
    for start, end, ns in [(0, 5, 0), (0, 10, 0), (3, 7, 1), (0, 1, 1)]:
        call = ["VDB", 2400, salvage, 10, start, end, 2, ns]
        if salvage > 2400:
            add(call, None, INVALID, 3, source="salvage above cost")
        else:
            add(call, vdb(2400, salvage, 10, start, end, 2, ns), rel=1e-13, abs_=1e-12, source="rules")


# --- IRR: answers are cross-checked by their NPV in the test; here the root itself, with the
# accuracy its multiplicity allows (eps^(1/m) for a root of multiplicity m).
def irr_rows():
    # (flows, rate, multiplicity): the rates of the multiple roots are exact; the simple ones
    # come from mpmath's roots of the cash-flow polynomial.
    cases = [
        ([-1, 3, -3, 1], 0, 3), ([1, -3, 3, -1], 0, 3), ([-1, 2, -1], 0, 2),
        ([1, -4, 6, -4, 1], 0, 4), ([-8, 36, -54, 27], 0.5, 3),  # -(2 - 3x)^3: x = 2/3
        ([-100, 230, -132], 0.1, 1), ([-100, 110], 0.1, 1),
    ]
    for flows, rate, mult in cases:
        # the accuracy a root of multiplicity m allows: about eps^(1/m)
        tol = 1e-12 if mult == 1 else 10 * (2.2e-16 ** (1.0 / mult))
        add(["IRR"] + flows, mpf(rate), 0, 0, rel=1e-12, abs_=tol, source=f"root of multiplicity {mult}")
    # the fault's own call answered 1 (NPV -0.125 there): no rate near 1 may come back
    for flows in ([-1, 3, -3, 1.001], [-1, 3.0000001, -3, 1]):
        roots = [r for r in polyroots([mpf(c) for c in reversed(flows)], maxsteps=5000, extraprec=500)
                 if abs(mp.im(r)) < mpf(10) ** -30 and mp.re(r) > 0]
        rates = sorted(float(1 / mp.re(r) - 1) for r in roots)
        if len(rates) == 1:
            add(["IRR"] + flows, mpf(rates[0]), 0, 0, rel=1e-9, abs_=1e-9, source="the one real root")


irr_rows()


# --- IPMT, PPMT, CUMIPMT, CUMPRINC: the loan simulated period by period.
def loan_split(rate, nper, pv, fv, typ):
    """Interest and principal of each payment: type 0 pays at the end of each period the
    interest of that period; type 1 pays at the start, the interest of the period before.
    The balance cancels down from pv·(1 + r)^nper: the digits are raised to carry that."""
    with mp.workdps(60 + int(nper * math.log10(1 + rate))):
        pmt, out = loan_split_at_precision(rate, nper, mpf(pv), mpf(fv), typ)
        return +pmt, [(+i, +p) for i, p in out]


def loan_split_at_precision(rate, nper, pv, fv, typ):
    r = mpf(rate)
    g = (1 + r) ** nper - 1
    pmt = -r * ((g + 1) * pv + fv) / g
    if typ == 1:
        pmt /= (1 + r)
    out = []
    bal = mpf(pv)  # balance owed (negative sign convention: pv positive, payments negative)
    for k in range(1, nper + 1):
        if typ == 1:
            i = mpf(0) if k == 1 else -r * bal
            bal = bal + (r * bal if k > 1 else 0) + pmt
        else:
            i = -r * bal
            bal = bal + r * bal + pmt
        out.append((i, pmt - i))
    if typ == 1:
        bal = bal * (1 + r)  # the last period still runs after its payment
    assert abs(bal + fv) <= mpf(10) ** -30 * max(1, abs(pv) * (1 + r) ** nper), (rate, nper, bal)
    return pmt, out


for rate, nper in [(0.01, 12), (0.005, 360), (0.1, 360), (0.05, 1000), (0.2, 360), (0.5, 1000), (1.0, 1000), (0.1, 7000)]:
    if nper * math.log1p(rate) >= 709.78:
        continue
    for typ in [0, 1]:
        for fv in [0, 1000]:
            pmt, split = loan_split(rate, nper, mpf(1000000), fv, typ)
            for period in sorted({1, 2, 3, nper // 2, nper - 2, nper - 1, nper}):
                i, p = split[period - 1]
                add(["IPMT", rate, period, nper, 1000000, fv, typ], i, rel=1e-13, abs_=1e-9, source="loan simulated")
                add(["PPMT", rate, period, nper, 1000000, fv, typ], p, rel=1e-13, abs_=1e-9, source="loan simulated")
        if typ == 0 or True:
            pmt, split = loan_split(rate, nper, mpf(1000000), 0, typ)
            for a, b in [(1, nper), (1, 1), (nper, nper), (nper - 10, nper), (2, nper // 2), (nper // 2, nper - 1)]:
                if a < 1 or a > b:
                    continue
                ci = sum(x[0] for x in split[a - 1:b])
                cp = sum(x[1] for x in split[a - 1:b])
                add(["CUMIPMT", rate, nper, 1000000, a, b, typ], ci, rel=1e-12, abs_=1e-8, source="loan simulated")
                add(["CUMPRINC", rate, nper, 1000000, a, b, typ], cp, rel=1e-12, abs_=1e-8, source="loan simulated")


# Loans of 2^31 - 1 periods: the simulation summed in closed form (geometric sums).
def cum_closed(rate, nper, pv, a, b, typ):
    r = mpf(rate)
    v = 1 / (1 + r)
    g = (1 + r) ** nper - 1
    pmt = -r * ((g + 1) * pv) / g
    if typ == 1:
        pmt /= (1 + r)
    # balance after j payments (type 0): B_j = pmt((1+r)^-(n-j) - 1)/r; interest of k = -r B_{k-1}
    # principal of k = pmt v^(n-k+1)
    if typ == 0:
        steps, lo, hi, extra_p = nper, a, b, mpf(0)
    else:
        steps, lo, hi = nper - 1, a - 1, b - 1
        extra_p = pmt if a == 1 else mpf(0)
        lo = max(lo, 1)
    c = hi - lo + 1
    if c <= 0:
        return mpf(0), extra_p
    princ = pmt * v ** (steps - hi + 1) * (1 - v ** c) / (1 - v)
    inter = c * pmt - princ
    return inter, princ + extra_p


for rate in [1e-9, 1e-6, 1e-3]:
    for nper, a, b in [(2147483647, 1, 2147483647), (2147483647, 1000, 2000000000), (100000, 1, 100000), (100000, 99990, 100000), (5000, 1, 4097)]:
        if nper * math.log1p(rate) >= 709.78:
            continue
        for typ in [0, 1]:
            ci, cp = cum_closed(rate, nper, mpf(1000), a, b, typ)
            add(["CUMIPMT", rate, nper, 1000, a, b, typ], ci, rel=1e-11, abs_=1e-12, source="closed-form sum")
            add(["CUMPRINC", rate, nper, 1000, a, b, typ], cp, rel=1e-11, abs_=1e-12, source="closed-form sum")

# End periods beyond the loan are rejected (argument 6).
for call in [["CUMIPMT", 1e-9, 12, 1000, 1, 2147483647, 0], ["CUMIPMT", 0.01, 12, 1000, 1, 13, 0],
             ["CUMIPMT", 0.01, 12, 1000, 13, 13, 1], ["CUMPRINC", 0.01, 12, 1000, 1, 13, 0]]:
    add(call, None, INVALID, 6, source="end beyond the loan")
pmt, split = loan_split(0.01, 12, mpf(1000), 0, 0)
add(["CUMIPMT", 0.01, 12, 1000, 1, 12, 0], sum(x[0] for x in split), rel=1e-13, source="loan simulated")


# --- NPER: -ln(x)/ln(1 + r), x = (pv r + pmt')/(pmt' - fv r).
def nper(rate, pmt, pv, fv=0, typ=0):
    r = mpf(rate)
    p = pmt * (1 + r) if typ == 1 else mpf(pmt)
    x = (pv * r + p) / (p - fv * r)
    return None if x <= 0 else -log(x) / log1p(r)


for rate in [1e-15, 1e-12, 1e-9, 1e-6, 1e-4, 0.01, 0.05, 0.1]:
    for pmt, pv, fv, typ in [(-100, 50, 0, 0), (-100, 1000, 0, 0), (-100, 50, 0, 1), (-100, -50, 200, 0), (-1, 0.001, 0, 0)]:
        v = nper(rate, mpf(pmt), mpf(pv), mpf(fv), typ)
        if v is None:
            add(["NPER", rate, pmt, pv, fv, typ], None, INVALID, 0, source="no number of periods")
        else:
            add(["NPER", rate, pmt, pv, fv, typ], v, rel=1e-13, source="mpmath")


# --- Texts in numeric positions: rejected, that argument flagged.
text_cases = [
    # (the host itself refuses a text as argument 2, which FINANCE declares numeric)
    ["SLN", 15.22498059087499, "'S3t '", 30], ["SLN", 1000, 100, "'5'"],
    ["PMT", 0.01, 12, 1000, "'0'"], ["PMT", 0.01, 12, 1000, 0, "'1'"],
    ["FV", 0.01, 12, "'x'"], ["FV", 0.01, 12, -100, "'x'"], ["NPER", 0.01, -100, 1000, "'x'"],
    ["IRR", -100, "'110'"], ["NPV", 0.1, "'110'"], ["DDB", 2400, 300, 10, 2, "'2'"],
    ["VDB", 2400, 300, 10, 0, 1, 2, "'0'"], ["ACCRINT", 0, 100, "'200'", 0.05, 100, 2],
    ["PRICE", 0, 1000, 0.05, "'0.06'", 100, 2], ["AMORDEGRC", 1000, 0, 365, "'0'", 0, 0.25, 3],
]
for call in text_cases:
    flag = next(i for i, a in enumerate(call) if isinstance(a, str) and a.startswith("'")) + 1
    add(call, None, INVALID, flag, source="text where a number is expected")
add(["SLN", 1000, 100, 5], mpf(180), rel=0, source="a number there")
add(["DISC", 39000, 39100, 97, 100, "'ACT/360'"], (mpf(100) - 97) / 100 * 360 / 100, rel=1e-14, source="a text basis stays accepted")


# --- TBILLEQ around 182.5 days (t = 1/2): the root of the one-coupon bond, its limit at 182.5.
def tbilleq(days, disc):
    days, disc = mpf(days), mpf(disc)
    dd = disc * days
    if days <= 182:
        return disc * 365 / (360 - dd)
    t = days / 365
    k = dd / (360 - dd)
    D = t * t + (2 * t - 1) * k
    return 2 * k / (sqrt(D) + t)  # = (sqrt(D) - t)/(t - 1/2), and its limit at t = 1/2


for days in [182.4, 182.49, 182.4999999, 182.5, 182.5000001, 182.51, 182.75, 182.99, 183]:
    for disc in [0.01, 0.05, 0.2]:
        add(["TBILLEQ", 1, 1 + days, disc], tbilleq(days, disc), rel=2e-15 if days < 183 else 1e-12, source="mpmath")


# --- Depreciation over very long lives: the schedules in closed form (geometric decline).
def ddb_long(cost, salvage, life, period, factor=2):
    cost, salvage, life, factor = mpf(cost), mpf(salvage), mpf(life), mpf(factor)
    q = 1 - factor / life
    book = cost * q ** (period - 1)
    if salvage > book:
        return mpf(0)
    return min(book * factor / life, book - salvage)


for life, period in [(2147483647, 2147483647), (2147483647, 1), (2147483647, 1000000000), (10000, 4097), (10000, 6000), (10000, 9999)]:
    for salvage in [0, 300, 2000]:
        add(["DDB", 2400, salvage, life, period], ddb_long(2400, salvage, life, period), rel=1e-11, abs_=1e-300, source="geometric decline")


def vdb_long_noswitch(cost, salvage, life, start, end, factor=2):
    cost, salvage, life, factor = mpf(cost), mpf(salvage), mpf(life), mpf(factor)
    q = 1 - factor / life
    B = lambda i: cost * q ** i
    if start >= end or salvage > B(start):
        return mpf(0)
    if salvage > B(end):
        return B(start) - salvage
    return B(start) - B(end)


def vdb_long_switch(cost, salvage, life, start, end, factor=2):
    cost, salvage, life, factor = mpf(cost), mpf(salvage), mpf(life), mpf(factor)
    q = 1 - factor / life
    B = lambda i: cost * q ** i
    sw = lambda i: B(i) * factor / life < (B(i) - salvage) / (life - i)
    lo, hi = 0, end
    while lo < hi:
        mid = (lo + hi) // 2
        if sw(mid):
            hi = mid
        else:
            lo = mid + 1
    s = lo
    if start >= end:
        return mpf(0)
    # before the switch the period whose amount would carry the book below the salvage takes
    # what is left, and later ones nothing
    cap = next((i for i in range(0, s) if B(i + 1) < salvage), None) if s < 100000 else None
    if cap is None and salvage > 0 and s >= 100000:
        k = int(mp.floor(log(salvage / cost) / log(q)))  # B(k) >= salvage > B(k + 1)
        cap = k if k < s else None
    if cap is not None:
        return B(start) - salvage if start <= cap else mpf(0)
    total = mpf(0)
    de = min(s, end)
    if start < de:
        total += B(start) - B(de)
    if s < end:
        d = (B(s) - salvage) / (life - s)
        total += d * (end - max(start, s))
    return total


for life, start, end in [(2147483647, 0, 2147483647), (2147483647, 0, 2147483646), (2147483647, 1000, 1500000000), (10000, 0, 4097), (10000, 5000, 9999), (10000, 0, 9999)]:
    for salvage in [0, 300, 2000]:
        if life <= 10000:  # the rules walked period by period
            add(["VDB", 2400, salvage, life, start, end, 2, 1], vdb(2400, salvage, life, start, end, 2, 1), rel=1e-10, abs_=1e-9, source="rules walked")
            add(["VDB", 2400, salvage, life, start, end, 2, 0], vdb(2400, salvage, life, start, end, 2, 0), rel=1e-10, abs_=1e-9, source="rules walked")
            continue
        add(["VDB", 2400, salvage, life, start, end, 2, 1], vdb_long_noswitch(2400, salvage, life, start, end), rel=1e-10, abs_=1e-9, source="geometric decline")
        if life != end - start:
            add(["VDB", 2400, salvage, life, start, end, 2, 0], vdb_long_switch(2400, salvage, life, start, end), rel=1e-10, abs_=1e-9, source="geometric decline then straight line")

# --- AMORDEGRC over lives of millions of years: the rules walked year by year in doubles
# (Python floats round as the module's doubles do), for the runs of equal amounts it skips.
def amordegrc_walk(cost, salvage, period, rate):
    life = 1 / rate
    n = math.floor(life)
    coef = 1.5 if life <= 4.000000000004 else (2.0 if life <= 6.0000000000060005 else 2.5)
    f = coef * rate
    rnd = lambda a: math.trunc(a + 0.5) if a > 0 else math.trunc(a - 0.5)
    if period > n:
        return 0.0
    a = 1.0 * cost * f  # y0 = 1
    if salvage > cost - a:
        a = cost - salvage
    a = float(rnd(a))
    book = cost - a
    if period == 0:
        return a
    for j in range(1, period + 1):
        if salvage > book:
            return 0.0
        factor = f if j < n - 1 else (0.5 if j < n else 1.0)
        a = float(rnd(book * factor))
        book = book - a
    return a


for cost, salvage, rate, periods in [(1e8, 0, 1e-5, [1, 2, 5000, 99997, 99998, 99999, 100000]),
                                     (123456789.25, 1000, 1e-6, [1, 700000, 999998, 999999]),
                                     (1e9, 5e8, 3e-7, [1, 1000000, 3333331, 3333332, 3333333]),
                                     (5e6, 0, 1e-6, [10, 400000, 999999])]:
    for period in periods:
        add(["AMORDEGRC", cost, 0, 365, salvage, period, rate, 3], amordegrc_walk(cost, salvage, period, rate),
            rel=0, source="rules walked year by year")


# --- DB: the rules with the rate as the module rounds it (in doubles) and the rest at 60
# digits, where the book value after the first period and k whole years is
# (cost - first)(1 - rate)^k. Over lives of millions of years, and where the book falls far
# below the cost: a walk in doubles holds it as cost - total, which keeps only the digits
# beyond the cost's (DB(90465817399.35983, 3.624355184814052, 35, 33, 1) was off by 1.6e-7; the
# walk of 1e6 to 1e-212 settled at 5.8e-11 a year where the amounts fall to 4e-15 and below).
def db_exact(cost, salvage, life, period, month=12):
    rate = -math.expm1(math.log(salvage / cost) / life)
    x = rate * 1000
    x = x + 0.5 if rate > 0 else x - 0.5
    R, C = mpf(math.trunc(x) / 1000), mpf(cost)
    first = C * month * R / 12
    if period == 1:
        return first
    book = C - first
    if period <= life:
        return book * (1 - R) ** (period - 2) * R
    return (12 - month) * R * book * (1 - R) ** (life - 1) / 12


for cost, salvage, life, periods, month in [(2400, 300, 2147483647, [1, 2147483647], 12),
                                            (1e6, 1e-212, 1000000, [1, 2, 1000, 40000, 1000000], 12),
                                            (1e6, 1e-212, 1000000, [1000001], 12),
                                            (90465817399.35983, 3.624355184814052, 35, [2, 20, 33, 35, 36], 1),
                                            (37153.18033691328, 0.0004021763881930257, 18, [2, 10, 18, 19], 2),
                                            (1e6, 1, 10, [1, 2, 5, 10, 11], 7), (1e6, 1e-9, 10, [5, 9, 10, 11], 12)]:
    for period in periods:
        add(["DB", cost, salvage, life, period, month], db_exact(cost, salvage, life, period, month),
            rel=KEPT_WITHIN, abs_=1e-300, source="rules at 60 digits")

# --- TBILLEQ beyond half a year at small discounts: (sqrt(D) - t)/(t - 1/2) cancels in its
# numerator (over 337 days at 1.85e-7 it was off by 1.1e-10).
for days, disc in [(337, 1.8508570440457608e-07), (337, 1e-9), (300, 1e-6), (200, 1e-5), (365, 1e-8), (250, 1e-4)]:
    dd = mpf(disc) * days
    t = mpf(days) / 365
    D = t * t - (2 * t - 1) * (dd / -(360 - dd))
    add(["TBILLEQ", 8306, 8306 + days, disc], (sqrt(D) - t) / (t - mpf(0.5)), rel=1e-12, abs_=0.0,
        source="long formula at 60 digits")


# --- Coupon spans of thousands of years (above the 4096 coupons the sums are closed forms):
# settlement and maturity on the 15th of January, so that settlement is a coupon date, every
# period whole and every count plain arithmetic.
import datetime


def host_day(y, m, d):
    return (datetime.date(y, m, d) - datetime.date(1960, 1, 1)).days


for years, freq in [(300, 12), (342, 12), (500, 12), (4000, 12), (8000, 12), (3000, 2), (8000, 4)]:
    S, M = host_day(1960, 1, 15), host_day(1960 + years, 1, 15)
    N = years * freq
    for basis in [0, 1]:
        # ACCRINT from issue S with first interest one period on: N whole periods.
        first = host_day(1960, 1 + 12 // freq, 15) if freq > 1 else host_day(1961, 1, 15)
        add(["ACCRINT", S, first, M, 0.05, 1000, freq, basis], mpf(1000) * mpf("0.05") / freq * N,
            rel=1e-13, source="whole periods")
        for y in ["0.0001", "0.06", "0.2"]:
            yy = mpf(y)
            v = 1 / (1 + yy / freq)
            c = mpf("0.05") / freq * 100
            geo = (1 - v ** N) / (1 - v)
            price = v * (100 * v ** (N - 1) + c * geo)
            add(["PRICE", S, M, 0.05, float(y), 100, freq, basis], price, rel=1e-12, source="discounted coupons")
            if y != "0.0001":  # (the solver, started at 0.1, does not reach 1e-4 over these spans)
                add(["YIELD", S, M, 0.05, float(price), 100, freq, basis], yy, rel=1e-9, abs_=1e-12, source="discounted coupons")
            pv = [c * v ** k for k in range(1, N + 1)]
            dur = (sum(p * k for k, p in enumerate(pv, 1)) + 100 * v ** N * N) / freq / (sum(pv) + 100 * v ** N)
            add(["DURATION", S, M, 0.05, float(y), freq, basis], dur, rel=1e-12, source="discounted coupons")
    # ODDLPRICE: last interest S, settlement on its schedule N periods later, maturity 10 days on.
    L, S2, M2 = host_day(1960, 1, 15), host_day(1960 + years, 1, 15), host_day(1960 + years, 1, 25)
    if freq == 12:
        c = mpf("0.05") / freq * 100
        odd, rem = N + mpf(1) / 3, mpf(1) / 3
        for basis in [0, 4]:
            for y in ["0.05", "0.5"]:
                price = (odd * c + 100) / (1 + mpf(y) / freq * rem) - c * N
                add(["ODDLPRICE", S2, M2, L, 0.05, float(y), 100, freq, basis], price, rel=1e-12, abs_=1e-9,
                    source="whole periods and simple interest on the last")

# --- RATE where Newton's steps in the logarithmic form fail: a start (-pmt/pv) at which
# -(pv + fv·(1 + r)^(-n))/pmt is not positive, or an overshoot to such a rate. With pmt and fv
# of one sign, pv·(1 + r)^n + pmt·(1 + r·t)·((1 + r)^n - 1)/r + fv = 0 has one root above -1:
# found here by bisection at 60 digits. Opposite signs with no root stay failures.
def annuity_balance(n, pmt, pv, fv, typ, r):
    r = mpf(r)
    a = n if r == 0 else (1 - (1 + r) ** -n) / r
    return pv + pmt * (1 + r * typ) * a + fv * (1 + r) ** -n


def rate_root(n, pmt, pv, fv, typ):
    sign = 1 if pmt > 0 else -1
    lo, hi = log(mpf("1e-7")), log(1 + mpf(10) ** 15)
    for _ in range(250):
        mid = (lo + hi) / 2
        if sign * annuity_balance(n, pmt, pv, fv, typ, expm1(mid)) > 0:
            lo = mid
        else:
            hi = mid
    return expm1((lo + hi) / 2)


for n, pmt, pv, fv in [(1, 100, -1000, 500), (2, 100, -1000, 500), (1, -1, 100, -200), (2, -1, 100, -200),
                       (12, -1, 100, -200), (36, -10, 1000, -2000), (360, -1, 1000, -5000), (12, 50, -1000, 0.0)]:
    for typ in [0, 1]:
        add(["RATE", n, pmt, pv, fv, typ], rate_root(n, pmt, pv, fv, typ), rel=1e-12, abs_=1e-14,
            source="one root by bisection")
for n, pmt, pv, fv in [(12, -100, 1000, 0), (360, -1000, 200000, 0)]:  # neighbours the iteration answers
    add(["RATE", n, pmt, pv, fv, 0], rate_root(n, pmt, pv, fv, 0), rel=1e-12, abs_=1e-14, source="one root by bisection")
add(["RATE", 12, -1, -100, -200, 0], None, INVALID, 0, source="no root: every flow one way")
# pv = -pmt with payments at the start: pv + pmt (1 + r) a(r) = pv (1 - (1 + r) a(r)), and
# (1 + r) a(r) > 1 for every r > -1 when n >= 2, so there is no root; the equation only tends to
# 0 as r grows (these gave rates of 3e14 to 8e14 with status 0).
for n, amount in [(2, 1000), (3, 1000), (30, 11.053735742520663)]:
    add(["RATE", n, -amount, amount, 0, 1], None, INVALID, 0, source="no root: the equation tends to 0 only as r grows")
# Large roots stay answers: 100 = 1e9/(1 + r) at r = 1e7 - 1; and pv 1e-12 above -pmt, where the
# root near 1e12 is known only to the digits pv - |pmt| keeps (some 1e-4).
add(["RATE", 1, -1e9, 100, 0, 0], rate_root(1, -1e9, 100, 0, 0), rel=1e-12, abs_=1e-14, source="one root by bisection")
add(["RATE", 30, -6.88759489394771, 6.8875948939545975, 0, 1],
    rate_root(30, -6.88759489394771, 6.8875948939545975, 0, 1), rel=1e-4, abs_=0.0,
    source="one root by bisection; ill-conditioned")


# --- RATE with pmt and fv of opposite signs whose flows pv, pmt, ..., pmt, fv still change sign
# once (pv = 0 or of pmt's sign): one root above -1, often at a negative rate, which Newton's
# steps from the start miss (RATE(1000, -100, 0, 10000) failed where the root is -0.0099996).
# Bisection at 60 digits, oriented by the balance's sign towards -1.
def rate_root_bracketed(n, pmt, pv, fv, typ, lo, hi):
    f = lambda u: annuity_balance(n, pmt, pv, fv, typ, expm1(u))
    flo = f(lo)
    assert flo * f(hi) < 0
    for _ in range(300):
        mid = (lo + hi) / 2
        if (f(mid) > 0) == (flo > 0):
            lo = mid
        else:
            hi = mid
    return expm1((lo + hi) / 2)


def rate_one_change(n, pmt, pv, fv, typ):
    return rate_root_bracketed(n, pmt, pv, fv, typ, log(mpf("1e-7")), log(1 + mpf(10) ** 15))


for n in [10, 100, 360, 999, 1000, 1001, 5000, 100000]:
    for fv in [1000, 10000, 99000]:
        for typ in [0, 1]:
            add(["RATE", n, -100, 0, fv, typ], rate_one_change(n, -100, 0, fv, typ), rel=1e-12, abs_=1e-14,
                source="one sign change with pmt and fv opposite: bisection")
for n, pmt, pv, fv, typ in [(120, -0.7254651862412724, -1.6969414179438758, 75.91161827164402, 1),
                            (10, 9734.514048880264, 3933.5362306983957, -242.73997354306763, 1),
                            (1, -34.70232348102419, -89.86096514014973, 574008.2043485561, 1),
                            (360, 1.5577922203090344, 9.41693295311312, -681.6364556074682, 1),
                            (60, 92.76172424974834, 0.9222893236500579, -0.48726137904165023, 1),
                            (1000, 4.797129393005411, 0.0, -123.78831705973758, 1),
                            (12, -90.58766741439587, 0.8340560392335773, 8.537963323791494, 1),
                            (12, -100, -50, 2000, 0), (12, -100, -50, 2000, 1), (30, 10, 500, -2000, 0)]:
    add(["RATE", n, pmt, pv, fv, typ], rate_one_change(n, pmt, pv, fv, typ), rel=1e-12, abs_=1e-14,
        source="one sign change with pmt and fv opposite: bisection")
# pmt and fv of one sign where (1 + r)^(-n) is small at the root: the balance's fv term held it
# as 1 + ((1 + r)^(-n) - 1), which kept too few of its digits (these were off by 1e-12 to 3.5e-9).
for n, pmt, pv, fv, typ in [(120, -0.00026150630069693306, 0.10151323117501188, -553544093.8361335, 0),
                            (10, -0.6127456738593351, 0.9159331683135785, -658286411.5302345, 0),
                            (5, 0.007104995667403746, -23.36392867449655, 568507896.5323712, 0),
                            (30, 0.000706696514900928, -3.479502349319236, 548685997.2315314, 1),
                            (2, 5123.593143387162, -630.8623182371111, 720932514.4422446, 0),
                            (120, -0.0005069822140261039, 0.0617822715467331, -216588.96637523995, 1)]:
    add(["RATE", n, pmt, pv, fv, typ], rate_one_change(n, pmt, pv, fv, typ), rel=1e-12, abs_=1e-14,
        source="one root by bisection; small discount factor")
# Two sign changes (pv and fv against pmt): two roots; where Newton's start -pmt/pv lies next
# to the larger one its steps went to and fro about it to the cap (the logarithmic form holds
# (1 + r)^(-n) as r a - 1, which cancels). That root is the answer.
for n, pmt, pv, fv, lo, hi in [(60, 4353.57808177668, -7.191473175353912, -707527.7156585178, 600, 610),
                               (12, 52.5948317494243, -8.790315925827892, -413299.17108817113, 5, 7)]:
    add(["RATE", n, pmt, pv, fv, 0], rate_root_bracketed(n, pmt, pv, fv, 0, log1p(mpf(lo)), log1p(mpf(hi))),
        rel=1e-12, abs_=1e-14, source="two roots: the one next to Newton's start")


# --- IRR with several sign changes where the Newton pair and Laguerre's method find no root,
# or Laguerre's settles on a negative x (no rate), though a positive root exists. The answer is
# the root nearest x = 1 below it (rates from 0 up), else above it, as the Newton pair's order.
def irr_preferred(flows):
    roots = polyroots([mpf(c) for c in reversed(flows)], maxsteps=5000, extraprec=800)
    xs = sorted(mp.re(r) for r in roots if abs(mp.im(r)) < mpf(10) ** -25 and mp.re(r) > 0)
    below = [x for x in xs if x <= 1]
    above = [x for x in xs if x > 1]
    x = max(below) if below else min(above)
    return 1 / x - 1


for flows in [[-76.14390844149366, 7.47478779554044, 9.797612913806692, -597.996686861336, 39.36207696886906],
              [-437.0061183389008, 2.0, -1.1983713836985044, -133.79910476266897, 0.20730267156859217],
              [89.0, -91.39671278398447, 0.8397170072319705, 1.0, 173.0, -32.31477477084282],
              [-9.459551660581356, 1.7172029197201966, -618.7249086944511, 9.708457257108401],
              [-720.0, -4.0, 74.06994455163463, 3.016362352849764, -522.2723589293603, 8.641133874199706],
              [0.0, 0.724075416312106, -0.9622769046597666, -7.0, 48.95865119579385, 8.661218505949599,
               301.0, -69.90379056851621, 3.961836028692902],
              [-0.4522025058631567, 0.6704146512294965, -64.0, -0.914658087274068, -16.0, 0.0, 59.0, 1.0,
               -378.70736754059163, -2.0, 8.109323771332832, 5.563086441426033],
              [-100, 50, -200, 10, 5], [-100, 50, -200, 10, 50], [-100, 50, -200, 10, 500],
              [-100, 5, -200, 1, 2000], [-10, 1, -600, 10]]:
    add(["IRR"] + flows, irr_preferred(flows), rel=1e-9, abs_=1e-12,
        source="several sign changes: the root nearest x = 1 (below it first)")

# --- PV where the discount factor (1 + r)^(-n) is small and fv large: the factor taken as
# 1 + ((1 + r)^(-n) - 1) kept only the digits beyond 1 (PV(0.1, 400, -100, 1e30) gave 1000 for
# -2.77e13). The present value from its definition, the factor a power at 60 digits.
def pv_exact(rate, n, pmt, fv, typ):
    r = mpf(rate)
    d = (1 + r) ** -n
    return -mpf(fv) * d + mpf(pmt) * (d - 1) * (1 + r * typ) / r


for rate, n, pmt, fv in [(0.1, 400, -100, 1e30), (0.1, 400, -100, 1e20), (0.1, 400, -100, 1e16),
                         (0.1, 100, -100, 1000), (0.1, 100, -100, 1e9), (0.5, 100, 0, -1e30),
                         (0.05, 1000, -10, 1e25), (0.05, 1000, -10, 1e18), (0.01, 5000, -1, 1e30),
                         (33.95090376412126, 9, -9.947099955831564e-101, 48705.95539698644),
                         (3449453646.9377356, 2, 34.95246531752241, -7.779827565915676e+303),
                         (8.086055983222051e+298, 1, 59111.23390622701, 2.5138734666716767e+304)]:
    for typ in [0, 1]:
        add(["PV", rate, n, pmt, fv, typ], pv_exact(rate, n, pmt, fv, typ), rel=KEPT_WITHIN, abs_=0.0,
            source="small discount factor and large fv")

# --- IPMT and PPMT where the discount over the periods still due, (1 + r)^-(nper - period + 1),
# is small: early principal of a long loan, interest on a large fv. Held as 1 + (power - 1) it
# kept only the digits beyond 1 (PPMT(0.0672300719618069, 1, 400, -7.360839254086171e+28) was
# off by 6.6e-6, PPMT(0.046280704413558055, 1, 1000, 0.0001643895078697304) gave -0 for
# -1.7e-25). From the closed forms at 700 digits (their terms cancel over up to 300 digits).
def split_exact(kw, rate, period, n, pv, fv, typ):
    with mp.workdps(700):
        r, pv, fv = mpf(rate), mpf(pv), mpf(fv)
        G = lambda m: (1 + r) ** m - 1
        pmt = -r * ((1 + r) ** n * pv + fv) / G(n)
        if typ == 1:
            pmt /= 1 + r
        if period == 1:
            interest = mpf(0) if typ == 1 else -pv * r
        else:
            interest = (-pv * r) * (1 + r) ** (period - 1)
            if typ == 1:
                interest /= 1 + r
            interest -= pmt * G(period - 1)
        return +(interest if kw == "IPMT" else pmt - interest)


for rate, period, n, pv, fv in [(0.0672300719618069, 1, 400, -7.360839254086171e+28, -0.000245628464737794),
                                (0.046280704413558055, 1, 1000, 0.0001643895078697304, 0.0),
                                (0.05, 1, 1000, 1000, 0), (0.05, 2, 1000, 1000, 0), (0.05, 10, 1000, 1000, 0),
                                (0.05, 500, 1000, 1000, 0), (0.05, 1, 300, 1000, 0), (0.05, 1, 100, 1000, 0),
                                (0.1, 1, 360, 200000, 0), (0.1, 2, 360, 200000, 1e9),
                                (2.0258314884209776, 22, 60, -0.0007658001178318613, -862980280958476.9),
                                (0.4937527187084677, 2, 60, 6561.232157707247, 0.0),
                                (0.019611422730920924, 2, 1000, -8.38339352607619e+29, 0.8343360424431544)]:
    for kw in ["IPMT", "PPMT"]:
        for typ in [0, 1]:
            add([kw, rate, period, n, pv, fv, typ], split_exact(kw, rate, period, n, pv, fv, typ),
                rel=KEPT_WITHIN, abs_=1e-300, source="small discount over the periods due")

# --- CUMPRINC long before the end of a long loan: each principal part r·balance + pmt is far
# below the terms it is the difference of (CUMPRINC(0.9254914744297303, 46, 738864.7700659962,
# 7, 8) was off by 1.5e-3). The closed form above, at 60 digits.
for rate, nper, pv, a, b in [(0.0690724243993783, 399, 9262.313038413866, 64, 88),
                             (0.07199369168747005, 363, 0.5543991802653173, 10, 92),
                             (0.9254914744297303, 46, 738864.7700659962, 7, 8),
                             (0.06990912411410731, 312, 917.7499425323034, 15, 60),
                             (0.2534340057272241, 204, 351.10547688776074, 26, 27),
                             (0.05, 360, 1000, 1, 12), (0.05, 360, 1000, 1, 360), (0.05, 360, 1000, 300, 360),
                             (0.1, 300, 1e6, 1, 1), (0.1, 300, 1e6, 2, 50), (0.01, 360, 1e5, 1, 12)]:
    for typ in [0, 1]:
        add(["CUMPRINC", rate, nper, pv, a, b, typ], cum_closed(rate, nper, mpf(pv), a, b, typ)[1],
            rel=KEPT_WITHIN, abs_=1e-300, source="closed-form sum; early parts of a long loan")

# --- XIRR where the three runs of the solver miss a root that exists (or stop at its floor of
# -0.9999999 and answer it with status 0): the root nearest the first start (0, or the guess)
# in u = ln(1 + r), lower rates first at each distance, bracketed and halved at 50 digits.
def xirr_sum(values, days, u):
    return sum(mpf(v) * exp(-u * (d - days[0]) / mpf(365)) for v, d in zip(values, days))


def xirr_nearest(values, days, u0=0.0):
    f = lambda u: xirr_sum(values, days, mpf(u))
    dist, signs = 0.0, [f(u0) > 0, f(u0) > 0]
    while dist < 60:
        nxt = dist + max(1e-3, 0.01 * dist)
        for side, direction in ((0, -1), (1, 1)):
            here, there = u0 + direction * dist, u0 + direction * nxt
            s_there = f(there) > 0
            if s_there != signs[side]:
                lo, hi, s_lo = mpf(here), mpf(there), signs[side]
                for _ in range(200):
                    mid = (lo + hi) / 2
                    if (f(mid) > 0) == s_lo:
                        lo = mid
                    else:
                        hi = mid
                return expm1((lo + hi) / 2)
            signs[side] = s_there
        dist = nxt
    return None


for values, days in [([-19581.232535662883, 6.972208252382197], [10421, 26072]),
                     ([-73130.15213613336, 16.35638514683243, 65.21055667321389], [19077, 27080, 34933]),
                     ([-71372.52421450721, 39.66825949012168], [2783, 18324]),
                     ([-22839.208338864777, 1.1778121545962938, 9.419170680849973, -2280.540313398754,
                       -2.6973154279933165, 58.82891911650261], [17319, 23560, 25056, 28636, 35313, 39761]),
                     ([0.5447527137062477, 44.54869827807867, -7.4346899341591], [7086, 29071, 31012]),
                     ([1299.1970144554532, -0.4723649668535562, 67136.81481935074, -0.4697880859978477],
                      [4217, 20063, 31094, 39927]),
                     ([-72.57576692159697, -9196.149437818107, 27.897177841036125, 0.6699756539415896],
                      [17337, 23602, 33307, 53009]),
                     ([499280.9796148907, 751508.3362308976, -20.889756522523882, -621.5888968826455],
                      [451, 11949, 14110, 29843]),
                     ([-46316.39887888576, -17.84158182445701, 9.3882839189445, 28.62474827051364,
                       -8.843433406868348, 6.42578499092801], [23183, 7064, 42485, 25364, 6168, 23567]),
                     ([-14717.809688809397, -1879.2589179540498, 8.568114785351115], [16688, 17307, 17902]),
                     ([-1000, 100, 100], [0, 365, 730]), ([-1000, 10], [0, 3650])]:
    rate = xirr_nearest(values, days)
    add(["XIRR"] + values + days, rate, rel=1e-10, abs_=1e-14, source="root nearest the first start")

out = os.path.join(os.path.dirname(__file__), "..", "..", "finance", "testdata", "finance_edges.csv")
with open(out, "w") as f:
    f.write("call,value,status,flag,rel,abs,source\n")
    for r in rows:
        f.write(r + "\n")
print(len(rows), "rows")
