#!/usr/bin/env python3
"""Reference rows for the date-based FINANCE keywords at the dates where the day-count and
schedule rules have their special cases: the last day of February in leap and common years,
the 31st, month-end maturities, settlement on a coupon date, short and long odd periods,
frequencies 1 to 12 and the five bases; DURATION and MDURATION at yields near -frequency,
where the discount weights of a long bond overflow although the duration is an ordinary number;
and YIELD and ODDFYIELD of long bonds far above par, where Newton's steps from 0.1 do not
settle although the price falls steadily with the yield (the root by bisection at 50 digits).

The day counts, coupon schedules and formulas are written out below from their rules, on
Python integers and mpmath at 50 digits, independently of the module's code; where the module
keeps a schedule date by the month-length rule (29 February of a common year is the 28th when
counting coupons, and the quasi-coupon dates before an odd first coupon are those of the
maturity's schedule) the functions here do the same. Gnumeric (ssconvert --recalc) agrees
with these rules for COUPNCD, COUPPCD, COUPNUM and COUPDAYS, and for every keyword under
ACT/360 and ACT/365 apart from its own E - A and year-length conventions.
Written to finance/testdata/finance_dated.csv; run by hand:
    /usr/bin/python3 tools/reference/finance_dated_reference.py
Columns as finance_edges.csv: call (keyword and arguments separated by ';'), value, status,
flag, rel, abs, source.
"""
import datetime
import itertools
import os
from mpmath import mp, mpf, nstr

mp.dps = 50
rows = []
ORD0 = datetime.date(1960, 1, 1).toordinal()  # host day 0
TH = mpf(1.053671212772351e-8)


def add(call, value, rel=1e-12, abs_=1e-12, source=""):
    text = ";".join(a if isinstance(a, str) else repr(float(a)) for a in call)
    rows.append(f"{text},{nstr(mpf(value), 22)},0,0,{rel!r},{abs_!r},{source}")


def add_failure(call, source=""):
    text = ";".join(a if isinstance(a, str) else repr(float(a)) for a in call)
    rows.append(f"{text},,120836,0,0.0,0.0,{source}")


def hd(y, m, d):
    return datetime.date(y, m, d).toordinal() - ORD0


# --- Calendar and the three 30/360 rules.
def dim(m, y):
    if m in (4, 6, 9, 11):
        return 30
    if m == 2:
        return 29 if (y % 4 == 0 and (y % 400 == 0 or y % 100 != 0)) else 28
    return 31


def leap(y):
    return dim(2, y) == 29


class D:
    def __init__(self, day, month, year, anchor_day=None, month_end=None):
        self.day, self.month, self.year = day, month, year
        self.jdn = datetime.date(year, month, 1).toordinal() - ORD0 + day - 1
        self.anchor_day = day if anchor_day is None else anchor_day
        self.month_end = (1 if day == dim(month, year) else 0) if month_end is None else month_end


def host(h):
    d = datetime.date.fromordinal(h + ORD0)
    return D(d.day, d.month, d.year)


def next_month(d, m, y):
    return (1, 1, y + 1) if m == 12 else (1, m + 1, y)


def span30(a, b):
    if a.jdn == b.jdn:
        return 0
    d1, m1, y1, d2, m2, y2 = a.day, a.month, a.year, b.day, b.month, b.year
    if d1 == 31 and d2 < 30:
        d1, m1, y1 = next_month(d1, m1, y1)
    d2p = 30 if (m2 == 2 and d2 == dim(2, y2)) else min(d2, 30)
    return 360 * (y2 - y1) + 30 * (m2 - m1) + d2p - min(d1, 30)


def period30(a, b):
    d1, m1, y1, d2, m2, y2 = a.day, a.month, a.year, b.day, b.month, b.year
    l1, l2 = dim(m1, y1), dim(m2, y2)
    if d1 == l1 and m1 != 2:
        d1, m1, y1 = next_month(d1, m1, y1)
        if d2 == l2 or d2 == 30:
            d2, m2, y2 = next_month(d2, m2, y2)
    if m2 == 2 and d2 == l2:
        d2 = 30
    return 360 * (y2 - y1) + 30 * (m2 - m1 - 1) + max(30 - d1, 0) + min(d2, 30)


