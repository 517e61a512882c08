#!/usr/bin/python3
"""Differential sweep of FINANCE's closed-form keywords (DOLLARDE, DOLLARFR, EFFECT, NOMINAL,
SYD, SLN, TBILLPRICE, TBILLYIELD, TBILLEQ, PRICEDISC, YIELDDISC, INTRATE, RECEIVED, XNPV,
ISPMT, MIRR, FVSCHEDULE, NPV, AMORLINC, DB, DDB, VDB): random calls at ordinary values and at
the edges (tiny and huge rates, amounts near 1e-300 and 1e300, many periods, dates far apart,
every basis) through build/release/bin/xmdcall -s, each against its defining formula evaluated
in mpmath at 50 digits from the arguments as doubles (the day counts written out from their
rules here, on Python integers). Printed per keyword: the calls compared, the worst relative
difference with its call, every call that fails where the formula has a finite value, every
call answered where it has none, and the slowest call (timed by --repeat). Run by hand:
    /usr/bin/python3 tools/reference/finance_closed_form_sweep.py SEED [CALLS_PER_KEYWORD]
With --gnumeric the ordinary calls are also evaluated by ssconvert --recalc, as a check of the
formulas here (Gnumeric has conventions of its own at the edges).
"""
import math, os, random, subprocess, sys, tempfile, time
from collections import defaultdict
from mpmath import mp, mpf, log, exp, sqrt, ceil, floor, nstr, isinf, expm1, log1p

mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
XMDCALL = os.path.join(HERE, "..", "..", "build", "release", "bin", "xmdcall")
DBL_MAX = mpf(1.7976931348623157e308)
JDN0 = 2436935
FAIL = "fail"  # the formula has no finite value (or the call is rejected)


# ---- Argument rules: whole numbers (truncated, tolerance 1e-12 of the value).
def whole(v, lo):
    if v > 2147483647.0:
        return None
    i = int(v) if abs(v) < 2 ** 63 else -2 ** 31
    if i < -2 ** 31:
        i = -2 ** 31
    if abs(v - i) > 1e-12 * abs(v):
        return None
    return i if i >= lo else None


def fin(x):
    if x is FAIL or x is None:
        return FAIL
    if abs(x) > DBL_MAX:
        return FAIL
    return x


# ---- Calendar (Fliegel and Van Flandern) and the day counts, from their rules.
def dim(m, y):
    if m in (4, 6, 9, 11):
        return 30
    if m == 2:
        ya = y + 1 if y < 0 else y
        return 29 if (ya % 4 == 0 and (ya % 400 == 0 or ya % 100 != 0)) else 28
    return 31


def leap(y):
    return dim(2, y) == 29


def civil(host_day):
    J = host_day + JDN0
    L = J + 68569
    N = (4 * L) // 146097
    L = L - (146097 * N + 3) // 4
    I = (4000 * (L + 1)) // 1461001
    L = L - (1461 * I) // 4 + 31
    K = (80 * L) // 2447
    day = L - (2447 * K) // 80
    L = K // 11
    month = K + 2 - 12 * L
    year = 100 * (N - 49) + I + L
    if year < 1:
        year -= 1
    return (day, month, year, J)


def next_month(d, m, y):
    return (1, 1, y + 1) if m == 12 else (1, m + 1, y)


def span30(a, b):
    if a[3] == b[3]:
        return 0
    d1, m1, y1 = a[:3]
    d2, m2, y2 = b[:3]
    if d1 == 31 and d2 < 30:
        d1, m1, y1 = next_month(d1, m1, y1)
    d2p = 30 if (m2 == 2 and d2 == dim(2, y2)) else min(d2, 30)
    return 360 * (y2 - y1) + 30 * (m2 - m1) + d2p - min(d1, 30)


def eu30(a, b):
    return 360 * (b[2] - a[2]) + 30 * (b[1] - a[1]) + min(b[0], 30) - min(a[0], 30)


def leaps_through(y):  # leap years 1..y (y >= 0)
    return y // 4 - y // 100 + y // 400


