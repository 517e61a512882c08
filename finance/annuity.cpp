#include "finance/annuity.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include "numerics/core/log1p_expm1.hpp"

namespace {

// Natural logarithm of the largest double.
constexpr double LOG_DBL_MAX = 709.782712893384;
// Smallest positive normal double: RATE's log argument must stay above it.
constexpr double DBL_MIN_NORMAL = 2.225073858507202e-308;

// G(m) = (1 + r)^m − 1 without forming the power; fails where the power would overflow.
int annuity_growth(double r, int64_t m, double* g) {
    double log_power = static_cast<double>(m) * log_one_plus(r);
    if (log_power >= LOG_DBL_MAX) return CALC_FAILED;
    *g = m == 0 ? 0.0 : exp_minus_one(log_power);
    return 0;
}

// e^x from e^x − 1 = em1: as 1 + em1 while that keeps its digits, else from x itself (1 + em1
// loses the digits of a small power to the cancellation, all of them below 2^-53).
constexpr double POWER_CANCELS_BELOW = 0.0009765625;  // 2^-10: ten bits lost

double power_from_less_one(double em1, double x) {
    const double power = 1.0 + em1;
    return power < POWER_CANCELS_BELOW ? std::exp(x) : power;
}

// Stores a result that is a number; an infinity or NaN is a failed calculation.
int annuity_store(double value, double* field) {
    if (!std::isfinite(value)) return CALC_FAILED;
    *field = value;
    return 0;
}

// Below this rate (1 + r)^m − 1 is m·r to the last bit for every m < 2^31, and r, m·r and
// their products with the amounts fall among the subnormals, where they keep only some of
// their digits (PMT(5e-324, 3, 0.0033, -41.77) gave 14 for 13.92): the annuity is taken at
// its limit r = 0 there, which is its value to the last bit.
constexpr double RATE_NEGLIGIBLE = 0x1p-1000;

// The payment into a->pmt: −r·((g + 1)·pv + fv)/g, over (1 + r) when paid at the start of
// each period. No periods (g = 0) leave no payment to speak of: that is a failure.
int annuity_payment(AnnuityCalc* a, double fv) {
    double r = a->rate;
    if (r < RATE_NEGLIGIBLE) return annuity_store(-(a->pv + fv) / a->nper, &a->pmt);
    double g;
    if (annuity_growth(r, a->nper, &g) != 0) return CALC_FAILED;
    double pmt = -r * ((g + 1.0) * a->pv + fv) / g;
    if (a->type == 1) pmt = pmt / (1.0 + r);
    // (g + 1)·pv or r times it can overflow where the payment does not: the same payment from
    // the discount factor d = (1 + r)^(−n), −r·(pv + fv·d)/(1 − d).
    if (!std::isfinite(pmt)) {
        const double log_discount = -static_cast<double>(a->nper) * log_one_plus(r);
        const double less_one = exp_minus_one(log_discount);  // d − 1
        const double owed = a->pv + fv * std::exp(log_discount);
        const double factor = a->type == 1 ? r / (1.0 + r) : r;
        // |d − 1| is below 1: a factor below 1 goes first, so that only a payment beyond the
        // largest double overflows.
        pmt = factor <= 1.0 ? (factor * owed) / less_one : factor * (owed / less_one);
    }
    return annuity_store(pmt, &a->pmt);
}

// The payments' sum pmt·g·(1 + r)/r, g = (1 + r)^(±n) − 1, where its direct product overflows
// on the way (at huge rates in pmt·g or in the factor 1 + r): with (1 + r)/r, or 1/r where
// paid at the end, as one factor, taken with g or with pmt first, whichever stays finite.
double annuity_payments_sum(double pmt, double g, double r, int32_t type) {
    const double factor = type == 1 ? (1.0 + r) / r : 1.0 / r;
    const double sum = (pmt * g) * factor;
    return std::isfinite(sum) ? sum : pmt * (g * factor);
}

// A form that cancels this much more than the other gives way to it.
constexpr double BETTER_CONDITIONED = 4.0;

// (1 + r)^(−m) for m ≥ 0 from its logarithm, for where it is small.
double annuity_discount(double r, int64_t m) {
    return std::exp(-static_cast<double>(m) * log_one_plus(r));
}

// The first form's value unless the second, its better-conditioned recomputation, differs from
// it by more than 2^-36 of itself: forms that agree that far keep the first's digits.
double closer_of(double first, double better) {
    return std::fabs(better - first) > 0x1p-36 * std::fabs(better) ? better : first;
}

// amount·e^x for x < 0, where e^x alone underflows although the product does not (an amount
// near the largest double discounted over thousands of periods).
double discounted(double amount, double x) {
    const double factor = std::exp(x);
    if (factor >= DBL_MIN || amount == 0.0) return amount * factor;
    return std::copysign(std::exp(std::log(std::fabs(amount)) + x), amount);
}

// (1 + r)^(−m) − 1 for m ≥ 0: never overflows.
double annuity_discount_less_one(double r, int64_t m) {
    return m == 0 ? 0.0 : exp_minus_one(-static_cast<double>(m) * log_one_plus(r));
}

// Interest of a->period once a->pmt is known (period above 1). It is −r times the balance
// before the period. That balance is pv grown over the periods paid plus the payments grown
// with it, a difference of two numbers of the size of pv·(1 + r)^(period − 1); it is also the
// negative of what is still due (the remaining payments and fv, discounted), which does not
// grow. The form whose terms cancel less is taken; ordinary loans keep the first.
int annuity_interest_later(AnnuityCalc* a, double* interest) {
    double r = a->rate;
    double g;
    if (annuity_growth(r, static_cast<int64_t>(a->period) - 1, &g) != 0) return CALC_FAILED;
    double on_balance = (-a->pv * r) * (1.0 + g);
    if (a->type == 1) on_balance = on_balance / (1.0 + r);
    double grown = on_balance - a->pmt * g;
    double grown_terms = std::fabs(on_balance) + std::fabs(a->pmt * g);
    // What is due: m = nper − period + 1 payments and fv, h = (1 + r)^(−m) − 1.
    double h = annuity_discount_less_one(r, static_cast<int64_t>(a->nper) - a->period + 1);
    double on_fv = r * a->fv * (1.0 + h);
    if (a->type == 1) on_fv = on_fv / (1.0 + r);
    double due_terms = std::fabs(a->pmt * h) + std::fabs(on_fv);
    if (!(grown_terms > BETTER_CONDITIONED * due_terms)) {
        *interest = grown;
        return 0;
    }
    double due = -a->pmt * h + on_fv;
    // 1 + h keeps of a small discount factor only the digits beyond 1's.
    if (1.0 + h < POWER_CANCELS_BELOW) {
        double exact_on_fv = r * a->fv * annuity_discount(r, static_cast<int64_t>(a->nper) - a->period + 1);
        if (a->type == 1) exact_on_fv = exact_on_fv / (1.0 + r);
        due = closer_of(due, -a->pmt * h + exact_on_fv);
    }
    *interest = due;
    return 0;
}

// Principal of a->period once a->pmt and its interest are known: pmt − interest, or, where
// those two nearly cancel (early periods of a long loan), the same principal as the payment
// less interest on fv, discounted over the m = nper − period + 1 periods still due.
double annuity_principal(const AnnuityCalc* a, double interest) {
    double difference = a->pmt - interest;
    if (a->type == 1 && a->period == 1) return difference;  // all of it is principal
    double r = a->rate;
    double h = annuity_discount_less_one(r, static_cast<int64_t>(a->nper) - a->period + 1);
    double on_fv = r * a->fv;
    if (a->type == 1) on_fv = on_fv / (1.0 + r);
    double due = (1.0 + h) * (a->pmt - on_fv);
    double due_terms = (1.0 + h) * (std::fabs(a->pmt) + std::fabs(on_fv));
    if (!(std::fabs(a->pmt) + std::fabs(interest) > BETTER_CONDITIONED * due_terms)) return difference;
    // 1 + h keeps of a small discount factor only the digits beyond 1's.
    if (1.0 + h < POWER_CANCELS_BELOW)
        due = closer_of(due, annuity_discount(r, static_cast<int64_t>(a->nper) - a->period + 1) * (a->pmt - on_fv));
    return due;
}

// The balance recursion of CUMIPMT and CUMPRINC, b ← b + p + r·b over `steps` steps, ends at
// 0; over its steps first..last (1 ≤ first ≤ last ≤ steps) it adds up the principal parts
// (b + p + r·b) − b and the interest r·b in closed form, from the balance still due,
// b_j = p·((1 + r)^(j − steps) − 1)/r, instead of walking it.
constexpr int64_t CUM_LOOP_MAX = 4096;  // the walk is kept up to this many steps ...
constexpr double CUM_LOOP_MAX_LOG_GROWTH = 6.931471805599453;  // ... and growth 2^10

// expm1(x) − x, without the cancellation of that difference for small x.
double expm1_less_x(double x) {
    if (std::fabs(x) >= 0.5) return exp_minus_one(x) - x;
    double term = x * x / 2, sum = 0;
    for (int k = 3; sum + term != sum; ++k) {
        sum += term;
        term = term * x / k;
    }
    return sum;
}

// r − log1p(r), likewise.
double x_less_log1p(double r) {
    if (std::fabs(r) >= 0.5) return r - log_one_plus(r);
    double power = r * r, sum = 0;
    for (int k = 2;; ++k) {
        double term = power / k;  // power carries the sign (−1)^k
        if (sum + term == sum) break;
        sum += term;
        power *= -r;
    }
    return sum;
}

struct BalanceSums {
    double principal;  // sum of the principal parts
    double interest;   // sum of r·b
};

BalanceSums annuity_balance_sums(double r, double p, int64_t steps, int64_t first, int64_t last) {
    double L = log_one_plus(r);
    double c = static_cast<double>(last - first + 1);
    // Principal: p·sum of (1 + r)^(i − 1 − steps)·... = p·(1 + r)^(last − steps)·(1 − (1 + r)^(−c))/r.
    double tail = std::exp(-static_cast<double>(steps - last) * L);
    double principal = p * tail * -exp_minus_one(-c * L) / r;
    // Interest: sum over m = steps − last + 1 .. steps − first + 1 of p·((1 + r)^(−m) − 1),
    // that is p·((1 + r)^(−m1)·S(c) + c·((1 + r)^(−m1) − 1)) with
    // S(c) = sum over t < c of ((1 + r)^(−t) − 1) = −(e^((1 − c)L) − e^L + r·c)/r, whose
    // numerator is formed from expm1(x) − x and r − log1p(r) without cancellation.
    double m1 = static_cast<double>(steps - last + 1);
    double numerator = expm1_less_x((1.0 - c) * L) - expm1_less_x(L) + c * x_less_log1p(r);
    double S = -numerator / r;
    double h1 = exp_minus_one(-m1 * L);
    double interest = p * ((1.0 + h1) * S + c * h1);
    return {principal, interest};
}

// True when the walk over steps 1..last would be long, or would grow the rounding of its
// balance by more than 2^10, and first..last is not empty.
bool cum_walk_too_long(double r, int64_t first, int64_t last) {
    if (last < 1 || first > last) return false;
    return last > CUM_LOOP_MAX || static_cast<double>(last) * log_one_plus(r) > CUM_LOOP_MAX_LOG_GROWTH;
}

}  // namespace