def eu30(a, b):
    return 360 * (b.year - a.year) + 30 * (b.month - a.month) + min(b.day, 30) - min(a.day, 30)


class Basis:
    def __init__(self, frequency, code, span_rule=False):
        self.f, self.code, self.span_rule = frequency, code, span_rule
        self.months = 12 // frequency
        self.nominal = mpf(360) / frequency if code in (0, 2, 4) else (mpf(365) / frequency if code == 3 else None)


def span_count(a, b, B):  # A and DSC of a coupon period
    return span30(a, b) if B.code == 0 else (eu30(a, b) if B.code == 4 else b.jdn - a.jdn)


def coupon_count(a, b, B):  # coupon periods and parts of them, capped under 30/360
    if B.code == 0:
        return span30(a, b) if B.span_rule else min(period30(a, b), B.nominal)
    return eu30(a, b) if B.code == 4 else b.jdn - a.jdn


def year_fraction(a, b, code, plus_one=True, leap_years_full=False, start_year_basis=False):
    if code == 0:
        count = span30(a, b) + (1 if plus_one and b.day == 31 else 0)
    elif code == 4:
        count = eu30(a, b)
    else:
        count = b.jdn - a.jdn
    if code == 1:
        lengths = [366 if leap(y) and (leap_years_full or a.year < y < b.year or (y == a.year and a.month <= 2)
                                       or (y == b.year and b.month >= 3)) else 365 for y in range(a.year, b.year + 1)]
        year = mpf(sum(lengths)) / len(lengths)
        if start_year_basis:
            year = mpf(366 if leap(a.year) else 365)
    else:
        year = mpf(365 if code == 3 else 360)
    return count / year


# --- Coupon schedules.
def schedule(month, year, anchor_day, month_end, k, B):
    t = month + k * B.months
    q, m = t // 12, t % 12
    if m == 0:
        m, q = 12, q - 1
    y = year + q
    length = dim(m, y)
    return D(length if (month_end or anchor_day > length) else anchor_day, m, y, anchor_day, month_end)


def step(base, k, B):
    return schedule(base.month, base.year, base.anchor_day, base.month_end, k, B)


def locate(date, mat, B, request=0):
    """(prev, on_date, next) of date on the schedule anchored on mat."""
    y0 = date.year - (1 if (mat.month, mat.day) > (date.month, date.day) else 0)
    e = 1 if (mat.day > dim(mat.month, y0) or mat.month_end) else 0
    C = lambda k: schedule(mat.month, y0, mat.day, e, k, B)
    c0 = C(0)

    def equal_at(k):
        return (date, date, C(k + 1)) if not request & 4 else (C(k - 1), date, C(k + 1))

    if c0.jdn == date.jdn:
        return c0, c0, C(1)
    if c0.jdn < date.jdn:
        prev, nxt = None, c0
        for k in range(1, B.f + 1):
            prev, nxt = nxt, C(k)
            if nxt.jdn > date.jdn:
                break
            if nxt.jdn == date.jdn:
                return equal_at(k)
        return prev, None, nxt
    prev, nxt = c0, None
    for j in range(1, B.f + 1):
        nxt, prev = prev, C(-j)
        if prev.jdn < date.jdn:
            break
        if prev.jdn == date.jdn:
            return equal_at(-j)
    return prev, None, nxt


def count_coupons(S, M, B):
    n = max(M.year - S.year, 0) * B.f
    C = lambda k: schedule(M.month, S.year, M.anchor_day, M.month_end, k, B)
    t = C(0).jdn  # with the month-length rule, like every schedule date
    if t < S.jdn:
        for k in range(1, B.f + 1):
            if C(k).jdn >= S.jdn:
                return n - 1 if C(k).jdn == S.jdn else n
            n -= 1
        return n
    if t == S.jdn:
        return n
    k = 1
    while True:
        n += 1
        if C(-k).jdn <= S.jdn or k + 1 > B.f:
            return n
        k += 1