def year_fraction(s, m, code, plus_one=True, no_plus_one=False, leap_full=False, start_year=False):
    a, b = civil(s), civil(m)
    if code == 0:
        count = span30(a, b) + (1 if plus_one and not no_plus_one and b[0] == 31 else 0)
    elif code == 4:
        count = eu30(a, b)
    else:
        count = b[3] - a[3]
    if code == 1:
        if start_year:
            year = mpf(366 if leap(a[2]) else 365)
        else:
            y1, y2 = a[2], b[2]
            assert 1 <= y1 <= y2
            years = y2 - y1 + 1
            lp = leaps_through(y2) - leaps_through(y1 - 1)
            if not leap_full:
                if leap(y1) and not (a[1] <= 2 or (y1 == y2 and b[1] >= 3)):
                    lp -= 1
                if y2 != y1 and leap(y2) and not b[1] >= 3:
                    lp -= 1
            year = mpf(365 * (years - lp) + 366 * lp) / years
    else:
        year = mpf(365 if code == 3 else 360)
    return mpf(count) / year


# ---- The keywords' formulas.
def r_sln(c, s, life):
    if life <= 0:
        return FAIL
    return (mpf(c) - s) / life


def r_syd(c, s, life, per):
    life, per = whole(life, 1), whole(per, 1)
    if life is None or per is None:
        return FAIL
    return ((mpf(c) - s) * (life - per + 1) * 2 / life) / (1 + life)


def r_effect(r, n):
    n = whole(n, 1)
    if n is None or mpf(r) / n <= -1:
        return FAIL
    return expm1(n * log1p(mpf(r) / n))


def r_nominal(r, n):
    n = whole(n, 1)
    if n is None or r <= -1:
        return FAIL
    return n * expm1(log1p(mpf(r)) / n)


def digits(den):
    k = 0
    while 10 ** k < den:
        k += 1
    return k


def r_dollarde(p, den):
    den = whole(den, 1)
    if den is None or abs(p) >= 2147483648.0:
        return FAIL
    i = int(p)
    f = mpf(p) - i
    if abs(f) > 5 * i * mpf(1.110223024625157e-16):
        return i + mpf(10) ** digits(den) * f / den
    return mpf(i)


def r_dollarfr(p, den):
    den = whole(den, 1)
    if den is None or abs(p) >= 2147483648.0:
        return FAIL
    i = int(p)
    return i + (mpf(p) - i) * den / mpf(10) ** digits(den)


def r_tbillprice(s, m, d):
    return (1 - mpf(d) * (mpf(m) - s) / 360) * 100


def r_tbillyield(s, m, p):
    if s >= m:
        return FAIL
    return ((100 - mpf(p)) / p * 360) / (mpf(m) - s)


def r_tbilleq(s, m, d):
    if s >= m:
        return FAIL
    days = mpf(m) - s
    dd = d * days
    if dd == 360:
        return FAIL
    if days <= 182:
        return d * mpf(365) / (360 - dd)
    t = days / 365
    D = t * t - (2 * t - 1) * (dd / -(360 - dd))
    if D < 0:
        return FAIL
    # (sqrt(D) - t)/(t - 1/2) without its cancellation, and its limit at t = 1/2
    return 2 * (dd / (360 - dd)) / (sqrt(D) + t)


def dated(s, m, basis):
    """Dates checked as the frame does: None to fail, 0 for equal dates."""
    if m < s:
        return None
    if m == s:
        return 0
    return 1


def r_pricedisc(s, m, d, red, basis):
    st = dated(s, m, basis)
    if st is None:
        return FAIL
    if st == 0:
        return mpf(0)
    return (1 - d * year_fraction(s, m, basis)) * red


def r_yielddisc(s, m, p, red, basis):
    st = dated(s, m, basis)
    if st is None:
        return FAIL
    if st == 0:
        return mpf(0)
    y = year_fraction(s, m, basis)
    if y == 0:
        return FAIL
    return (red - mpf(p)) / p / y


def r_intrate(s, m, inv, red, basis):
    st = dated(s, m, basis)
    if st is None:
        return FAIL
    if st == 0:
        return mpf(0)
    y = year_fraction(s, m, basis)
    if y <= 0:
        return FAIL
    return (red - mpf(inv)) / inv / y