int calc_fv(AnnuityCalc* a) {
    double r = a->rate;
    if (r < RATE_NEGLIGIBLE) return annuity_store(-a->fv - a->pmt * a->nper, &a->fv_result);
    double g;
    if (annuity_growth(r, a->nper, &g) != 0) return CALC_FAILED;
    double payments = a->pmt * g;
    if (a->type == 1) payments = payments * (1.0 + r);
    payments = payments / r;
    if (!std::isfinite(payments)) payments = annuity_payments_sum(a->pmt, g, r, a->type);
    return annuity_store(-(g + 1.0) * a->fv - payments, &a->fv_result);
}

int calc_pv(AnnuityCalc* a) {
    double r = a->rate;
    double n = a->nper;
    double log_discount = -n * log_one_plus(r);
    if (log_discount >= LOG_DBL_MAX) return CALC_FAILED;
    // Without interest the payments simply add up (the limit of the formula below).
    if (std::fabs(r) < RATE_NEGLIGIBLE) return annuity_store(-a->fv - a->pmt * n, &a->pv_result);
    double h = exp_minus_one(log_discount);  // (1 + r)^(−n) − 1
    double payments = a->pmt * h;
    if (a->type == 1) payments = payments * (1.0 + r);
    payments = payments / r;
    if (!std::isfinite(payments)) payments = annuity_payments_sum(a->pmt, h, r, a->type);
    double pv = -a->fv * (h + 1.0) + payments;
    // 1 + h keeps of a small discount factor only the digits beyond 1's: where that moves the
    // answer by more than 2^-36 of it, the factor comes from its logarithm.
    if (h + 1.0 < POWER_CANCELS_BELOW) pv = closer_of(pv, discounted(-a->fv, log_discount) + payments);
    return annuity_store(pv, &a->pv_result);
}

