#include "finance/annuity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct ReferenceCase {
    const char* keyword;
    double args[6];  // the keyword's arguments in call order, unused ones 0
    double value;
};

const ReferenceCase REFERENCE[] = {
#include "finance/annuity_reference.inc"
};

const ReferenceCase SMALL_RATES[] = {
#include "finance/annuity_small_rates.inc"
};

// Fills a zeroed record from a keyword's arguments as its handler would and runs its routine;
// *value gets the routine's result field.
int run(const std::string& kw, const double* x, double* value) {
    AnnuityCalc a{};
    auto i = [](double v) { return static_cast<int32_t>(v); };
    int status;
    if (kw == "FV") {
        a.rate = x[0], a.nper = i(x[1]), a.pmt = x[2], a.fv = x[3], a.type = i(x[4]);
        status = calc_fv(&a), *value = a.fv_result;
    } else if (kw == "PV") {
        a.rate = x[0], a.nper = i(x[1]), a.pmt = x[2], a.fv = x[3], a.type = i(x[4]);
        status = calc_pv(&a), *value = a.pv_result;
    } else if (kw == "PMT") {
        a.rate = x[0], a.nper = i(x[1]), a.pv = x[2], a.fv = x[3], a.type = i(x[4]);
        status = calc_pmt(&a), *value = a.pmt;
    } else if (kw == "IPMT" || kw == "PPMT") {
        a.rate = x[0], a.period = i(x[1]), a.nper = i(x[2]), a.pv = x[3], a.fv = x[4], a.type = i(x[5]);
        if (kw == "IPMT") status = calc_ipmt(&a), *value = a.interest;
        else status = calc_ppmt(&a), *value = a.principal;
    } else if (kw == "CUMIPMT" || kw == "CUMPRINC") {
        a.rate = x[0], a.nper = i(x[1]), a.pv = x[2], a.start_period = i(x[3]), a.end_period = i(x[4]),
        a.type = i(x[5]);
        if (kw == "CUMIPMT") status = calc_cumipmt(&a), *value = a.cum_interest;
        else status = calc_cumprinc(&a), *value = a.cum_principal;
    } else if (kw == "RATE") {
        a.nper = i(x[0]), a.pmt = x[1], a.pv_result = x[2], a.fv = x[3], a.type = i(x[4]);
        status = calc_rate(&a), *value = a.rate;
    } else {
        ADD_FAILURE() << kw;
        return -1;
    }
    return status;
}

double run_ok(const std::string& kw, std::initializer_list<double> args) {
    double x[6] = {};
    int k = 0;
    for (double v : args) x[k++] = v;
    double value = NAN;
    EXPECT_EQ(run(kw, x, &value), 0) << kw;
    return value;
}

int run_status(const std::string& kw, std::initializer_list<double> args) {
    double x[6] = {};
    int k = 0;
    for (double v : args) x[k++] = v;
    double value;
    return run(kw, x, &value);
}

// The largest amount among a case's arguments: the scale on which its rounding is judged.
double amount_scale(const ReferenceCase& c) {
    std::string kw = c.keyword;
    if (kw == "IPMT" || kw == "PPMT") return std::fmax(std::fabs(c.args[3]), std::fabs(c.args[4]));
    if (kw == "CUMIPMT" || kw == "CUMPRINC") return std::fabs(c.args[2]);
    if (kw == "RATE") return 0;
    return std::fmax(std::fabs(c.args[2]), std::fabs(c.args[3]));
}

// How far a case may be from its reference: relative, and on the scale of the amounts for
// results that cancel to near zero (an early principal part of a long loan). The period-by-
// period splits lose digits in proportion to (1 + r)^n, as every engine's closed forms and
// balance walks do; the reference grid keeps that factor below 1e8.
double tolerance_of(const ReferenceCase& c) {
    std::string kw = c.keyword;
    double growth = 1;
    if (kw == "IPMT" || kw == "PPMT") growth = std::pow(1 + c.args[0], c.args[2]);
    if (kw == "CUMIPMT" || kw == "CUMPRINC") growth = std::pow(1 + c.args[0], c.args[1]);
    return 1e-11 * std::fabs(c.value) + 1e-14 * amount_scale(c) * growth;
}

void expect_reference(const ReferenceCase& c) {
    double got = NAN;
    ASSERT_EQ(run(c.keyword, c.args, &got), 0) << c.keyword << " " << c.args[0] << " " << c.args[1];
    EXPECT_NEAR(got, c.value, tolerance_of(c))
        << c.keyword << "(" << c.args[0] << ", " << c.args[1] << ", " << c.args[2] << ", "
        << c.args[3] << ", " << c.args[4] << ", " << c.args[5] << ")";
}

TEST(Annuity, AgreesWithGnumeric) {
    for (const ReferenceCase& c : REFERENCE) expect_reference(c);
}