def r_received(s, m, inv, d, basis):
    st = dated(s, m, basis)
    if st is None:
        return FAIL
    if st == 0:
        return mpf(0)
    y = year_fraction(s, m, basis, leap_full=True)
    if 1 - d * y == 0:
        return FAIL
    return inv / (1 - d * y)


def r_xnpv(rate, vals, days):
    if len(vals) == 1:
        return mpf(vals[0])
    if rate == -1:
        return FAIL
    b = 1 / (1 + mpf(rate))
    total = mpf(vals[0])
    for v, d in zip(vals[1:], days[1:]):
        t = mpf(d - days[0]) / 365
        if b < 0 and t != int(t):
            return FAIL  # a negative base has no real power
        total += v * (b ** t if b > 0 else (-1) ** int(t) * (-b) ** t)
    return total


def r_ispmt(r, per, nper, pv):
    per, nper = whole(per, 1), whole(nper, 1)
    if per is None or nper is None or r <= 0:
        return FAIL
    return (-mpf(pv) * r) * (nper - per) / nper


def r_mirr(flows, fr, rr):
    if fr <= 0 or rr <= 0:
        return FAIL
    m = len(flows)
    P = sum(mpf(f) * (1 + mpf(rr)) ** (m - 1 - k) for k, f in enumerate(flows) if f >= 0)
    N = sum(mpf(f) / (1 + mpf(fr)) ** k for k, f in enumerate(flows) if f < 0)
    if N == 0 or P == 0 or m < 2:
        return FAIL
    return (-P / N) ** (mpf(1) / (m - 1)) - 1


def r_fvschedule(p, rates):
    x = mpf(p)
    for r in rates:
        x *= 1 + mpf(r)
    return x


def r_npv(r, flows):
    if r <= 0:
        return FAIL
    return sum(mpf(f) / (1 + mpf(r)) ** (i + 1) for i, f in enumerate(flows))


def r_amorlinc(cost, purchase, end, salvage, period, rate, basis):
    if end < purchase or basis == 2 or salvage < 0 or salvage > cost:
        return FAIL
    period = whole(period, 0)
    if period is None:
        return FAIL
    life = 1 / mpf(rate)
    n = int(floor(life * mpf(1.000000000001)))
    if abs(n - life) > n * mpf(1.053671212772351e-8):
        n += 1
    y0 = year_fraction(purchase, end, basis, no_plus_one=True, start_year=True)
    if period > n:
        return mpf(0)
    if purchase == end:
        period += 1
    y = cost * mpf(rate)
    a0 = y0 * y
    if period == 0:
        return a0
    return max(mpf(0), min(y, cost - a0 - salvage - (period - 1) * y))


def r_db(cost, salvage, life, period, month=12):
    life, period, month = whole(life, 1), whole(period, 1), whole(month, 1)
    if life is None or period is None or month is None or period > life + 1:
        return FAIL
    if cost == 0 or salvage / cost < 0:
        return FAIL
    if salvage == 0:
        k = 1000
    else:
        rate = 1 - (mpf(salvage) / cost) ** (mpf(1) / life)
        x = rate * 1000
        k = int(floor(x + mpf(0.5))) if rate > 0 else -int(floor(-x + mpf(0.5)))
    rate = mpf(k) / 1000
    cost = mpf(cost)
    first = cost * month * rate / 12
    if period == 1:
        return first
    if period <= life:
        return (cost - first) * (1 - rate) ** (period - 2) * rate
    return (12 - month) * rate * (cost - first) * (1 - rate) ** (life - 1) / 12


def r_ddb(cost, salvage, life, period, factor=2.0):
    # The schedule in its book value b = cost - total, so that a total near the cost does not
    # cancel: a declining step takes b to b (1 - factor/life) exactly.
    if life <= 0:
        return FAIL
    period = whole(period, 1)
    if period is None or period > life:
        return FAIL
    if not factor > 0:
        factor = 2.0
    if salvage > cost:
        return mpf(0)
    cost, salvage, life, factor = mpf(cost), mpf(salvage), mpf(life), mpf(factor)
    ratio = factor / life
    if 0 < ratio < 1:
        book = cost * (1 - ratio) ** (period - 1)
        if book < salvage:  # reached the salvage before: the capped period took the rest
            return mpf(0)
        return min(book * ratio, book - salvage)
    book = cost
    for i in range(1, period + 1):
        d = mpf(0) if salvage > book else min(book * ratio, book - salvage)
        if i == period:
            return d
        book -= d