int calc_pmt(AnnuityCalc* a) { return annuity_payment(a, a->fv); }

int calc_ipmt(AnnuityCalc* a) {
    if (a->period == 1) return annuity_store(a->type == 1 ? 0.0 : -a->pv * a->rate, &a->interest);
    if (annuity_payment(a, a->fv) != 0) return CALC_FAILED;
    double interest;
    if (annuity_interest_later(a, &interest) != 0) return CALC_FAILED;
    return annuity_store(interest, &a->interest);
}

int calc_ppmt(AnnuityCalc* a) {
    if (annuity_payment(a, a->fv) != 0) return CALC_FAILED;
    double interest;
    if (a->period == 1) {
        interest = a->type == 1 ? 0.0 : -a->pv * a->rate;
    } else if (annuity_interest_later(a, &interest) != 0) {
        return CALC_FAILED;
    }
    if (annuity_store(interest, &a->interest) != 0) return CALC_FAILED;
    return annuity_store(annuity_principal(a, interest), &a->principal);
}

int calc_cumipmt(AnnuityCalc* a) {
    // 1. The payment, with no future value.
    if (annuity_payment(a, 0.0) != 0) return CALC_FAILED;
    double r = a->rate;
    double pmt = a->pmt;
    // 2. Payments at the start: the first one reduces the balance before any interest runs.
    int64_t first = a->start_period;
    int64_t last = a->end_period;
    double balance = a->pv;
    if (a->type == 1) {
        if (last == 1) return annuity_store(0.0, &a->cum_interest);
        balance = a->pv + pmt;
        first -= 1;
        last -= 1;
    }
    // 3. Walk the balance period by period; a long or fast-growing walk in closed form.
    double cum = 0.0;
    if (cum_walk_too_long(r, first, last)) {
        int64_t steps = a->type == 1 ? static_cast<int64_t>(a->nper) - 1 : a->nper;
        cum = -annuity_balance_sums(r, pmt, steps, first < 1 ? 1 : first, last).interest;
        return annuity_store(cum, &a->cum_interest);
    }
    for (int64_t i = 1; i <= last; ++i) {
        double interest = r * balance;
        balance = (balance + pmt) + interest;
        if (i >= first) cum = cum - interest;
    }
    // 4.
    return annuity_store(cum, &a->cum_interest);
}