TEST(Annuity, SmallRatesAgreeWithHighPrecisionValues) {
    for (const ReferenceCase& c : SMALL_RATES) expect_reference(c);
}

TEST(Annuity, WorkedValues) {
    EXPECT_NEAR(run_ok("FV", {0.1, 2, -100}), 210, 1e-12);
    EXPECT_NEAR(run_ok("FV", {0.1, 2, -100, 0, 1}), 231, 1e-12);
    EXPECT_NEAR(run_ok("PV", {0.1, 1, -110}), 100, 1e-12);
    EXPECT_NEAR(run_ok("PV", {0.1, 1, -110, 0, 1}), 110, 1e-12);
    EXPECT_NEAR(run_ok("PMT", {0.1, 1, 100}), -110, 1e-12);
    EXPECT_NEAR(run_ok("PMT", {0.1, 1, 100, 0, 1}), -100, 1e-12);
    EXPECT_NEAR(run_ok("IPMT", {0.01, 1, 12, 1000}), -10, 1e-13);
    EXPECT_EQ(run_ok("IPMT", {0.01, 1, 12, 1000, 0, 1}), 0.0);
}

TEST(Annuity, OnlyTimingOneMeansPaymentAtTheStart) {
    // Spreadsheets take any non-zero timing as the start; here −1 and −7 mean the end, so
    // their values are those of timing 0 (worked from the annuity equation, not Gnumeric).
    for (double t : {-1.0, -7.0}) {
        EXPECT_EQ(run_ok("FV", {0.05, 10, -100, -1000, t}), run_ok("FV", {0.05, 10, -100, -1000, 0}));
        EXPECT_EQ(run_ok("PMT", {0.05, 10, 1000, 0, t}), run_ok("PMT", {0.05, 10, 1000, 0, 0}));
        EXPECT_EQ(run_ok("IPMT", {0.05, 1, 10, 1000, 0, t}), -50.0);
        EXPECT_EQ(run_ok("CUMPRINC", {0.05, 10, 1000, 1, 1, t}), run_ok("PPMT", {0.05, 1, 10, 1000, 0, 0}));
        EXPECT_EQ(run_ok("RATE", {10, -100, 1000, 0, t}), run_ok("RATE", {10, -100, 1000, 0, 0}));
    }
}

TEST(Annuity, InterestPlusPrincipalIsThePayment) {
    for (double r : {1e-8, 0.004, 0.07, 0.3}) {
        for (int t : {0, 1}) {
            const int n = 40;
            double pmt = run_ok("PMT", {r, n, 2500, -300, double(t)});
            double sum_interest = 0, sum_principal = 0;
            for (int p = 1; p <= n; ++p) {
                double ip = run_ok("IPMT", {r, double(p), n, 2500, -300, double(t)});
                double pp = run_ok("PPMT", {r, double(p), n, 2500, -300, double(t)});
                EXPECT_NEAR(ip + pp, pmt, 1e-12 * std::fabs(pmt)) << r << " " << t << " " << p;
                sum_interest += ip;
                sum_principal += pp;
            }
            // The principal parts take the balance from pv to −fv; paid at the start, the last
            // payment still earns a period's interest before fv falls due.
            double repaid = -2500 - (-300) / (t == 1 ? 1 + r : 1);
            EXPECT_NEAR(sum_principal, repaid, 1e-9 * 2500) << r << " " << t;
            EXPECT_NEAR(sum_interest + sum_principal, n * pmt, 1e-9 * n * std::fabs(pmt)) << r << " " << t;
        }
    }
}

TEST(Annuity, CumulativeSumsAreSumsOfPeriods) {
    for (double r : {1e-8, 0.004, 0.07, 0.3}) {
        for (int t : {0, 1}) {
            const int n = 30;
            const double pv = 4000;
            double pmt = run_ok("PMT", {r, n, pv, 0, double(t)});
            for (int first : {1, 2, 17, 30}) {
                for (int last : {first, 18, 30}) {
                    if (last < first) continue;
                    double ip = 0, pp = 0;
                    for (int p = first; p <= last; ++p) {
                        ip += run_ok("IPMT", {r, double(p), n, pv, 0, double(t)});
                        pp += run_ok("PPMT", {r, double(p), n, pv, 0, double(t)});
                    }
                    double ci = run_ok("CUMIPMT", {r, n, pv, double(first), double(last), double(t)});
                    double cp = run_ok("CUMPRINC", {r, n, pv, double(first), double(last), double(t)});
                    EXPECT_NEAR(ci, ip, 1e-10 * pv) << r << " " << t << " " << first << "-" << last;
                    EXPECT_NEAR(cp, pp, 1e-10 * pv) << r << " " << t << " " << first << "-" << last;
                }
            }
            EXPECT_NEAR(run_ok("CUMPRINC", {r, n, pv, 1, n, double(t)}), -pv, 1e-10 * pv);
            EXPECT_NEAR(run_ok("CUMIPMT", {r, n, pv, 1, n, double(t)}) + run_ok("CUMPRINC", {r, n, pv, 1, n, double(t)}),
                        n * pmt, 1e-10 * pv);
        }
    }
    // Paid at the start, period 1 carries no interest: all of it is principal.
    EXPECT_EQ(run_ok("CUMIPMT", {0.05, 10, 1000, 1, 1, 1}), 0.0);
    EXPECT_EQ(run_ok("CUMPRINC", {0.05, 10, 1000, 1, 1, 1}), run_ok("PMT", {0.05, 10, 1000, 0, 1}));
    // An empty range (end before start, or below 1) adds nothing.
    EXPECT_EQ(run_ok("CUMIPMT", {0.05, 10, 1000, 5, 4, 0}), 0.0);
    EXPECT_EQ(run_ok("CUMIPMT", {0.05, 10, 1000, -3, 0, 0}), 0.0);
}

