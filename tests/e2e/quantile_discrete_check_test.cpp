// The definition of a discrete upper-tail quantile, the least count k with P(X > k) <= p, at
// every answer of the discrete SQUANTILE rows: against exact sums (mpmath, 40 digits) over p
// from 1e-300 to 1 - 1e-12 and sizes from 1 to 1e9, on and beside the jumps; and the calls
// that answered a wrong count with status 0, or failed where the answer is a plain count.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "numerics/core/csv_cases.hpp"
#include "tests/e2e/support.hpp"

namespace {

using e2e::Arg;

// Relative tolerance of a near point per row (the Part's rule of each family), with a little
// room for the reference's own rounding.
double near_tolerance(const std::string& keyword) {
    static const std::map<std::string, double> tol = {
        {"POISSON", 1.1e-8},    {"GENPOISSON", 1.1e-8},  {"HYPERGEOMETRIC", 1.1e-12},
        {"BINOMIAL", 1.1e-10},  {"NEGBINOMIAL", 1.1e-10}, {"GEOMETRIC", 1e-7},
        {"CONMAXPOI", 0.0},
    };
    auto it = tol.find(keyword);
    return it == tol.end() ? 0.0 : it->second;
}

TEST(QuantileDiscreteCheck, EveryRowMeetsTheDefinitionAgainstExactSums) {
    const auto rows = csv_cases::load(csv_cases::testdata_path("tests/e2e/testdata/discrete_quantiles.csv"));
    ASSERT_GT(rows.size(), 500u);
    std::map<std::string, int> seen;
    for (const auto& r : rows) {
        const std::string keyword = r.text("keyword");
        std::vector<Arg> args{Arg(keyword), Arg(r.number("p"))};
        for (const char* a : {"a1", "a2", "a3", "a4"}) {
            if (!r.text(a).empty()) args.push_back(Arg(r.number(a)));
        }
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args) + " " + r.describe());
        const double q = r.number("q");
        auto outcome = e2e::call("SQUANTILE", args);
        ASSERT_EQ(outcome.status, 0);
        // A count whose tail lies within the row's near tolerance of p also reaches it; where
        // a row compares exactly, a p on a jump (within the tails' rounding, 1e-13) may fall
        // on either side of it.
        constexpr double ROUNDING = 1e-13;
        const double tol = near_tolerance(keyword);
        const bool below_ok = r.number("margin") <= std::fmax(tol, ROUNDING);
        const bool above_ok = tol < ROUNDING && r.number("margin_up") <= ROUNDING;
        EXPECT_TRUE(outcome.result == q || (below_ok && outcome.result == q - 1.0) ||
                    (above_ok && outcome.result == q + 1.0))
            << outcome.result;
        ++seen[keyword];
    }
    for (const char* k : {"POISSON", "BINOMIAL", "NEGBINOMIAL", "GEOMETRIC", "HYPERGEOMETRIC",
                          "CONMAXPOI", "GENPOISSON"})
        EXPECT_GT(seen[k], 20) << k;
}

// SQUANTILE GENPOISSON at a table row's p, theta and eta.
e2e::CallOutcome genpoisson_row_call(const csv_cases::Row& r) {
    return e2e::call("SQUANTILE", {Arg("GENPOISSON"), Arg(r.number("p")), Arg(r.number("theta")),
                                   Arg(r.number("eta"))});
}

// Each row's count q, or a failure where it has none; the count below also stands where the
// row's margin (its tail's distance from p) lies within the near tolerance.
void expect_genpoisson_counts(const std::vector<csv_cases::Row>& rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.describe());
        auto outcome = genpoisson_row_call(r);
        if (r.text("q").empty()) {
            EXPECT_FAILED(outcome);
            continue;
        }
        ASSERT_EQ(outcome.status, 0);
        const double q = r.number("q");
        const bool below_ok = !r.text("margin").empty() &&
                              r.number("margin") <= near_tolerance("GENPOISSON");
        EXPECT_TRUE(outcome.result == q || (below_ok && outcome.result == q - 1.0))
            << outcome.result;
    }
}

