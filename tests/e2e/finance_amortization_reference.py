# Builds finance_amortization_reference.inc, the expected values of AMORDEGRC and AMORLINC per
# day-count basis and period. Every case is evaluated twice: by Gnumeric (ssconvert --recalc on
# a generated sheet) and by a small model of this system's rules written here from the rules,
# in calendar dates and Python's doubles, not from the C++ code. Where the two agree the value
# is marked 'G'; where they differ the model's value is kept and marked 'R', and the script
# says why on stderr and beside the row: this system's degressive end of life (half, then all
# of what remains, in the last two years), its coefficient 2 for lives between 4 and 5 years,
# its zero for lives under 3 years, its first period of no length under AMORLINC, and its
# first-period year fraction (30/360 span rule, ACTUAL over the purchase year's length).
# Run once and commit the output; building and testing need no Gnumeric.
#   python3 finance_amortization_reference.py
import calendar, math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from finance_coupon_reference import D, actual, eu_rule, gnumeric, host, span_rule, xdate

def first_period_years(p, e, basis, plus_one):
    if basis == 0: return (span_rule(p, e) + (1 if plus_one and e.day == 31 else 0)) / 360
    if basis == 4: return eu_rule(p, e) / 360
    if basis == 3: return actual(p, e) / 365
    return actual(p, e) / (366 if calendar.isleap(p.year) else 365)

HALVES = []  # set when a rounding met an exact half, for the reasons below

def whole(a):  # half away from zero
    if a - math.floor(a) == 0.5: HALVES.append(a)
    return float(math.trunc(a + 0.5 if a > 0 else a - 0.5))

def amordegrc(cost, p, e, salvage, period, rate, basis):
    if p == e: return 0.0
    y0 = first_period_years(p, e, basis, True)
    life = 1 / rate
    n = math.floor(life)
    if n < 3: return 0.0
    f = (1.5 if life <= 4.000000000004 else 2.0 if life <= 6.0000000000060005 else 2.5) * rate
    if period > n: return 0.0
    a = y0 * cost * f
    if salvage > cost - a: a = cost - salvage
    a = whole(a)
    book = cost - a
    for j in range(1, period + 1):
        factor = 1.0 if j == n else 0.5 if j == n - 1 else f
        a = 0.0 if salvage > book else whole(book * factor)
        book -= a
    return a

def amorlinc(cost, p, e, salvage, period, rate, basis):
    life = 1 / rate
    n = math.trunc(life * 1.000000000001)
    if abs(n - life) > n * 1.053671212772351e-8: n += 1
    if period > n: return 0.0
    if p == e: period += 1
    y = cost * rate
    a0 = first_period_years(p, e, basis, False) * y
    if period == 0: return a0
    return max(0.0, min(y, cost - a0 - salvage - (period - 1) * y))

DATE_PAIRS = [
    (D(2008, 8, 19), D(2008, 12, 31)),  # leap purchase year, first period ends on the 31st
    (D(1960, 1, 1), D(1960, 12, 31)),   # host day 0, nearly a leap year
    (D(2023, 3, 15), D(2023, 12, 31)),  # common year
    (D(2024, 2, 10), D(2024, 6, 30)),   # leap year, ends on the 30th
    (D(2023, 1, 31), D(2023, 3, 31)),   # the 31st to the 31st
    (D(2023, 7, 1), D(2024, 6, 30)),    # a fiscal year across 29 February
    (D(2024, 2, 29), D(2025, 2, 28)),
    (D(2022, 5, 31), D(2024, 12, 31)),  # a first period longer than two years
    (D(2025, 6, 30), D(2025, 6, 30)),   # a first period of no length
]
# cost, salvage, rate: lives 6.67, 4, 3.33, 5, 4.55, 10, 2.5 years
ASSETS = [(2400, 300, 0.15), (1000, 0, 0.25), (10000, 1000, 0.3), (5000, 200, 0.2),
          (8000, 500, 0.22), (3000, 0, 0.1), (1000, 100, 0.4)]
BASES = [0, 1, 3, 4]

# Why Gnumeric differs: told from the rules that the case meets, and from Gnumeric's own
# YEARFRAC of the first period (fraction_differs).
def reason(kw, p, e, period, rate, halves, fraction_differs):
    life = 1 / rate
    if kw == "AMORLINC":
        if p == e: return "first period of no length"
        if fraction_differs: return "first-period year fraction"
        return "never below zero"
    if life < 3: return "life under 3 years"
    if 4 < life < 5: return "coefficient 2 between 4 and 5 years"
    if fraction_differs: return "first-period year fraction"
    if period >= math.floor(life) - 1: return "last two years take half, then the rest"
    if halves: return "halves round away from zero"
    return "Gnumeric stops once the rest falls below the salvage value"

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows, formulas = [], []
    for p, e in DATE_PAIRS:
        for cost, salvage, rate in ASSETS:
            for basis in BASES:
                for kw, model in (("AMORDEGRC", amordegrc), ("AMORLINC", amorlinc)):
                    for period in range(0, math.ceil(1 / rate) + 2):
                        formulas.append("=%s(%d,%s,%s,%d,%d,%r,%d)" % (
                            kw, cost, xdate(p), xdate(e), salvage, period, rate, basis))
                        del HALVES[:]
                        want = model(cost, p, e, salvage, period, rate, basis)
                        rows.append((kw, (cost, host(p), host(e), salvage, period, rate, basis),
                                     want, bool(HALVES)))
    fractions = [(p, e, b) for p, e in DATE_PAIRS for b in BASES]
    values = gnumeric(formulas + ["=YEARFRAC(%s,%s,%d)" % (xdate(p), xdate(e), b)
                                  for p, e, b in fractions])
    theirs = dict(zip(((host(p), host(e), b) for p, e, b in fractions), values[len(formulas):]))
    def fraction_differs(kw, args):
        p, e, b = DATE_PAIRS_BY_HOST[(args[1], args[2])] + (args[6],)
        mine = first_period_years(p, e, b, kw == "AMORDEGRC")
        return abs(theirs[(args[1], args[2], b)] - mine) > 1e-15
    DATE_PAIRS_BY_HOST = {(host(p), host(e)): (p, e) for p, e in DATE_PAIRS}
    counts = {"G": 0, "R": 0}
    with open(os.path.join(here, "finance_amortization_reference.inc"), "w") as out:
        out.write("// Generated by finance_amortization_reference.py. G: Gnumeric agrees with the value\n"
                  "// worked from this system's rules; R: worked from the rules where Gnumeric differs.\n"
                  "// keyword, cost, purchase, first period end, salvage, period, rate, basis; value; source\n")
        for (kw, args, want, halves), g in zip(rows, values):
            p, e = DATE_PAIRS_BY_HOST[(args[1], args[2])]
            why = reason(kw, p, e, args[4], args[5], halves, fraction_differs(kw, args))
            # AMORLINC's later periods are differences of amounts of the cost's size.
            agree = g is not None and abs(g - want) <= 1e-13 * max(1.0, abs(want), args[0])
            mark = "G" if agree else "R"
            counts[mark] += 1
            if not agree: print("R %s%s gnumeric %s rules %r: %s" % (kw, args, g, want, why), file=sys.stderr)
            out.write('{"%s", %d, %d, %d, %d, %d, %r, %d, %r, \'%s\'},%s\n' % (
                (kw,) + args + (float(want), mark, "" if agree else "  // R: " + why)))
    print("%d agree, %d worked from the rules" % (counts["G"], counts["R"]), file=sys.stderr)

if __name__ == "__main__":
    main()
