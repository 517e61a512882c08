#!/usr/bin/env python3
"""Reference rows for FINANCE's closed-form keywords where a product or quotient on the way
leaves the doubles, a declining book value cancels against the cost, or a rounded discount
factor is raised to millions of years: DDB and VDB at costs near the largest double and over
hundreds of periods at large ratios, DB at a rate of 1, at negative rates over long lives and
with a book below the normal doubles, RECEIVED, TBILLEQ, TBILLPRICE and TBILLYIELD at discounts,
prices and day counts near the ends of the doubles, XNPV over millions of years, EFFECT and
NOMINAL at subnormal shares of the rate, SLN, SYD, PRICEDISC, YIELDDISC, INTRATE, AMORLINC and
NPV with amounts near 1e308 or 1e-308; beside each, its neighbours.

Every value is the keyword's defining formula in mpmath at 50 digits from the arguments as
doubles (the functions of finance_closed_form_sweep.py, which writes the day counts out from
their rules; depreciation schedules are followed in their book value, so that a total near
the cost does not cancel). Written to finance/testdata/finance_closed.csv; run by hand:
    /usr/bin/python3 tools/reference/finance_closed_form_reference.py
Columns as finance_edges.csv: call (keyword and arguments separated by ';'), value, status,
flag, rel, abs, source.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mpmath import mpf, nstr  # noqa: E402
import finance_closed_form_sweep as F  # noqa: E402

INVALID = 120836
rows = []


def add(keyword, args, value, rel=1e-13, source=""):
    assert "," not in source
    text = ";".join([keyword] + [repr(float(a)) for a in args])
    value = F.fin(value)
    if value is F.FAIL:
        rows.append(f"{text},,{INVALID},0,0.0,0.0,{source}")
    else:
        rows.append(f"{text},{nstr(mpf(value), 22)},0,0,{rel!r},0.0,{source}")


# DDB and VDB: book·factor overflows near the largest double; over hundreds of periods at a
# large ratio the book falls far below the cost.
for cost in (5.199204319755901e307, 1.7e308, 1e300):
    for period in (1, 2, 167, 1000):
        args = [cost, 0.375 * cost, 27476.90981065594, period, 17.185763005863034]
        add("DDB", args, F.r_ddb(*args), source="book times factor beyond the doubles")
for life, period, factor in ((3895.0, 309, 3359.8354798438486), (3895.0, 100, 3359.8354798438486), (22918.0, 899, 10547.37082845974),
                             (1000.0, 1000, 50.0), (3000.0, 2999, 100.0), (101655.0, 3000, 1320.3449542070923)):
    args = [375.6077405475617, 0.0, life, period, factor]
    add("DDB", args, F.r_ddb(*args), rel=2e-11, source="book far below the cost")
for args in ([747067661.5374242, 0.0, 658.0, 272, 380, 385.78320235045294, 1], [747067661.5374242, 0.0, 658.0, 100, 380, 385.78320235045294, 1],
             [3352629.8904256234, 0.0, 2983.0, 2784, 2798, 332.3701376865343, 1], [5.977807144850703e292, 0.0, 953.0, 270, 760, 800.1084855413735, 0],
             [3.045997192097444e299, 0.0, 1176.491609785903, 190, 788, 618.6927353177546, 0], [1000.0, 0.0, 1000.0, 900, 1000, 50.0, 1],
             [1.7e308, 0.0, 20.0, 0, 3, 17.0, 1], [1.7e308, 1e307, 20.0, 0, 5, 17.0, 0]):
    add("VDB", args, F.r_vdb(*args), rel=2e-11, source="book far below the cost or book times factor beyond the doubles")

# DB: a rate of 1 leaves nothing after the second period; a negative rate grows the book.
for args in ([2.186412672139723e293, 1.5727373343103295e151, 5, 3, 999394095], [-1.189272288835245e299, -0.0, 3, 2, 12],
             [1000.0, 0.0, 5, 3, 7], [1000.0, 0.0, 5, 2, 12], [1234.5678, 0.0, 5, 6, 12], [1.269129098059431e308, 8.175939726210312e306, 2, 3, 1]):
    add("DB", args, F.r_db(*args), source="rate of 1 or the last year's share beyond the doubles")
for args in ([1e-8, 1e300, 1000000, 700000, 12], [1e-8, 1e300, 1000000, 999999, 12], [1e-8, 1e300, 1000000, 140000, 12],
             [1e-8, 1e300, 1000000, 1000001, 7], [-1.9540480965946815e294, -1e308, 2998, 2999, 1], [13.529687475930963, 4.6494096233126035e39, 4711, 4711, 1]):
    add("DB", args, F.r_db(*args), rel=1e-12, source="negative rate over a long life")
for period in (1023836, 1023000, 100000, 2):
    args = [2.0368920268244744e305, 4.718472950527158e37, 1023836, period, 12]
    add("DB", args, F.r_db(*args), rel=1e-12, source="book below the normal doubles")

# RECEIVED with a discount near the largest double; TBILLEQ, TBILLPRICE, TBILLYIELD.
for discount in (2.9743133604652097e304, 4.902129866016475e304, 1e300, 1e10):
    args = [-705592.0, 1468074585.0, 4.310221295755126e296, discount, 2]
    add("RECEIVED", args, F.r_received(*args[:4], 2), source="discount times years beyond the doubles")
for s, m, d in ((8.140615400979062e239, 8.140615400979072e239, 8.873605034367015e-75), (17758.0, 3.0486756242478124e250, 7.076986493215055e270),
                (1.0, 73.0, 1e306), (1.0, 73.0, 1e300), (28966.0, 29148.5, 3.681711677716717e193), (1.0, 1e10, 1e305),
                (1.0, 1e160, 0.05), (1.0, 1e200, 1e-3)):
    add("TBILLEQ", [s, m, d], F.r_tbilleq(s, m, d), source="days or discount near the ends of the doubles")
for s, m, d in ((1.0, 20001.0, 1e304), (1.0, 361.0, 1.7e308), (3997.0, 5.652457128589998e268, 1.013750191341934e92)):
    add("TBILLPRICE", [s, m, d], F.r_tbillprice(s, m, d), source="discount times days beyond the doubles")
for s, m, p in ((5.1428280193059715e-11, 182.50000000005141, 2.1804020423097873e-305), (1.0, 1e6, 1e-306), (1.0, 366.0, 1e-300)):
    add("TBILLYIELD", [s, m, p], F.r_tbillyield(s, m, p), source="price near the smallest doubles")

# XNPV over millions of years, and with factors beyond the doubles.
for args in ([-1.539514326292419e-12, 2.0588099755859046, 177844019.11812875, 24602, 1791295362],
             [5.912513116144443e-10, -100.0, 110.0, 0, 1000000000], [1e-6, 1.0, 1.0, 0, 100000000],
             [1.0076155224328478e160, -0.11058747368358929, 7.384696343376433e-297, 6.827813040453072e-303, 22876, 41468457, 21855],
             [0.05, 1e-300, 1e-300, 0, -5000000], [0.05, 100.0, 1e300, 0, 5000000]):
    n = (len(args) - 1) // 2
    add("XNPV", args, F.r_xnpv(args[0], args[1:1 + n], args[1 + n:]), rel=1e-12, source="millions of years or a factor beyond the doubles")

# EFFECT and NOMINAL at subnormal shares of the rate.
for r, n in ((1.23207234e-315, 546478607), (6.4625039913e-313, 308279205), (1e-300, 1000000000), (1e-310, 7), (5e-324, 2), (1e-200, 12)):
    add("EFFECT", [r, n], F.r_effect(r, n), source="subnormal share of the rate")
    add("NOMINAL", [r, n], F.r_nominal(r, n), source="subnormal share of the rate")

# Amounts near the largest double whose products on the way overflow.
for args in ([5.57704877449653e307, -0.0, 23996, 1474], [1.7e308, -1.7e308, 10, 1], [1e300, 0.0, 2147483647, 1], [1000.0, 100.0, 5, 1]):
    add("SYD", args, F.r_syd(*args), source="amount times digits beyond the doubles")
for args in ([1e308, -1e308, 10.0], [1.7e308, -1.7e308, 2.0], [6.364138021835851e307, -1.9786058775795978, 0.003167398825036182]):
    add("SLN", args, F.r_sln(*args), source="cost less salvage beyond the doubles")
for args in ([23545.0, 119740.0, 1.7275196061715678e306, 9.724318514267987e-295, 2], [23875.0, 416375.0, 1.6895776644289825e308, 8.66586896522e-311, 0],
             [20000.0, 20365.0, 1e306, 1e3, 3]):
    add("PRICEDISC", args, F.r_pricedisc(*args), rel=1e-11, source="discount times years beyond the doubles")
for args in ([26282.0, 230643.0, 2.41293224845164e-309, 100.0, 3], [23280.0, 402993.0, 6.25476937044225e-310, 100.0, 0]):
    add("YIELDDISC", args, F.r_yielddisc(*args), source="price near the smallest doubles")
for args in ([2005761444.0, 2035296389.0, 2.359082514022e-311, 135.084013766019, 1], [28264.0, 719249441.0, 7.33523124024255e-310, 594.909281053746, 0]):
    add("INTRATE", args, F.r_intrate(*args), source="investment near the smallest doubles")
for args in ([8.690115710239674e307, 2051347236.0, 2051347237.0, 0.0, 0, 5.9630601407970945, 4], [4.221971588688368e307, 26788.0, 26788.0, 4.2219715886883686e306, 0, 9.354961551992512, 4],
             [2.311575437718647e307, 28978.0, 96742.0, 1.2973323603271937e306, 1, 1504.585250551821, 0], [1.402601177396999e307, 27658.0, 27666.0, 0.0, 0, 156.33804413536825, 4],
             [1.402601177396999e307, 27658.0, 27666.0, 0.0, 1, 156.33804413536825, 4], [1.402601177396999e307, 27658.0, 27666.0, 0.0, 2, 156.33804413536825, 4]):
    add("AMORLINC", args, F.r_amorlinc(*args), source="yearly amount beyond the doubles")
for flows in ([1.5e308, 1.5e308, -1.5e308], [1.7e308, 1.7e308, 1e308, -1e307]):
    add("NPV", [1e-9] + flows, F.r_npv(1e-9, flows), source="running sum beyond the doubles")

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "finance", "testdata", "finance_closed.csv")
with open(out, "w") as fh:
    fh.write("call,value,status,flag,rel,abs,source\n")
    fh.write("\n".join(rows) + "\n")
print(len(rows), "rows ->", os.path.normpath(out))