// GENPOISSON with eta near 1, where the upper tail falls like j^(-3/2) and its sums never
// settle: the count where one exists within 32 bits, else a failure (and either soon, where
// the tail sums ran to their cap at every point of the search).
TEST(QuantileDiscreteCheck, GenpoissonHeavyTailsAgainstExactSums) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/genpoisson_heavy_tail_quantiles.csv"));
    ASSERT_GT(rows.size(), 50u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.describe());
        auto outcome = genpoisson_row_call(r);
        if (r.text("q").empty()) {
            EXPECT_FAILED(outcome);
        } else {
            ASSERT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.result, r.number("q"));
        }
    }
}

// GENPOISSON with eta within 1e-9 of 1 and theta 1e4 to 4e5, where the masses rise up to near
// theta^2/3 (7.5e9 at theta 1.5e5) and the quantiles of p near 1 lie on the rising side: there
// the lower tails sum downward (before, the upward tail summation took them and the search
// failed: p 1 - 2.2e-16, theta 150439.6, eta 1 - 1e-12). The count below stands where its
// tail lies within the near tolerance of p.
TEST(QuantileDiscreteCheck, GenpoissonRisingTailsAgainstExactSums) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/genpoisson_rising_tail_quantiles.csv"));
    ASSERT_GT(rows.size(), 50u);
    expect_genpoisson_counts(rows);
}

// GENPOISSON with eta below 1.1e-16 and theta below 1, where eta x rivals theta at the counts
// that decide (theta 1e-20, eta 5e-17, p 1e-38: 2, where the Poisson law of mean theta has 1):
// the count of the generalized masses, and the Poisson one where the two agree.
TEST(QuantileDiscreteCheck, GenpoissonTinyEtaAgainstExactSums) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/genpoisson_tiny_eta_quantiles.csv"));
    ASSERT_GT(rows.size(), 200u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.describe());
        auto outcome = genpoisson_row_call(r);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, r.number("q"));
    }
}

// GENPOISSON with eta from 0.9 to 1 - 1e-6, theta from 1e-300 to 1e6 and p down to 1e-300,
// where the terms of an upper tail fall by a ratio near 1 (some 37/(eta - 1 - ln eta) of them
// to settle one by one): the count where one exists within 32 bits, else a failure. The count
// below stands where its tail lies within the near tolerance of p.
TEST(QuantileDiscreteCheck, GenpoissonSlowTailsAgainstExactSums) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/genpoisson_slow_tail_quantiles.csv"));
    ASSERT_GT(rows.size(), 100u);
    expect_genpoisson_counts(rows);
}

// NEGBINOMIAL where one count moves the tail by less than the near-point tolerance 1e-10
// (theta to 1e-12): the count below the strict answer only where p also lies nearer to its
// tail than to the answer's; before, the tolerance alone took it (0.5, 1e-12, 1: 693147180558,
// where the strict answer, R's and GEOMETRIC's, is 693147180559).
TEST(QuantileDiscreteCheck, NegbinomialFlatTailsAgainstExactTails) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/negbin_flat_tail_quantiles.csv"));
    ASSERT_GT(rows.size(), 50u);
    for (const auto& r : rows) {
        std::vector<Arg> args{Arg("NEGBINOMIAL"), Arg(r.number("p")), Arg(r.number("theta")),
                              Arg(r.number("r"))};
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args) + " " + r.describe());
        auto outcome = e2e::call("SQUANTILE", args);
        ASSERT_EQ(outcome.status, 0);
        // Within the tails' rounding of the midpoint either count stands.
        const bool either = std::fabs(r.number("half") - 0.5) < 1e-3;
        EXPECT_TRUE(outcome.result == r.number("want") ||
                    (either && std::fabs(outcome.result - r.number("want")) == 1.0))
            << outcome.result;
    }
}

// POISSON about 2^53, the last count every double holds: below it the exact count, beyond it
// a clean failure, where the check once answered a double near the count (means to 1e300;
// at 1e17 the doubles lie 16 apart and the answer was 5.7e6 off R's). An answer within 64 of
// 2^53 may fail too.
TEST(QuantileDiscreteCheck, PoissonCountsBeyondTheWholeDoublesFail) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/poisson_count_limit.csv"));
    ASSERT_GT(rows.size(), 50u);
    for (const auto& r : rows) {
        std::vector<Arg> args{Arg("POISSON"), Arg(r.number("p")), Arg(r.number("mean"))};
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args) + " " + r.describe());
        auto outcome = e2e::call("SQUANTILE", args);
        if (r.text("want") == "fail") {
            EXPECT_FAILED(outcome);
            continue;
        }
        if (r.number("edge") != 0.0 && outcome.status != 0) continue;
        ASSERT_EQ(outcome.status, 0);
        const double want = r.number("want");
        const bool near = r.number("margin") <= 1.1e-8;
        EXPECT_TRUE(outcome.result == want || (near && outcome.result == want - 1.0))
            << outcome.result;
    }
}