TEST(Annuity, PowersThatWouldOverflowFail) {
    // 1025·ln 2 > 709.782712893384.
    EXPECT_EQ(run_status("FV", {1, 1025, -1}), CALC_FAILED);
    EXPECT_EQ(run_status("PMT", {1, 1025, 100}), CALC_FAILED);
    EXPECT_EQ(run_status("PPMT", {1, 1, 1025, 100}), CALC_FAILED);  // the payment comes first
    EXPECT_EQ(run_status("IPMT", {1, 1, 1025, 100}), 0);             // period 1 needs no payment
    EXPECT_EQ(run_status("CUMIPMT", {1, 1025, 100, 1, 1}), CALC_FAILED);
    EXPECT_EQ(run_status("CUMPRINC", {1, 1025, 100, 1, 1}), CALC_FAILED);
    // PV overflows on the discount: (1 − 0.5)^(−1025).
    EXPECT_EQ(run_status("PV", {-0.5, 1025, -1}), CALC_FAILED);
    EXPECT_EQ(run_status("PV", {-0.5, 1000, -1}), 0);
    EXPECT_EQ(run_status("FV", {1, 1023, -1}), 0);
}

TEST(Annuity, PresentValueAtZeroRateIsTheSumOfPayments) {
    // The annuity term's limit as the rate goes to 0: −fv − pmt·nper (Gnumeric gives 47 too).
    EXPECT_EQ(run_ok("PV", {0, 10, -5, 3}), 47.0);
    EXPECT_EQ(run_ok("PV", {0, 10, -5, 3, 1}), 47.0);
    EXPECT_EQ(run_ok("PV", {-0.0, 7, 20}), -140.0);
    // Continuous with the rates next to it.
    EXPECT_NEAR(run_ok("PV", {1e-12, 10, -5, 3}), 47.0, 1e-9);
    EXPECT_NEAR(run_ok("PV", {-1e-12, 10, -5, 3}), 47.0, 1e-9);
}

TEST(Annuity, CumulativeInterestWithoutPeriodsFails) {
    // No periods: the payment divides by (1 + r)^0 − 1 = 0, and no range can be summed.
    for (double t : {0.0, 1.0}) {
        EXPECT_EQ(run_status("CUMIPMT", {0.05, 0, 1000, 1, 3, t}), CALC_FAILED);
        EXPECT_EQ(run_status("CUMIPMT", {0.05, 0, 1000, 1, 1, t}), CALC_FAILED);
    }
    // Negative counts of periods are a defined, if odd, annuity.
    EXPECT_EQ(run_status("CUMIPMT", {0.05, -10, 1000, 1, 3}), 0);
}

TEST(Annuity, ResultsThatOverflowFail) {
    // The balance outgrows the doubles long before period 2^31 − 1.
    EXPECT_EQ(run_status("CUMIPMT", {0.9, 5, 1e300, 1, 200000, 0}), CALC_FAILED);
    // FV just inside the power test but beyond the doubles once multiplied by the amounts.
    EXPECT_EQ(run_status("FV", {1, 1020, -1e300}), CALC_FAILED);
}

TEST(Annuity, PeriodCountersDoNotWrapAtTheLastThirtyTwoBitPeriod) {
    // End period 2147483647: a 32-bit counter would wrap and never stop. Over the whole term
    // the interest is what the payments pay beyond pv: nper·pmt + pv.
    const double n = 2147483647.0;
    const double r = 1e-12;
    double pmt = run_ok("PMT", {r, n, 1e6});
    double total = n * pmt + 1e6;
    EXPECT_NEAR(run_ok("CUMIPMT", {r, n, 1e6, 1, n, 0}), total, 1e-6 * std::fabs(total));
    // Lowered by one for payments at the start, the most negative start stays below 1.
    EXPECT_NEAR(run_ok("CUMIPMT", {0.01, 10, 1000, -2147483648.0, 5, 1}),
                run_ok("CUMIPMT", {0.01, 10, 1000, 1, 5, 1}), 1e-12);
}