int calc_cumprinc(AnnuityCalc* a) {
    // 1. The payment, with no future value.
    if (annuity_payment(a, 0.0) != 0) return CALC_FAILED;
    double r = a->rate;
    double pmt = a->pmt;
    // 2. Payments at the start: the first one is all principal.
    int64_t first = a->start_period;
    int64_t last = a->end_period;
    double balance = a->pv;
    double cum = 0.0;
    if (a->type == 1) {
        if (last == 1) return annuity_store(pmt, &a->cum_principal);
        cum = first == 1 ? pmt : 0.0;
        balance = a->pv + pmt;
        first -= 1;
        last -= 1;
    }
    // 3. Walk the balance period by period; a long or fast-growing walk in closed form.
    if (cum_walk_too_long(r, first, last)) {
        int64_t steps = a->type == 1 ? static_cast<int64_t>(a->nper) - 1 : a->nper;
        cum = cum + annuity_balance_sums(r, pmt, steps, first < 1 ? 1 : first, last).principal;
        return annuity_store(cum, &a->cum_principal);
    }
    const double start = cum;
    for (int64_t i = 1; i <= last; ++i) {
        double part = r * balance + pmt;
        balance = balance + part;
        if (i >= first) cum = cum + part;
    }
    // Long before the end of a long loan a principal part, r·balance + pmt, is far smaller than
    // the two terms it is the difference of, and keeps only their last digits: where the parts
    // walked add up to less than 2^-10 of as many payments, the closed form, unless the two
    // agree to 2^-36.
    const int64_t from = first < 1 ? 1 : first;
    if (last >= from && std::fabs(cum - start) < 0x1p-10 * std::fabs(pmt) * static_cast<double>(last - from + 1)) {
        int64_t steps = a->type == 1 ? static_cast<int64_t>(a->nper) - 1 : a->nper;
        cum = closer_of(cum, start + annuity_balance_sums(r, pmt, steps, from, last).principal);
    }
    // 4.
    return annuity_store(cum, &a->cum_principal);
}

