// FINANCE at the edges a new user reaches: salvage above the cost, IRR at multiple roots,
// interest and principal of loans whose balance grows past 2^53, NPER at small rates, texts
// in numeric positions, TBILLEQ at half a year, end periods beyond the loan, and schedules
// over lives of 2^31 periods. Rows from tools/reference/finance_edge_reference.py (mpmath loan
// simulations and first-principles sums) and, for the dated keywords at month ends and
// 29 February, from tools/reference/finance_dated_reference.py (the day-count and schedule
// rules written out independently); read at run time. Every IRR answer is also checked by the
// NPV at it.
#include <cmath>
#include <sstream>

#include "numerics/core/csv_cases.hpp"
#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

// "KEYWORD;1.5;'text';." : a text in single quotes, "." the missing value, else a number.
std::vector<Arg> parse_call(const std::string& text) {
    std::vector<Arg> args;
    std::stringstream s(text);
    std::string token;
    bool first = true;
    while (std::getline(s, token, ';')) {
        if (first) {
            args.emplace_back(token);
            first = false;
        } else if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'') {
            args.emplace_back(token.substr(1, token.size() - 2));
        } else if (token == ".") {
            args.push_back(Arg::missing());
        } else {
            args.emplace_back(std::strtod(token.c_str(), nullptr));
        }
    }
    return args;
}

// NPV of the flows at `rate` beside the sum of the magnitudes of its terms, in long double.
void npv_at(const std::vector<double>& flows, double rate, long double* npv, long double* size) {
    const long double d = 1.0L / (1.0L + rate);
    long double power = 1, sum = 0, magnitude = 0;
    for (double c : flows) {
        sum += c * power;
        magnitude += std::fabs(c * power);
        power *= d;
    }
    *npv = sum;
    *size = magnitude;
}

// An IRR answer must be a root: the NPV there small against its terms.
void expect_root(const std::vector<double>& flows, double rate, const std::string& trace) {
    long double npv = 0, size = 0;
    npv_at(flows, rate, &npv, &size);
    EXPECT_LE(std::fabs(static_cast<double>(npv)), 1e-9 * static_cast<double>(size))
        << trace << " answered " << rate << ", where the NPV is " << static_cast<double>(npv);
}

std::vector<double> flows_of(const std::vector<Arg>& args) {
    std::vector<double> flows;
    for (size_t i = 1; i < args.size(); ++i) flows.push_back(args[i].number);
    return flows;
}

}  // namespace

// Every row of a reference table: the value within its tolerance, or the rejection with its
// status and flagged argument.
void expect_table(const std::string& file) {
    const auto rows = csv_cases::load(csv_cases::testdata_path(file));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        const std::vector<Arg> args = parse_call(row.text("call"));
        const std::string keyword = row.text("call").substr(0, row.text("call").find(';'));
        const std::string trace = e2e::describe_call("FINANCE", args) + " [" + row.text("source") + "]";
        SCOPED_TRACE(trace);
        const auto outcome = e2e::call("FINANCE", args);
        const int status = static_cast<int>(row.number("status"));
        if (status != 0) {
            EXPECT_EQ(outcome.status, status);
            EXPECT_TRUE(outcome.result_is_missing());
            const int flag = static_cast<int>(row.number("flag"));
            if (flag == 0) EXPECT_TRUE(outcome.flagged.empty());
            else EXPECT_EQ(outcome.flagged, std::vector<int>{flag});
            continue;
        }
        EXPECT_EQ(outcome.status, 0);
        if (outcome.status != 0) continue;
        EXPECT_TRUE(outcome.flagged.empty());
        const double want = row.number("value");
        const double allowed = row.number("rel") * std::fabs(want) + row.number("abs");
        EXPECT_LE(std::fabs(outcome.result - want), allowed)
            << "got " << outcome.result << " want " << want;
        if (keyword == "IRR") expect_root(flows_of(args), outcome.result, trace);
    }
}

TEST(FinanceEdges, AgreeWithTheReferenceTable) { expect_table("finance/testdata/finance_edges.csv"); }