def count_quasi_coupons(D1, D2, B):
    n, b = max(D2.year - D1.year, 0) * B.f, D1.year
    t = schedule(D2.month, D1.year, D2.anchor_day, D2.month_end, 0, B).jdn
    if t < D1.jdn:
        n, b = n - B.f, b + 1
    elif t == D1.jdn:
        return n
    k = 1
    while True:
        c = schedule(D2.month, b, D2.anchor_day, D2.month_end, -k, B)
        if c.jdn < D1.jdn:
            return n
        n += 1
        if c.jdn == D1.jdn or k + 1 > B.f:
            return n
        k += 1


def period_length(a, b, B):
    return mpf(b.jdn - a.jdn) if B.code == 1 else B.nominal


def quasi_period_fraction(start, end, anchor, B):
    """The span in quasi-coupon periods: each period contributes the share that it covers."""
    prev, on, n0 = locate(start, anchor, B)
    first = (on or prev, n0)
    full, from_on, to_on, last = (1 if on else 0), bool(on), False, first
    if n0.jdn == end.jdn:
        to_on = True
    elif n0.jdn < end.jdn:
        k, p = 1, n0
        while True:
            ek = step(n0, k, B)
            last, p = (p, ek), ek
            if ek.jdn < end.jdn:
                full, k = full + 1, k + 1
                continue
            if ek.jdn == end.jdn:
                full, to_on = full + 1, True
            break
    if end.jdn <= first[1].jdn:
        return coupon_count(start, end, B) / period_length(*last, B)
    n = full - (1 if to_on else 0)
    f1 = 0 if from_on else coupon_count(start, first[1], B) / period_length(*first, B)
    return max(n, 0) + f1 + coupon_count(last[0], end, B) / period_length(*last, B)


def fraction_to_next_coupon(date, anchor, B):
    prev, on, nxt = locate(date, anchor, B)
    if on:
        return mpf(0)
    return coupon_count(date, nxt, B) / (coupon_count(prev, nxt, B) if B.code == 1 else B.nominal)


def period_fraction_between(start, end, anchor, B):
    prev, on, n = locate(start, anchor, B)
    whole = lambda a, b: coupon_count(a, b, B) if B.code == 1 else B.nominal
    if n.jdn < end.jdn:
        r = coupon_count(start, n, B) / whole(prev, n)
        q, k = n, 1
        while True:
            c = step(n, k, B)
            if c.jdn >= end.jdn:
                break
            r += coupon_count(q, c, B) / whole(q, c)
            q, k = c, k + 1
        return r + coupon_count(q, end, B) / whole(q, c)
    return coupon_count(start, end, B) / whole(on or prev, n)


# --- The keywords, from their formulas.
def coupon_quantities(s, m, f, code):
    B = Basis(f, code)
    S, M = host(s), host(m)
    prev, on, nxt = locate(S, M, B, 1)
    p4, on4, n4 = locate(S, M, B, 4)
    e = coupon_count(on4 or p4, n4, B) if code == 1 else B.nominal
    return dict(N=count_coupons(S, M, B), A=span_count(prev, S, B), DSC=span_count(S, nxt, B), E=e,
                on=on is not None, pcd=prev.jdn, ncd=nxt.jdn)


def duration(s, m, rate, y, f, code, modified=False):
    q = coupon_quantities(s, m, f, code)
    a = 0 if q["on"] else q["A"]
    e, y, c = (q["E"] - a) / q["E"], mpf(y), mpf(rate) / f * 100
    v = 1 / (1 + y / f)
    w, t = (e, e / f) if e != 0 else (mpf(1), mpf(0))
    ws = [w * v ** k for k in range(q["N"])]
    ts = [t + mpf(k) / f for k in range(q["N"])]
    d = (100 * ws[-1] * ts[-1] + sum(c * x * u for x, u in zip(ws, ts))) / (100 * ws[-1] + c * sum(ws))
    return d / (y / f + 1) if modified else d


def accrint(i, fi, s, rate, par, f, code):
    return mpf(par) * rate / f * quasi_period_fraction(host(i), host(s), host(fi), Basis(f, code, span_rule=True))