namespace {

// From this rate a Newton answer must show the sign change of a root: as r grows without bound
// the equation tends to pv + pmt·type, and where that is 0 it has a root only at infinity, yet
// its logarithmic form rounds to 0 at any large rate (RATE(2, -1000, 1000, 0, 1) gave 5.5e14).
constexpr double RATE_ROOT_CHECK_FROM = 1e6;
constexpr double RATE_ROOT_CHECK_STEP = 1e-3;  // in ln(1 + r)

// The annuity's flows, period by period: pv (with the first payment when paid at the start),
// pmt, ..., pmt, and fv (with the last payment when paid at the end). The last one's sign, and
// pmt's where it is 0, is the sign of the balance towards r = -1.
double rate_last_flow(const AnnuityCalc* a) {
    double last = a->type == 1 ? a->fv : a->pmt + a->fv;
    return last != 0.0 ? last : a->pmt;
}

int32_t rate_flow_sign_changes(const AnnuityCalc* a) {
    const double first = a->type == 1 ? a->pv_result + a->pmt : a->pv_result;
    const double last = a->type == 1 ? a->fv : a->pmt + a->fv;
    double flows[3] = {first, a->nper > 1 ? a->pmt : 0.0, last};
    int32_t changes = 0;
    double sign = 0.0;
    for (double f : flows) {
        if (f == 0.0) continue;
        if (sign != 0.0 && (f > 0.0) != (sign > 0.0)) ++changes;
        sign = f;
    }
    return changes;
}

// Half-width, in ln(1 + r), of the bracket about Newton's last rate.
constexpr double RATE_NEAR_WIDTH = 1e-8;

// The solver takes two successive rates within 1.05e-8 of 0 for the root 0. Over many periods
// a rate that small still moves the balance (RATE(2147483647, 0.0564, 39930125.6, -2785720.3, 1)
// answered 0 where the balance at 0 is 1.6e8 and the root is -2.0e-8): 0 is the answer only
// where the balance there, pv + pmt·n + fv, is within 2^-36 of its terms; else the root is
// settled in a bracket about 0 of a few times the snap.
constexpr double RATE_ZERO_WIDTH = 4e-8;

bool rate_zero_is_a_root(const AnnuityCalc* a) {
    const double n = a->nper;
    const double balance = (a->pv_result + a->pmt * n) + a->fv;
    const double terms = std::fabs(a->pv_result) + std::fabs(a->pmt) * n + std::fabs(a->fv);
    return std::fabs(balance) <= 0x1p-36 * terms;
}

// The solver's floor. Newton's steps held there can end at the cap, where the residual test
// compares the logarithmic form, a number near 1, with max(|pmt|, |pv|): for amounts beyond
// 1e15 it passes whatever the rate (RATE(3, 0.105, -1e300, -380987.2) answered the floor,
// where the root is -1 + 7e-99). An answer there must show the sign change of a root too.
constexpr double RATE_AT_FLOOR = -0.9999999;

// The walk of rate_scan in u = ln(1 + r): steps of 1e-3, growing with the distance by 1%, the
// lower side first at each distance, between the rates the bisection knows: the solver's floor
// -0.9999999 and 1e15.
constexpr double RATE_SCAN_STEP = 1e-3;
constexpr double RATE_SCAN_RELATIVE_STEP = 0.01;
constexpr double RATE_SCAN_LOWEST = -16.11809565095832;  // ln(1e-7)
constexpr double RATE_SCAN_HIGHEST = 34.538776394910684;  // ln(1 + 1e15)

// The sign of the balance at u: 1, -1, or 0 where it is 0 or has no value.
int32_t rate_balance_sign(RateSolver* s, double u) {
    s->rate = exp_minus_one(u);
    if (!(s->rate > -1.0) || rate_annuity_balance_fn(s) != 0 || std::isnan(s->f_value)) return 0;
    return s->f_value > 0 ? 1 : (s->f_value < 0 ? -1 : 0);
}

// The root nearest to u0 that the walk's steps separate, halved to where halving ends; 0 with
// it in s->rate, CALC_FAILED where there is none within reach.
int rate_scan(RateSolver* s, double u0) {
    if (!std::isfinite(u0)) return CALC_FAILED;
    u0 = std::fmin(std::fmax(u0, RATE_SCAN_LOWEST + RATE_SCAN_STEP), RATE_SCAN_HIGHEST - RATE_SCAN_STEP);
    double distance = 0.0;
    const int32_t at_start = rate_balance_sign(s, u0);
    int32_t sign[2] = {at_start, at_start};  // below, above
    for (;;) {
        const double next = distance + std::fmax(RATE_SCAN_STEP, RATE_SCAN_RELATIVE_STEP * distance);
        bool inside = false;
        for (int32_t side = 0; side < 2; ++side) {
            const double direction = side == 0 ? -1.0 : 1.0;
            const double here = u0 + direction * distance, there = u0 + direction * next;
            if (!(here > RATE_SCAN_LOWEST && here < RATE_SCAN_HIGHEST)) continue;
            inside = true;
            const int32_t sign_there = rate_balance_sign(s, there);
            if (sign[side] != 0 && sign_there != 0 && sign_there != sign[side]) {
                const double middle = (here + there) / 2;
                if (solve_rate_near(s, exp_minus_one(middle), std::fabs(there - here) / 2) == 0) return 0;
            }
            if (sign_there != 0) sign[side] = sign_there;
        }
        if (!inside) return CALC_FAILED;
        distance = next;
    }
}

bool rate_is_a_root(AnnuityCalc* a, double rate) {
    if (!(rate > RATE_ROOT_CHECK_FROM) && rate != RATE_AT_FLOOR) return true;
    RateSolver check;
    rate_solver_init(&check, rate_annuity_balance_fn, a, rate);
    const double u = log_one_plus(rate);
    double side[2];
    for (int32_t i = 0; i < 2; ++i) {
        check.rate = exp_minus_one(u + (i == 0 ? -RATE_ROOT_CHECK_STEP : RATE_ROOT_CHECK_STEP));
        if (rate_annuity_balance_fn(&check) != 0 || std::isnan(check.f_value)) return false;
        side[i] = check.f_value;
    }
    return side[0] == 0.0 || side[1] == 0.0 || (side[0] > 0.0) != (side[1] > 0.0);
}

}  // namespace