// Coupon days and dates, accrued interest, odd periods and year fractions at month ends and
// 29 February for every frequency and basis, and DURATION and MDURATION at yields near
// -frequency, where the weights of a long bond overflow though the duration does not.
TEST(FinanceEdges, DatedKeywordsAgreeWithTheirRules) { expect_table("finance/testdata/finance_dated.csv"); }

// PRICE, YIELD, DURATION and MDURATION of bonds with 2e5 to 6e7 coupons at yields from 0 to
// 1e-3, where 1 + yield/frequency rounds to 1 or nearly: from
// tools/reference/finance_long_bond_reference.py (sums over the coupons in mpmath).
TEST(FinanceEdges, LongBondsAgreeWithTheirSums) { expect_table("finance/testdata/finance_long.csv"); }

// The fault's own call: -(1 - x)^3 has its one root at rate 0; rate 1 (NPV -0.125) was
// reported as success. Around it, perturbed and scaled flows, each answer checked by its NPV
// or failing cleanly, never a non-root with status 0.
TEST(FinanceEdges, IrrAnswersAreRootsAroundATripleRoot) {
    const auto fault = e2e::call("FINANCE", {"IRR", -1, 3, -3, 1});
    ASSERT_EQ(fault.status, 0);
    EXPECT_LT(std::fabs(fault.result), 1e-4);
    for (double scale : {1e-6, 1.0, 1e6}) {
        for (double eps : {0.0, 1e-12, -1e-12, 1e-8, -1e-8, 1e-4, -1e-4, 1e-2}) {
            for (int position = 0; position < 4; ++position) {
                std::vector<double> flows = {-scale, 3 * scale, -3 * scale, scale};
                flows[position] += eps * scale;
                std::vector<Arg> args{"IRR"};
                for (double c : flows) args.emplace_back(c);
                const std::string trace = e2e::describe_call("FINANCE", args);
                const auto outcome = e2e::call("FINANCE", args);
                if (outcome.status == 0) {
                    expect_root(flows, outcome.result, trace);
                } else {
                    EXPECT_EQ(outcome.status, STATUS_INVALID_ARG) << trace;
                    EXPECT_TRUE(outcome.result_is_missing()) << trace;
                }
            }
        }
    }
    // Roots of every multiplicity at rates -0.5 .. 1: (x0 - x)^m for x0 = 1/(1 + rate).
    for (int m = 2; m <= 6; ++m) {
        for (double rate : {-0.5, -0.1, 0.0, 0.05, 0.3, 1.0}) {
            const double x0 = 1 / (1 + rate);
            std::vector<double> flows(m + 1, 0.0);
            flows[0] = 1;  // coefficients of (x0 - x)^m by the binomial theorem
            for (int k = 0; k <= m; ++k) {
                double c = std::pow(x0, m - k) * ((k % 2) ? -1 : 1);
                for (int j = 0; j < k; ++j) c = c * (m - j) / (j + 1);
                flows[k] = c;
            }
            std::vector<Arg> args{"IRR"};
            for (double c : flows) args.emplace_back(c);
            const std::string trace = e2e::describe_call("FINANCE", args);
            const auto outcome = e2e::call("FINANCE", args);
            if (outcome.status == 0) expect_root(flows, outcome.result, trace);
            else EXPECT_TRUE(outcome.result_is_missing()) << trace;
        }
    }
}

// Annuity and cash-flow keywords at the ends of the doubles: rates among the subnormals, and
// huge rates or amounts whose powers, products or running sums leave the doubles on the way.
TEST(FinanceEdges, ExtremeRatesAndAmountsAgreeWithTheirFormulas) { expect_table("finance/testdata/finance_extremes.csv"); }

// The closed-form keywords where a product on the way leaves the doubles, a declining book
// value cancels against the cost, or a rounded discount factor is raised to millions of years:
// from tools/reference/finance_closed_form_reference.py (the formulas in mpmath).
TEST(FinanceEdges, ClosedFormsAtTheEndsOfTheDoubles) { expect_table("finance/testdata/finance_closed.csv"); }