def oddf_price(s, m, i, fc, rate, y, red, f, code):
    B = Basis(f, code)
    S, M, I, F = host(s), host(m), host(i), host(fc)
    accrued, first = quasi_period_fraction(I, S, M, B), quasi_period_fraction(I, F, M, B)
    quasi = count_quasi_coupons(S, D(F.day, F.month, F.year, M.day, M.month_end), B)
    e = quasi + fraction_to_next_coupon(S, M, B)
    n = count_coupons(F, M, B)
    v, c = 1 / (mpf(y) / f + 1), mpf(rate) / f * 100
    t0 = v ** e
    return c * (sum(t0 * v ** k for k in range(1, n + 1)) - accrued) + c * first * t0 + red * t0 * v ** n


def oddl_quantities(s, m, last, f, code):
    B = Basis(f, 1 if code in (2, 3) else code)
    S, M, L = host(s), host(m), host(last)
    ratio = lambda a1, a2, b1, b2: coupon_count(a1, a2, B) / (coupon_count(b1, b2, B) if B.code == 1 else B.nominal)
    accrued, prev, k = mpf(0), L, 1
    while True:
        cur = step(L, k, B)
        if cur.jdn > S.jdn:
            break
        accrued, prev, k = accrued + ratio(prev, cur, prev, cur), cur, k + 1
    accrued += ratio(prev, S, prev, cur)
    return accrued, period_fraction_between(L, M, M, B), period_fraction_between(S, M, M, B)


def oddl_price(s, m, last, rate, y, red, f, code):
    accrued, odd, remaining = oddl_quantities(s, m, last, f, code)
    c = mpf(rate) / f * 100
    return (odd * c + red) / (1 + mpf(y) / f * remaining) - c * accrued


def oddl_yield(s, m, last, rate, p, red, f, code):
    accrued, odd, remaining = oddl_quantities(s, m, last, f, code)
    c = mpf(rate) / f * 100
    if remaining == 0:
        return None
    return (mpf(f) / remaining) * ((c * odd + red) / (accrued * c + p) - 1)


def price(s, m, rate, y, red, f, code):
    q = coupon_quantities(s, m, f, code)
    n, a, e_days = q["N"], q["A"], q["E"]
    r = (e_days - a) / e_days
    accrued, e = (mpf(0), mpf(1)) if (r <= 0 or q["on"]) else (a / e_days, r)
    v, c, y = 1 / (1 + mpf(y) / f), mpf(rate) / f * 100, mpf(y)
    if n == 1:
        return (red + c) / (1 + y / f * e) - c * accrued
    return v ** e * (red * v ** (n - 1) + c * sum(v ** k for k in range(n))) - c * accrued


def falling_root(fn, target, low=mpf(-0.9999999), high=mpf(10) ** 15):
    """The rate at which a falling function of the rate equals target, by bisection in ln(1 + r)."""
    lo, hi = mp.log(1 + low), mp.log(1 + high)
    for _ in range(200):
        mid = (lo + hi) / 2
        if fn(mp.expm1(mid)) > target:
            lo = mid
        else:
            hi = mid
    return mp.expm1((lo + hi) / 2)


# --- YIELD and ODDFYIELD of long bonds far above par (and low-coupon bonds at par), where
# Newton's steps from 0.1 overshoot or crawl: the root of the price, which falls as the yield
# rises; beside them prices that the steps reach, and prices that need a yield at or below -1.
for years, f, rate, prices in [(100, 1, 0.001, [20, 100, 130, 1000]), (100, 12, 0.001, [50, 100, 400]),
                               (50, 1, 0.001, [90, 130, 400]), (50, 2, 0.001, [400, 3000]), (30, 4, 0.001, [1000]),
                               (5, 2, 0.05, [110, 3000]), (2, 2, 0.05, [1000]), (10, 12, 0.05, [3000])]:
    s, m = hd(2024, 3, 15), hd(2024 + years, 7, 15)
    for p in prices:
        for code in (0, 1):
            y = falling_root(lambda r: price(s, m, rate, r, 100, f, code), p)
            add(["YIELD", s, m, rate, p, 100, f, code], y, rel=1e-10, abs_=1e-13, source="root of the falling price")
            i = s - 40
            fc = coupon_quantities(s, m, f, code)["ncd"]
            y = falling_root(lambda r: oddf_price(s, m, i, fc, rate, r, 100, f, code), p)
            add(["ODDFYIELD", s, m, i, fc, rate, p, 100, f, code], y, rel=1e-10, abs_=1e-13, source="root of the falling price")