int calc_rate(AnnuityCalc* a) {
    double n = a->nper;
    double pv = a->pv_result;
    double pmt = a->pmt;
    double fv = a->fv;
    // 1. No payments: (−fv/pv)^(1/n) − 1.
    if (pmt == 0.0) {
        if (fv == 0.0) return CALC_FAILED;
        double q = -pv / fv;
        if (q <= 0.0) return CALC_FAILED;
        return annuity_store(exp_minus_one(-std::log(q) / n), &a->rate);
    }
    // 2. Newton from −pmt/pv; where that is no rate (pv of 0, or at or below −1) from 0.1.
    a->fv_per_pmt = fv / pmt;
    a->neg_pv_per_pmt = -pv / pmt;
    double start = -pmt / pv;
    if (!std::isfinite(start) || start <= -1.0) start = 0.1;
    RateSolver solver;
    rate_solver_init(&solver, rate_annuity_fn, a, start);
    solver.residual_scale = std::fmax(std::fabs(pmt), std::fabs(pv));
    const bool solved = solve_rate(&solver) == 0 && rate_is_a_root(a, solver.rate);
    if (solved && (solver.rate != 0.0 || rate_zero_is_a_root(a))) return annuity_store(solver.rate, &a->rate);
    if (solved) {
        RateSolver near_zero;
        rate_solver_init(&near_zero, rate_annuity_balance_fn, a, 0.0);
        if (solve_rate_near(&near_zero, 0.0, RATE_ZERO_WIDTH) == 0) return annuity_store(near_zero.rate, &a->rate);
    }
    // Newton's steps can leave the domain of the logarithmic form (a start at which
    // -(pv + fv·(1 + r)^(−n))/pmt is not positive, or an overshoot to such a rate, as with
    // pv = 0 and many periods). Where the flows pv, pmt, ..., pmt, fv change sign at most once
    // the equation has at most one root above -1 (Descartes, in 1/(1 + r)): then it is
    // bracketed and halved instead.
    RateSolver balance;
    rate_solver_init(&balance, rate_annuity_balance_fn, a, start);
    if (rate_flow_sign_changes(a) <= 1) {
        if (solve_rate_by_bisection(&balance) != 0) return CALC_FAILED;
        return annuity_store(balance.rate, &a->rate);
    }
    // Two changes, two roots at most: only the one Newton's steps ended beside is taken. Where
    // (1 + r)^(−n) is negligible beside 1 the logarithmic form holds it as r·a − 1, a
    // cancellation whose rounding makes the steps go to and fro about the root to the cap.
    if (solve_rate_near(&balance, solver.rate, RATE_NEAR_WIDTH) == 0) return annuity_store(balance.rate, &a->rate);
    if (solve_rate_near(&balance, 0.0, RATE_ZERO_WIDTH) == 0) return annuity_store(balance.rate, &a->rate);
    // Newton's steps can also miss a root they never came near (over thousands of periods a
    // negative rate makes (1 + r)^(−n) overflow in the logarithmic form): a walk in ln(1 + r)
    // from the start brackets the nearest one and halves it.
    if (rate_scan(&balance, log_one_plus(start)) != 0) return CALC_FAILED;
    return annuity_store(balance.rate, &a->rate);
}