def r_vdb(cost, salvage, life, start, end, factor=2.0, no_switch=1):
    if salvage > cost or life <= 0:
        return FAIL
    start, end = whole(start, 0), whole(end, 1)
    if start is None or end is None or start > life or end > life or factor <= 0:
        return FAIL
    cost, salvage, life, factor = mpf(cost), mpf(salvage), mpf(life), mpf(factor)
    ratio = factor / life
    if no_switch == 0 and life == end - start:
        return cost - salvage
    book, s = cost, mpf(0)  # book = cost - total
    step = lambda b: b * (1 - ratio)  # b - b ratio without the cancellation
    if no_switch == 1:
        i = 0
        while True:
            d = book * ratio
            if book - d < salvage:
                return s if i < start else s + (book - salvage)
            if i >= start:
                s += d
            book = step(book)
            i += 1
            if i == end:
                return s
    switched, d = False, mpf(0)
    for i in range(end):
        if not switched:
            sl = (book - salvage) / (life - i)
            d = book * ratio
            if d < sl:
                d, switched = sl, True
        if book - d < salvage:
            if i >= start:
                s += book - salvage
            break
        book = step(book) if not switched else book - d
        if i >= start:
            s += d
    return s


# ---- Random arguments.
def lu(lo, hi):
    return 10 ** random.uniform(math.log10(lo), math.log10(hi))


def sgn():
    return random.choice([-1, 1])


def amount(edge):
    if not edge:
        return sgn() * lu(1, 1e7) if random.random() < 0.3 else lu(1, 1e7)
    return random.choice([sgn() * lu(1e-320, 1e-290), sgn() * lu(1e290, 1.7e308), sgn() * lu(1e-3, 1e12)])


def rate(edge):
    if not edge:
        return random.uniform(0.001, 0.3)
    return random.choice([lu(5e-324, 1e-290), lu(1e-300, 1e-12), lu(1e-12, 1e-6), lu(10, 1e300), lu(1e300, 1.7e308),
                          random.uniform(-0.999999, -0.5)])


def count(edge):
    if not edge:
        return random.randint(1, 40)
    return random.choice([random.randint(1, 5), random.randint(1000, 5000), int(lu(1e4, 2147483647))])


def host_day(edge):
    if not edge:
        return random.randint(20000, 30000)
    return random.choice([random.randint(-715000, -700000), random.randint(20000, 30000), random.randint(2000000000, 2144546712)])


def date_pair(edge):
    s = host_day(edge)
    if not edge:
        return s, s + random.randint(1, 3000)
    m = random.choice([s + random.randint(1, 10), s + random.randint(1, 400000), random.randint(s, 2144546712),
                       s + random.choice([0, 1, 181, 182, 183, 365, 366])])
    return s, min(m, 2144546712)