for s, m, rate, p, f in [(hd(2024, 3, 15), hd(2026, 7, 15), 0.06, 1e6, 2), (hd(2024, 3, 15), hd(2024, 7, 15), 0.05, 150, 4),
                         (hd(2024, 7, 15), hd(2026, 7, 15), 0.06, 1e-100, 2)]:
    assert not price(s, m, rate, -0.9999999, 100, f, 0) >= p >= price(s, m, rate, 1e15, 100, f, 0)
    add_failure(["YIELD", s, m, rate, p, 100, f], source="no yield above -1 and below 1e15")

# --- DURATION and MDURATION at yields near -frequency: the weights v^k of a long bond
# overflow (v near 1/(1 - 0.999)); the duration itself stays below the bond's life.
for s, m in [(hd(2023, 1, 31), hd(2100, 2, 28)), (hd(2023, 1, 31), hd(2054, 2, 28)), (hd(2024, 3, 15), hd(2124, 7, 15)),
             (hd(2024, 2, 29), hd(2064, 2, 29)), (hd(1960, 1, 15), hd(3960, 1, 15))]:
    for f in (1, 2, 4, 12):
        for code in (0, 1, 3):
            n = coupon_quantities(s, m, f, code)["N"]
            if n > 4096 and code != 1:  # (above 4096 coupons the module sums in closed form)
                continue
            for share in ("-0.999", "-0.99", "-0.9", "-0.5", "0", "0.06"):
                y = mpf(share) * f
                for kw in ("DURATION", "MDURATION"):
                    d = duration(s, m, 0.05, y, f, code, kw == "MDURATION")
                    add([kw, s, m, 0.05, float(y), f, code], d, rel=1e-12, abs_=0,
                        source="weights near -frequency" if float(share) < -0.95 else "duration by its sums")

# --- Coupon days and dates around month ends and 29 February, frequencies 1 to 12.
edge_dates = [hd(2023, 1, 31), hd(2023, 2, 28), hd(2024, 2, 28), hd(2024, 2, 29), hd(2024, 3, 1), hd(2024, 3, 31),
              hd(2024, 4, 30), hd(2024, 5, 30), hd(2024, 8, 31), hd(2025, 2, 28), hd(2026, 7, 15), hd(2028, 2, 29)]
pairs = list(itertools.combinations(sorted(edge_dates), 2))
for k, (s, m) in enumerate(pairs):
    for f in (1, 2, 4, 12):
        if (k + f) % 3:  # a third of the pairs per frequency keeps the table small
            continue
        for code in range(5):
            q = coupon_quantities(s, m, f, code)
            src = "schedule rules"
            add(["COUPDAYBS", s, m, f, code], q["A"], rel=0, abs_=0, source=src)
            add(["COUPDAYSNC", s, m, f, code], q["DSC"], rel=0, abs_=0, source=src)
            add(["COUPDAYS", s, m, f, code], q["E"], rel=1e-15, abs_=0, source=src)
            add(["COUPNUM", s, m, f, code], q["N"], rel=0, abs_=0, source=src)
            add(["COUPPCD", s, m, f, code], q["pcd"], rel=0, abs_=0, source=src)
            add(["COUPNCD", s, m, f, code], q["ncd"], rel=0, abs_=0, source=src)

# --- ACCRINT through first interest dates on either side, the span rule under 30/360.
acc_dates = [hd(2023, 2, 28), hd(2024, 2, 29), hd(2024, 3, 31), hd(2024, 5, 30), hd(2024, 8, 31), hd(2025, 2, 28)]
for i, s in itertools.combinations(sorted(acc_dates), 2):
    for fi in acc_dates:
        for f in (1, 2, 12):
            for code in (0, 1, 4):
                add(["ACCRINT", i, fi, s, 0.06, 1000, f, code], accrint(i, fi, s, 0.06, 1000, f, code), source="quasi-coupon periods")