int rate_annuity_balance_fn(RateSolver* s) {
    const AnnuityCalc* c = static_cast<const AnnuityCalc*>(s->context);
    double r = s->rate;
    double n = c->nper;
    if (r <= -1.0) return 1;
    // pv + pmt·(1 + r·t)·a(r) + fv·(1 + r)^(−n), with a(r) = (1 − (1 + r)^(−n))/r.
    const double log_discount = -n * log_one_plus(r);
    double h = std::numeric_limits<double>::quiet_NaN();
    if (!(r < 0.0 && log_discount >= LOG_DBL_MAX)) {
        double w = exp_minus_one(log_discount);
        double a = r == 0.0 ? n : -w / r;
        h = c->pv_result + c->pmt * (c->type == 1 ? (1.0 + r) * a : a);
        if (c->fv != 0.0) h = h + c->fv * power_from_less_one(w, log_discount);
    }
    // Towards -1 with many periods the discounted terms overflow (or cancel to NaN); the balance
    // at the end, the same sum times (1 + r)^n > 0, has the same sign and stays finite there.
    if (std::isnan(h) && r < 0.0) {
        double g = exp_minus_one(-log_discount);  // (1 + r)^n − 1, in [-1, 0)
        h = c->pv_result * power_from_less_one(g, -log_discount) +
            c->pmt * (c->type == 1 ? (1.0 + r) * (g / r) : g / r) + c->fv;
    }
    // Oriented by the flow of the last period, whose sign the sum takes towards r = -1.
    s->f_value = rate_last_flow(c) > 0.0 ? h : -h;
    s->f_derivative = 0.0;
    return 0;
}

int rate_annuity_fn(RateSolver* s) {
    const AnnuityCalc* c = static_cast<const AnnuityCalc*>(s->context);
    double r = s->rate;
    double n = c->nper;
    // 1.
    if (r <= -1.0) return 1;
    // 2-3. The annuity factor a(r) = (1 − (1 + r)^(−n))/r and its derivative.
    double a;
    double da;
    if (std::fabs(r * n) < 0.0001) {
        double c1 = n * (n + 1.0);
        double c2 = c1 * (n + 2.0);
        double c3 = c2 * (n + 3.0);
        double c4 = c3 * (n + 4.0);
        double c5 = c4 * (n + 5.0);
        a = n - c1 / 2.0 * r + c2 / 6.0 * (r * r) - c3 / 24.0 * (r * r * r)
            + c4 / 120.0 * (r * r * r * r) - c5 / 720.0 * (r * r * r * r * r);
        da = -c1 / 2.0 + c2 / 3.0 * r - c3 / 8.0 * (r * r) + c4 / 30.0 * (r * r * r)
             - c5 / 144.0 * (r * r * r * r);
    } else {
        double w = exp_minus_one(-n * log_one_plus(r));
        a = -w / r;
        da = (n / (r + 1.0)) * (1.0 / r - a) - a / r;
    }
    // 4. D = −(pv + fv·(1 + r)^(−n))/pmt must be a positive normal number.
    double d = (r * a - 1.0) * c->fv_per_pmt + c->neg_pv_per_pmt;
    if (d <= DBL_MIN_NORMAL) return 1;
    // 5.
    double f = std::log(d) - std::log(a);
    double df = c->fv_per_pmt * (r * da + a) / d - da / a;
    // 6. Payments at the start add a factor 1 + r.
    if (c->type == 1) {
        df = df - 1.0 / (r + 1.0);
        f = f - log_one_plus(r);
    }
    // 7.
    s->f_value = f;
    s->f_derivative = df;
    return 0;
}