struct Case {
    std::vector<Arg> args;
    double expected;
};

// The calls of the faults mended, with their exact answers (mpmath; R and BiasedUrn agree,
// but for the first: R's qhyper answers 103 from 1 - p, though P(X > 103) = 1.83e-13 > p).
TEST(QuantileDiscreteCheck, FormerlyWrongOrFailedCalls) {
    const std::vector<Case> cases = {
        {{Arg("HYPERGEOMETRIC"), Arg(1e-13), Arg(1000), Arg(300), Arg(200)}, 104},
        {{Arg("HYPERGEOMETRIC"), Arg(4.617421357454882e-13), Arg(1000), Arg(300), Arg(200),
          Arg(2.5)},
         136},
        {{Arg("HYPERGEOMETRIC"), Arg(7.850426277266159e-07), Arg(1000), Arg(300), Arg(200),
          Arg(2.5)},
         123},
        {{Arg("HYPERGEOMETRIC"), Arg(0.5), Arg(1000000), Arg(500000), Arg(500000),
          Arg(1000000)},
         499501},
        {{Arg("GENPOISSON"), Arg(9.247531610509866e-13), Arg(0.001), Arg(0.5)}, 80},
        {{Arg("GENPOISSON"), Arg(9.999362099599358e-07), Arg(0.05), Arg(0.99)}, 59160},
        {{Arg("GENPOISSON"), Arg(0.9999999999999898), Arg(1373.632424526188),
          Arg(0.5139866351804991)},
         2069},
        // Upper tails whose term ratio nears 1: 0.3 to 0.6 s, and failed for three of them
        // (the tails of mpmath's sums at q and q - 1 bracket p).
        {{Arg("GENPOISSON"), Arg(3.3225217686590797e-222), Arg(4.8499901244008196e-206),
          Arg(0.99292976650768683)},
         1037992},
        {{Arg("GENPOISSON"), Arg(2.2827594464710011e-104), Arg(35.475189298842565),
          Arg(0.99426566446967246)},
         13805276},
        {{Arg("GENPOISSON"), Arg(7.0675539075311623e-174), Arg(9.5470991142334984),
          Arg(0.99407550096798081)},
         21889692},
        {{Arg("GENPOISSON"), Arg(4.542202390661153e-93), Arg(0.99999999999899991),
          Arg(0.99484443273124257)},
         14859614},
        {{Arg("GENPOISSON"), Arg(9.9999999999999995e-07), Arg(0.56381334024072582),
          Arg(0.99475656005246882)},
         310893},
        {{Arg("GENPOISSON"), Arg(3.0811605804275242e-174), Arg(3), Arg(0.99290492801299413)},
         15243527},
        {{Arg("POISSON"), Arg(2.8722276126065657e-89), Arg(1e9)}, 1000632455},
        {{Arg("POISSON"), Arg(7.1144329467924185e-09), Arg(370724.7985205294)}, 374183},
        // Means beyond the search's counts (R: 10000000000 and 10000000104).
        {{Arg("POISSON"), Arg(0.5), Arg(1e10)}, 1e10},
        {{Arg("POISSON"), Arg(1e-6), Arg(1e10)}, 10000475346},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", c.args));
        auto outcome = e2e::call("SQUANTILE", c.args);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, c.expected);
    }
}

TEST(QuantileDiscreteCheck, ConmaxpoiProbabilityOutsideTheUnitIntervalIsRejected) {
    for (double p : {1.5, -0.25}) {
        EXPECT_REJECTED(e2e::call("SQUANTILE", {Arg("CONMAXPOI"), Arg(p), Arg(2), Arg(1)}),
                        e2e::INVALID, 2);
    }
}

}  // namespace