TEST(Annuity, RateWithoutPaymentsIsTheGrowthRate) {
    EXPECT_NEAR(run_ok("RATE", {10, 0, -100, 200}), std::pow(2.0, 0.1) - 1, 1e-15);
    EXPECT_EQ(run_status("RATE", {10, 0, 100, 200}), CALC_FAILED);  // −pv/fv is negative
    EXPECT_EQ(run_status("RATE", {10, 0, 100, 0}), CALC_FAILED);    // no future value
}

TEST(Annuity, RateRecoversTheRateOfAPayment) {
    double pmt = run_ok("PMT", {0.01, 12, 1000});
    EXPECT_NEAR(run_ok("RATE", {12, pmt, 1000}), 0.01, 1e-12);
    for (double r : {3e-8, 3e-5, 0.2, 2.0}) {
        for (int t : {0, 1}) {
            double p = run_ok("PMT", {r, 30, 1000, -100, double(t)});
            EXPECT_NEAR(run_ok("RATE", {30, p, 1000, -100, double(t)}), r, 1e-9 * r) << r << " " << t;
        }
    }
    // The solver takes two successive rates within 1.053671212772351e-8 of 0 for the root 0;
    // RATE keeps that 0 only where the balance at 0 vanishes to 2^-36 of its terms, so a rate
    // of 1e-9 comes back (as spreadsheets give it), and a root of exactly 0 stays 0.
    double p = run_ok("PMT", {1e-9, 30, 1000});
    EXPECT_NEAR(run_ok("RATE", {30, p, 1000}), 1e-9, 1e-15);
    EXPECT_EQ(run_ok("RATE", {30, -100, 3000}), 0.0);
}

TEST(Annuity, RateStartsAtTenPercentWhenMinusPmtOverPvIsNoRate) {
    // −pmt/pv = −2 lies below −1: from there the solver cannot start (Gnumeric 0.128876).
    EXPECT_NEAR(run_ok("RATE", {10, -100, -50, 2000}), 0.12887556879617851308, 1e-12);
    EXPECT_NEAR(run_ok("RATE", {10, -100, -50, 2000, 1}), 0.11015853805068732351, 1e-12);
    // −pmt/pv = −1 exactly.
    double fv = run_ok("FV", {0.05, 10, 100, 100});
    EXPECT_NEAR(run_ok("RATE", {10, 100, 100, fv}), 0.05, 1e-12);
    // pv = 0: −pmt/0 is no number at all (Gnumeric 0.005550781904).
    EXPECT_NEAR(run_ok("RATE", {240, -1000, 0, 500000}), 0.00555078190408192755, 1e-14);
    EXPECT_NEAR(run_ok("RATE", {240, -1000, 0, 500000, 1}), 0.0055127198036698728933, 1e-14);
    // Where −pmt/pv is a rate it stays the start: a loan at 20%, started at 0.2253.
    EXPECT_NEAR(run_ok("RATE", {12, run_ok("PMT", {0.2, 12, 1000}), 1000, 0}), 0.2, 1e-12);
}

TEST(Annuity, RateWithoutARootFails) {
    // Paying out in every period and at the end for a positive pv... has no rate: D ≤ 0.
    EXPECT_EQ(run_status("RATE", {10, 100, 1000, 100}), CALC_FAILED);
    // pv = -pmt with payments at the start: pv + pmt (1 + r) a(r) = -pmt/r + ... tends to 0 as
    // r grows and has no root, but its logarithmic form rounds to 0 at any large rate (these
    // gave 5.5e14 and 3e14 with status 0).
    EXPECT_EQ(run_status("RATE", {2, -1000, 1000, 0, 1}), CALC_FAILED);
    EXPECT_EQ(run_status("RATE", {3, -1000, 1000, 0, 1}), CALC_FAILED);
    EXPECT_EQ(run_status("RATE", {30, -11.053735742520663, 11.053735742520663, 0, 1}), CALC_FAILED);
}

TEST(Annuity, LargeRatesAreRootsOfTheEquation) {
    // 100 = 1e9/(1 + r): r = 1e7 - 1.
    EXPECT_NEAR(run_ok("RATE", {1, -1e9, 100, 0}), 9999999.0, 1e-6);
    // pv 1e-12 above -pmt: (1 + r) a(r) = 1 + 1/r + ... = 1 + 1e-12 at r near 1e12 (the old
    // answer 1.0013e12 was no root).
    const double r = run_ok("RATE", {30, -6.88759489394771, 6.8875948939545975, 0, 1});
    EXPECT_NEAR(r, 1e12, 2e-3 * 1e12);
}

}  // namespace