def gen(kw, edge):
    """One call: (argument list, reference value or FAIL)."""
    B = random.randint(0, 4)
    if kw == "SLN":
        c, s, l = amount(edge), amount(edge) * random.choice([0, 0.1, 1]), random.choice([count(edge), lu(1e-3, 1e3)])
        return [c, s, l], r_sln(c, s, l)
    if kw == "SYD":
        c, s, l = amount(edge), amount(edge) * random.choice([0, 0.1]), count(edge)
        p = random.randint(1, min(l + 2, 2147483647))
        return [c, s, l, p], r_syd(c, s, l, p)
    if kw == "EFFECT":
        r, n = random.choice([rate(edge), sgn() * rate(edge)]), count(edge)
        return [r, n], r_effect(r, n)
    if kw == "NOMINAL":
        r, n = rate(edge), count(edge)
        return [r, n], r_nominal(r, n)
    if kw in ("DOLLARDE", "DOLLARFR"):
        den = random.choice([2, 4, 8, 16, 32, 10, 100, 3, 7, 12, 1000]) if not edge else random.choice(
            [1, 9, 10, 11, 99, 100, 101, 999999999, 1000000000, 1000000001, 2147483647, count(True)])
        p = sgn() * (random.randint(0, 500) + random.randint(0, den) / (10 ** digits(den) if kw == "DOLLARDE" else den))
        if edge and random.random() < 0.5:
            p = sgn() * random.choice([lu(1e-320, 1e-3), lu(1e6, 2.1e9), 2147483647.5, 2147483648.0])
        return [p, den], (r_dollarde if kw == "DOLLARDE" else r_dollarfr)(p, den)
    if kw in ("TBILLPRICE", "TBILLYIELD", "TBILLEQ"):
        s = random.randint(20000, 30000) if not edge else random.choice([lu(1e-300, 1), random.randint(1, 30000), lu(1e6, 1e300)])
        days = random.randint(1, 365) if not edge else random.choice([lu(1e-10, 1), random.randint(1, 400), 182, 183, 182.5, lu(1e3, 1e300)])
        m = s + days
        if edge and random.random() < 0.3:
            m = s * random.choice([1, 1 + 1e-15])
        if kw == "TBILLYIELD":
            p = random.uniform(80, 100) if not edge else random.choice([lu(1e-308, 1), random.uniform(99.999999, 100), lu(100, 1e300)])
            return [s, m, p], r_tbillyield(s, m, p)
        d = random.uniform(0.001, 0.2) if not edge else random.choice([lu(1e-300, 1e-6), lu(1e-6, 1), lu(1, 1e306)])
        return [s, m, d], (r_tbillprice if kw == "TBILLPRICE" else r_tbilleq)(s, m, d)
    if kw in ("PRICEDISC", "YIELDDISC", "INTRATE", "RECEIVED"):
        s, m = date_pair(edge)
        if kw == "PRICEDISC":
            d, red = rate(edge) if edge else random.uniform(0.001, 0.2), amount(edge) if edge else 100
            d, red = abs(d), abs(red)
            return [s, m, d, red, B], r_pricedisc(s, m, d, red, B)
        if kw == "YIELDDISC":
            p, red = abs(amount(edge)) if edge else random.uniform(80, 100), 100 if random.random() < 0.7 else abs(amount(edge))
            return [s, m, p, red, B], r_yielddisc(s, m, p, red, B)
        if kw == "INTRATE":
            inv, red = abs(amount(edge)), abs(amount(edge))
            if not edge:
                red = inv * random.uniform(1, 1.2)
            return [s, m, inv, red, B], r_intrate(s, m, inv, red, B)
        inv, d = abs(amount(edge)), abs(rate(edge)) if edge else random.uniform(0.001, 0.2)
        return [s, m, inv, d, B], r_received(s, m, inv, d, B)
    if kw == "XNPV":
        n = random.randint(1, 8) if not edge else random.choice([1, 2, 3, 30])
        r = random.uniform(-0.5, 0.5) if not edge else random.choice([rate(True), sgn() * lu(1e-300, 1e-8), random.uniform(-1.5, -1)])
        base = host_day(False)
        days = [base] + [base + (random.randint(-1000, 20000) if not edge else random.choice(
            [random.randint(-30000, 30000), random.randint(1, 2000000000)])) for _ in range(n - 1)]
        days = [min(max(d, -715000), 2144546712) for d in days]
        vals = [amount(edge) for _ in range(n)]
        return [r] + vals + days, fin(r_xnpv(r, vals, days))
    if kw == "ISPMT":
        r, nper = abs(rate(edge)), count(edge)
        per, pv = random.randint(1, nper + 3), amount(edge)
        return [r, per, nper, pv], r_ispmt(r, per, nper, pv)
    if kw == "MIRR":
        n = random.randint(2, 10) if not edge else random.choice([2, 3, 30, 60])
        flows = [amount(edge) * random.choice([1, -1]) for _ in range(n)]
        fr, rr = (random.uniform(0.01, 0.2), random.uniform(0.01, 0.2)) if not edge else (abs(rate(True)), abs(rate(True)))
        return flows + [fr, rr], fin(r_mirr(flows, fr, rr))
    if kw == "FVSCHEDULE":
        n = random.randint(0, 10) if not edge else random.choice([1, 5, 60])
        p = amount(edge)
        rs = [random.uniform(-0.1, 0.3) if not edge else random.choice([rate(True), sgn() * rate(True)]) for _ in range(n)]
        return [p] + rs, fin(r_fvschedule(p, rs))
    if kw == "NPV":
        n = random.randint(1, 10) if not edge else random.choice([1, 2, 50, 62])
        r = random.uniform(0.001, 0.3) if not edge else abs(rate(True))
        flows = [amount(edge) for _ in range(n)]
        return [r] + flows, fin(r_npv(r, flows))
    if kw == "AMORLINC":
        cost = abs(amount(edge)) if edge else random.uniform(100, 1e6)
        pu, en = date_pair(edge)
        if edge and random.random() < 0.2:
            en = pu
        sal = cost * random.choice([0, 0.1, random.random(), 1])
        r = random.uniform(0.05, 0.5) if not edge else random.choice([lu(1e-12, 1e-3), random.uniform(0.05, 2), lu(2, 1e6), 1 / random.randint(2, 40)])
        per = random.randint(0, int(min(1 / r + 3, 1e6))) if not edge else random.choice([0, 1, random.randint(0, 2147483647)])
        B = random.choice([0, 1, 3, 4])
        return [cost, pu, en, sal, per, r, B], fin(r_amorlinc(cost, pu, en, sal, per, r, B))
    if kw == "DB":
        cost = amount(edge) if edge else random.uniform(100, 1e6)
        sal = cost * (random.uniform(0, 0.5) if not edge else random.choice([0, lu(1e-300, 1e-3), random.uniform(0, 1), lu(1, 1e300)]))
        if not math.isfinite(sal):
            sal = math.copysign(1e308, sal)
        life = random.randint(1, 40) if not edge else count(True)
        per = random.randint(1, life + 1) if not edge else random.choice([1, 2, life, life + 1, random.randint(1, life + 1)])
        mon = random.randint(1, 12) if not edge else random.choice([1, 12, 13, random.randint(1, 2147483647)])
        return [cost, sal, life, per, mon], fin(r_db(cost, sal, life, per, mon))
    if kw == "DDB":
        cost = amount(edge) if edge else random.uniform(100, 1e6)
        sal = cost * random.choice([0, 0.1, random.random()])
        life = random.randint(1, 40) if not edge else random.choice([count(True), lu(1e-3, 1e9)])
        per = random.randint(1, max(1, int(min(life, 2147483647))))
        if edge and random.random() < 0.5:
            per = random.randint(1, min(3000, max(1, int(life))))
        fac = random.uniform(0.5, 3) if not edge else random.choice([2, lu(1e-6, 1e6)])
        return [cost, sal, life, per, fac], fin(r_ddb(cost, sal, life, per, fac))
    if kw == "VDB":
        cost = abs(amount(edge)) if edge else random.uniform(100, 1e6)
        sal = cost * random.choice([0, 0.1, random.random()])
        life = random.randint(1, 40) if not edge else random.choice([random.randint(1, 3000), lu(1.5, 3000)])
        end = random.randint(1, max(1, int(life)))
        start = random.randint(0, end)
        fac = random.uniform(0.5, 3) if not edge else random.choice([2, lu(1e-6, 1e3)])
        ns = random.randint(0, 1)
        return [cost, sal, life, start, end, fac, ns], fin(r_vdb(cost, sal, life, start, end, fac, ns))
    raise ValueError(kw)