# --- Odd first periods, short and long, on month-end and mid-month schedules.
for m in (hd(2030, 7, 15), hd(2030, 8, 31), hd(2032, 2, 29), hd(2030, 5, 30)):
    for f in (1, 2, 12):
        B = Basis(f, 1)
        M = host(m)
        for periods_before in (f * 5, f * 5 + 1):
            F = step(D(M.day, M.month, M.year, M.day, M.month_end), -periods_before, B)
            for issue_days in (10, 250, 400):
                i = F.jdn - issue_days
                for s in (i + 1, F.jdn - 1):
                    if not i < s < F.jdn:
                        continue
                    for code in range(5):
                        for y in (0.06,):
                            add(["ODDFPRICE", s, m, i, F.jdn, 0.05, y, 100, f, code],
                                oddf_price(s, m, i, F.jdn, 0.05, y, 100, f, code), source="odd first period")
                        p = oddf_price(s, m, i, F.jdn, 0.05, mpf("0.08"), 100, f, code)
                        add(["ODDFYIELD", s, m, i, F.jdn, 0.05, float(p), 100, f, code], mpf("0.08"), rel=1e-10,
                            abs_=1e-12, source="yield of the odd-first price")

# --- Odd last periods of less and of more than one period.
for m in (hd(2030, 7, 15), hd(2030, 8, 31), hd(2032, 2, 29), hd(2030, 1, 31)):
    for f in (1, 2, 4, 12):
        for back in (40, 800):
            last = m - back
            for s in ((last + m) // 2, m - 1):
                if not last < s < m:
                    continue
                for code in range(5):
                    add(["ODDLPRICE", s, m, last, 0.05, 0.06, 100, f, code], oddl_price(s, m, last, 0.05, 0.06, 100, f, code),
                        source="odd last period")
                    y = oddl_yield(s, m, last, 0.05, 99, 100, f, code)
                    if y is None:  # EU30/360 from the 30th to the 31st: no period left to earn in
                        add_failure(["ODDLYIELD", s, m, last, 0.05, 99, 100, f, code], source="no remaining period")
                    else:
                        add(["ODDLYIELD", s, m, last, 0.05, 99, 100, f, code], y, source="odd last period")

# --- Year fractions of the discount keywords over February and the 31st.
yf_dates = [hd(2023, 1, 31), hd(2023, 2, 28), hd(2024, 2, 29), hd(2024, 3, 31), hd(2024, 12, 31), hd(2025, 3, 1), hd(2028, 2, 29)]
for s, m in itertools.combinations(sorted(yf_dates), 2):
    S, M = host(s), host(m)
    for code in range(5):
        y = year_fraction(S, M, code)
        add(["YEARFRAC", s, m, code], y, rel=1e-15, abs_=0, source="year fraction")
        add(["DISC", s, m, 97, 100, code], mpf(3) / 100 / year_fraction(S, M, code, plus_one=False), source="year fraction")
        add(["INTRATE", s, m, 97, 100, code], mpf(3) / 97 / y, source="year fraction")
        add(["RECEIVED", s, m, 1000, 0.05, code], 1000 / (1 - mpf("0.05") * year_fraction(S, M, code, leap_years_full=True)),
            source="year fraction with every leap year whole")
        add(["ACCRINTM", s, m, 0.1, 1000, code], 100 * year_fraction(S, M, code, plus_one=False), source="year fraction")
        I = host(hd(2022, 11, 30))
        b, a = year_fraction(I, M, code), year_fraction(I, S, code)
        add(["PRICEMAT", s, m, I.jdn, 0.05, 0.06, code], (b * 5 + 100) / (y * mpf("0.06") + 1) - a * 5, source="year fraction")
        add(["YIELDMAT", s, m, I.jdn, 0.05, 99, code], ((100 + b * 5) / (a * 5 + 99) - 1) / y, source="year fraction")

out = os.path.join(os.path.dirname(__file__), "..", "..", "finance", "testdata", "finance_dated.csv")
with open(out, "w") as fh:
    fh.write("call,value,status,flag,rel,abs,source\n")
    for r in rows:
        fh.write(r + "\n")
print(len(rows), "rows")