KEYWORDS = ["DOLLARDE", "DOLLARFR", "EFFECT", "NOMINAL", "SYD", "SLN", "TBILLPRICE", "TBILLYIELD", "TBILLEQ",
            "PRICEDISC", "YIELDDISC", "XNPV", "ISPMT", "MIRR", "FVSCHEDULE", "AMORLINC", "DB", "DDB", "VDB", "NPV",
            "INTRATE", "RECEIVED"]


def call_text(kw, args):
    return "FINANCE('%s', %s)" % (kw, ", ".join(repr(float(a)) for a in args))


def ours(calls):
    out = subprocess.run([XMDCALL, "-s"], input="".join(c + "\n" for c in calls), capture_output=True,
                         text=True).stdout.splitlines()
    assert len(out) == len(calls), (len(out), len(calls))
    res = []
    for line in out:
        v, st = line.split("\t")[:2]
        res.append(None if st != "0" else float(v))
    return res


def seconds_per_call(call, repeat=200):
    t = time.perf_counter()
    subprocess.run([XMDCALL, "--repeat", str(repeat), call], capture_output=True)
    return (time.perf_counter() - t) / repeat


def gnumeric(kw, argsets):
    """Gnumeric's values of the calls (host days shifted to its serial numbers)."""
    shift = 21916 - 1  # host day 0, 1 January 1960, is Gnumeric's serial 21915
    lines = []
    for a in argsets:
        a = list(a)
        if kw in ("PRICEDISC", "YIELDDISC", "INTRATE", "RECEIVED"):
            a[0] += shift; a[1] += shift
        if kw == "AMORLINC":
            a[1] += shift; a[2] += shift
        if kw == "XNPV":
            n = (len(a) - 1) // 2
            f = "=XNPV(%r,{%s},{%s})" % (a[0], ",".join(repr(x) for x in a[1:1 + n]),
                                          ",".join(repr(x + shift) for x in a[1 + n:]))
        elif kw == "MIRR":
            f = "=MIRR({%s},%r,%r)" % (",".join(repr(x) for x in a[:-2]), a[-2], a[-1])
        elif kw == "FVSCHEDULE":
            f = "=FVSCHEDULE(%r,{%s})" % (a[0], ",".join(repr(x) for x in a[1:]) or "0")
        else:
            f = "=%s(%s)" % (kw, ",".join(repr(float(x)) for x in a))
        lines.append('"%s"' % f)
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.csv"), os.path.join(d, "out.csv")
        open(src, "w").write("\n".join(lines) + "\n")
        subprocess.run(["ssconvert", "--recalc", src, dst], capture_output=True)
        vals = open(dst).read().splitlines()
    res = []
    for v in vals:
        try:
            res.append(float(v.strip('"')))
        except ValueError:
            res.append(None)
    return res


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    per = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 400
    with_gnumeric = "--gnumeric" in sys.argv
    dump = open(sys.argv[sys.argv.index("--dump") + 1], "w") if "--dump" in sys.argv else None
    only = [a for a in sys.argv[1:] if a.isupper() and a in KEYWORDS] or KEYWORDS
    random.seed(seed)
    for kw in only:
        cases = []
        for j in range(per):
            edge = j % 2 == 1
            args, ref = gen(kw, edge)
            ref = fin(ref)
            cases.append((edge, args, ref))
        texts = [call_text(kw, a) for _, a, _ in cases]
        t0 = time.perf_counter()
        got = ours(texts)
        batch = time.perf_counter() - t0
        worst, worst_call, bad = 0.0, "", []
        if dump:
            for (edge, args, ref), g, text in zip(cases, got, texts):
                dump.write("%s\t%r\t%s\n" % (text, g, "fail" if ref is FAIL else nstr(ref, 20)))
        for (edge, args, ref), g, text in zip(cases, got, texts):
            if ref is FAIL:
                if g is not None:
                    bad.append("answered %r where the formula has no finite value: %s" % (g, text))
                continue
            if g is None:
                bad.append("failed where the formula gives %s: %s" % (nstr(ref, 17), text))
                continue
            err = abs(g - ref) / max(abs(ref), mpf(2.2250738585072014e-308))
            if err > worst:
                worst, worst_call = float(err), "%s -> %r (formula %s)" % (text, g, nstr(ref, 17))
        print("%-11s %5d calls  %.2f s  worst relative %.3g  %s" % (kw, len(cases), batch, worst, worst_call))
        for b in bad[:12]:
            print("    " + b)
        if len(bad) > 12:
            print("    ... %d more" % (len(bad) - 12))
        if with_gnumeric:
            ordinary = [(a, r) for e, a, r in cases if not e and r is not FAIL][:150]
            gv = gnumeric(kw, [a for a, _ in ordinary])
            gw, gc = 0.0, ""
            for (a, r), v in zip(ordinary, gv):
                if v is None:
                    continue
                e = float(abs(v - r) / max(abs(r), 1e-300))
                if e > gw:
                    gw, gc = e, call_text(kw, a)
            print("    Gnumeric on %d ordinary calls: worst relative %.3g %s" % (len(ordinary), gw, gc))


if __name__ == "__main__":
    main()
