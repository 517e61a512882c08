// Tweedie quantiles from either tail: closed forms at p = 2 and inside the mass at zero, else
// the continuous quantile solver on ln S or ln F from a start blended between the Poisson and
// gamma quantiles, a bracketed bisection when the solver fails (for the upper tail a search in
// ln x on the smaller tail), and a final evaluation of the tail at the answer, for the upper
// tail relative to the smaller tail as well. Just above p = 1 with a large dispersion the
// lower tail is nearly a lattice and is located atom by atom first.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/gamma.hpp"
#include "numerics/core/quantile_solver.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/poisson.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double GAMMA_POWER_TOL = 1.110223024625157e-15;
constexpr double EPS = 2.220446049250314e-16;
constexpr double CHECK_TOL = 1e-6;
// The upper final check holds the smaller tail at the answer to this relative distance from
// its target as well: the absolute distance alone passes any point of a far tail.
constexpr double CHECK_REL = 1e-5;
constexpr int32_t RESCUE_EXPANSIONS = 80;
constexpr int32_t RESCUE_STEPS = 100;
constexpr double RESCUE_TOL = 1e-10;  // on ln of the tail
constexpr double ATOM_TOP = 0.9999999894632878;      // 1 - 2^-26.5
constexpr double ATOM_BOTTOM = 1.053671212772351e-8;  // 2^-26.5
constexpr int32_t BRACKET_STEPS = 100;
constexpr int32_t BISECTION_COUNTER = 200;  // counts down to 0: at most 201 steps
constexpr int64_t EVAL_UNITS = 300000;       // of the work bound, for one tail evaluation
constexpr double UNRESOLVED_LOG_TAIL = -1e-12;
constexpr double LEAST_LOG_START = -708.0;  // ln of a start still a normal double
constexpr double SOLVER_EXPANSIONS = 70.0;  // the most the solver makes from its start
constexpr int32_t SADDLEPOINT_EXPANSIONS = 60;
constexpr int32_t SADDLEPOINT_STEPS = 60;
// The saddlepoint form's quantile as a start for the search in ln x: settled on the logit
// below the solver's tolerance; not above this probability, where a lower tail read off S
// has only the absolute accuracy of the integrals.
constexpr double SADDLEPOINT_TOL = 1e-9;
constexpr double SADDLEPOINT_TOP = 0.9999;
// ln 1e-6 (the reach of the tails' saddlepoint limit) less a margin of 1e-9.
constexpr double SADDLEPOINT_LOG_REACH = -13.815510558964274;
// Powers below which an upper quantile above 1/2 takes F from the lower integral first.
constexpr double LOWER_FIRST_POWER = 5.0;
constexpr double LOG_LEAST_NORMAL = -708.39641853226408;  // ln 2.2250738585072014e-308
constexpr double UNDERFLOW_MARGIN = 1e-4;

double zero_mass_of(const TweedieWork* w) {
    const double p = w->power;
    if (!(p < 2.0)) return 0.0;
    return exp_or_raise(-pow_or_raise(w->mean, 2.0 - p) / (w->dispersion * (2.0 - p)));
}

// Above 2 and below the mean, the lower tail that a search above 1/2 reads
// (lower_tail_sought) from the contour of the Laplace transform, into the copy's tails: true
// where the contour agrees with itself.
bool lower_tail_by_contour(const TweedieWork* w, double x, TweedieWork* copy) {
    const double p = w->power;
    if (w->lower_tail_sought == 0 || !(p > 2.0) || !(x > 0.0 && x < w->mean)) return false;
    double log_cdf = 0.0;
    if (tweedie_lower_cdf_by_contour(p, w->mean, w->dispersion, std::log(x), &log_cdf) != 0)
        return false;
    *copy = *w;
    copy->y = x;
    copy->flags = TWEEDIE_TAILS;
    copy->log_cdf = log_cdf;
    copy->cdf = exp_or_raise(log_cdf);
    copy->log_sf = -copy->cdf < -0.9999999999999998 ? NUMERIC_LOG_ZERO : log_one_plus(-copy->cdf);
    copy->sf = exp_or_raise(copy->log_sf);
    return true;
}

// Runs the driver on a copy at y = x with the given request; 0 or its status. One point may
// spend at most EVAL_UNITS of the work bound: a tail whose integrals do not settle fails
// there (the searches step shorter) rather than leave nothing to the rest of the search.
int tail_at(const TweedieWork* w, double x, int32_t flags, TweedieWork* copy) {
    *copy = *w;
    copy->y = x;
    copy->flags = flags;
    // Inside the window the lower tail a search reads needs no density (whose interpolation
    // in p fails at some points far down, and costs 2 ms a point).
    if (flags == TWEEDIE_TAILS && tweedie_window_lower_tails(copy) == 0) return 0;
    int64_t* left = w->work_left;
    const int64_t reserve = left != nullptr && *left > EVAL_UNITS ? *left - EVAL_UNITS : 0;
    if (left != nullptr) *left -= reserve;
    const int st = tweedie_compute(copy);
    if (left != nullptr) *left = (*left > 0 ? *left : 0) + reserve;
    // Where the integrals fail, or give F = 0 (at p = 2.15, phi = 329 and y = 6.2e-18 they
    // gave F = 0 with status 0, and failed just above, where F is 7.8e-4): the contour.
    if (flags == TWEEDIE_TAILS && (st != 0 || copy->log_cdf <= NUMERIC_LOG_ZERO) &&
        lower_tail_by_contour(w, x, copy))
        return 0;
    return st;
}

// One evaluation of the fallback: 0 with the clamped value in *v, or 1.
int fallback_eval(QuantileSolverState* s, double* v) {
    if (s->eval(s) != 0) return 1;
    double value = *s->target_slot;
    if (value > -EPS) value = -EPS;
    s->value = value;
    *v = value;
    return 0;
}

bool close_to_target(double t, double v, double tol) {
    return std::fabs(t - v) < std::fmax(1.0, std::fabs(t)) * tol;
}

// Bracketed bisection shared by both searches. 0 with the point in *result, or 1.
int quantile_fallback(QuantileSolverState* s, double* result) {
    s->tol = EPS;
    if (s->target_slot == nullptr) return 1;
    s->converged = 0;
    s->start = (s->x_below + s->x_above) / 2.0;
    const double t = s->target_value;
    double v = 0.0;
    if (s->bracket_given == 0) {
        if (tweedie_bracket(s) != 0) return 1;
    } else {
        s->x = s->x_below;
        if (fallback_eval(s, &v) != 0) return 1;
        s->value_below = v;
        if (close_to_target(t, v, s->tol)) s->converged = 1;
        if (!s->converged) {
            s->x = s->x_above;
            if (fallback_eval(s, &v) != 0) return 1;
            s->value_above = v;
            if (close_to_target(t, v, s->tol)) s->converged = 1;
        }
    }
    if (s->converged) {
        *result = s->x;
        return 0;
    }
    for (int32_t counter = BISECTION_COUNTER; counter >= 0; --counter) {
        s->x = (s->x_below + s->x_above) / 2.0;
        if (fallback_eval(s, &v) != 0) return 1;
        if (close_to_target(t, v, s->tol)) {
            s->converged = 1;
            *result = s->x;
            return 0;
        }
        const bool stop = std::fabs(v - t) < std::fabs(t) * s->logit_tol ||
                          std::fabs(s->x_above - s->x_below) <= s->tol * s->x_above;
        if (stop) {
            if (counter == 0) return 1;
            *result = s->x;
            return 0;
        }
        if (t > v) {
            s->x_below = s->x;
            s->value_below = v;
        } else if (v > t) {
            s->x_above = s->x;
            s->value_above = v;
        } else {
            s->x_below = s->x;
            s->x_above = s->x;
            if (counter == 0) return 1;
            *result = s->x;
            return 0;
        }
    }
    return 1;
}

// For p > 2, the least x below the mean at which the Chernoff bound exp(-d(x, mu) / (2 phi))
// of F reaches 1 - prob: the upper quantile of prob lies above it (F is 1 - prob there). 0
// where no such point lies in the double range.
double chernoff_floor(const TweedieWork* w, double prob) {
    const double level = -std::log1p(-prob);
    TweedieWork t = *w;
    t.flags = 0;
    auto above = [&](double lx) {  // the bound's exponent exceeds the level at e^lx
        t.y = std::exp(lx);
        return tweedie_deviance(&t) == 0 && t.deviance / (2.0 * t.dispersion) > level;
    };
    const double top = std::log(w->mean);
    double lo = top - 1.0;
    double step = 1.0;
    for (int32_t i = 0; !above(lo); ++i) {
        step *= 2.0;
        lo = top - step;
        if (i == 60 || lo < LEAST_LOG_START) return 0.0;
    }
    double hi = top;
    for (int32_t i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (above(mid) ? lo : hi) = mid;
    }
    return std::exp(lo);
}

// The upper quantile of prob by the saddlepoint form of the tails, searched in ln x from
// the blended start x0 (a few microseconds: no integral): true where it is found, with the
// point in *x. The form ignores the mass at zero and is only a start.
bool saddlepoint_start(const TweedieWork* w, double prob, double x0, double* x) {
    TweedieWork t = *w;
    const double target = std::log(-exp_minus_one(std::log(prob))) - std::log(prob);
    auto gap = [&](double lx, double* g) {  // logit of F at e^lx less its target
        t.y = std::exp(lx);
        double log_cdf = 0.0;
        double log_sf = 0.0;
        if (!(t.y > 0.0) || !std::isfinite(t.y) ||
            tweedie_saddlepoint_tails(&t, &log_cdf, &log_sf) != 0)
            return false;
        *g = log_cdf - log_sf - target;
        return std::isfinite(*g);
    };
    double a = std::log(x0);
    double ga = 0.0;
    if (!gap(a, &ga)) return false;
    double b = a;
    double gb = ga;
    double step = ga > 0.0 ? -0.5 : 0.5;
    for (int32_t i = 0; (ga > 0.0) == (gb > 0.0); ++i) {
        if (i == SADDLEPOINT_EXPANSIONS) return false;
        a = b;
        ga = gb;
        b += step;
        if (!gap(b, &gb)) return false;
        step *= 1.5;
    }
    for (int32_t i = 0; i < SADDLEPOINT_STEPS; ++i) {  // Illinois
        double m = b - gb * (b - a) / (gb - ga);
        if (!(m > std::fmin(a, b) && m < std::fmax(a, b))) m = 0.5 * (a + b);
        double gm = 0.0;
        if (!gap(m, &gm)) return false;
        if (std::fabs(gm) < SADDLEPOINT_TOL * std::fmax(1.0, std::fabs(target)) ||
            std::fabs(b - a) < 4.0 * EPS * std::fmax(1.0, std::fabs(m))) {
            *x = std::exp(m);
            return true;
        }
        if ((gm > 0.0) == (gb > 0.0)) {
            b = m;
            gb = gm;
            ga *= 0.5;
        } else {
            a = b;
            ga = gb;
            b = m;
            gb = gm;
        }
    }
    return false;
}

// The lower tail 1 - prob is reached only below the least normal double: F there, from the
// Laplace transform, already exceeds it (with a margin for the transform's rounding). At
// p = 2.0001 and phi = 1000 F is near y^(1/phi), some 0.5 at 1e-308, against 1e-11.
bool lower_quantile_underflows(const TweedieWork* w, double prob) {
    double log_cdf = 0.0;
    return tweedie_lower_cdf_by_contour(w->power, w->mean, w->dispersion, LOG_LEAST_NORMAL,
                                        &log_cdf) == 0 &&
           log_cdf > std::log1p(-prob) + UNDERFLOW_MARGIN;
}

// The solver's start and its factors of expansion.
void set_start(QuantileSolverState* s, double start, bool upper) {
    const TweedieWork* w = static_cast<const TweedieWork*>(s->user);
    const double p = w->power;
    s->start = start;
    if (p < 1.4) {
        s->grow = 1.1;
        s->shrink = 0.9;
    } else {
        double g = std::sqrt(pow_or_raise(w->mean, p - 2.0) * w->dispersion) / start + 1.0;
        if (upper) g = std::fmin(std::fmax(g, 1.4), 4.0);
        s->grow = g;
        s->shrink = 1.0 / g;
    }
}

// Start shared by both searches: the blend of Poisson and gamma quantiles. 0 or 1.
int initial_guess(QuantileSolverState* s, bool upper) {
    const TweedieWork* w = static_cast<const TweedieWork*>(s->user);
    const double p = w->power;
    const double mu = w->mean;
    const double phi = w->dispersion;
    const double prob = w->density;
    double c = 0.0;
    if (p < 2.0) {
        PoissonWork pw = {};
        pw.mean = mu / phi;
        if (upper) {
            pw.mode = POISSON_MODE_QUANTILE_UPPER;
            pw.p_upper = prob;
        } else {
            pw.mode = POISSON_MODE_QUANTILE_LOWER;
            pw.p_lower = prob;
        }
        if (poisson_compute(&pw) != 0) return 1;
        c = phi * static_cast<double>(upper ? pw.upper_quantile : pw.k);
    }
    GammaWork gw = {};
    gw.shape = 1.0 / phi;
    if (upper) {
        gw.mode = GAMMA_MODE_QUANTILE_UPPER;
        gw.p_upper = prob;
    } else {
        gw.mode = GAMMA_MODE_QUANTILE_LOWER;
        gw.p_lower = prob;
    }
    if (gamma_compute(&gw) != 0) return 1;
    const double d = mu * phi * gw.x;
    double start = (p > 1.0 && p < 2.0) ? (2.0 - p) * c + (p - 1.0) * d : d;
    if (!upper) start = std::fmax(start, 1e-10);
    set_start(s, start, upper);
    // Above 2 the gamma quantile of shape 1/phi lies hundreds of decades below the answer at
    // a large dispersion (at phi = 1000 its median is 1e-301, the law's 1.9e-5), beyond the
    // reach of the solver's expansions, which would all fail: the solver is not run, and the
    // search in ln x starts from the point below which the bound on F allows no answer, or
    // from the saddlepoint form's quantile searched from there where that lies higher.
    if (upper && p > 2.0 && p <= 10.0) {
        const double floor = chernoff_floor(w, prob);
        if (start * std::pow(s->grow, SOLVER_EXPANSIONS) < floor) {
            TweedieWork* record = static_cast<TweedieWork*>(s->user);
            double above = 0.0;
            const bool nearer = prob <= SADDLEPOINT_TOP && floor > 0.0 &&
                                saddlepoint_start(w, prob, floor, &above) && above > floor;
            record->search_x = nearer ? above : floor;
            record->search_gap = 0.0;
            return 1;
        }
    }
    return 0;
}

int check_status(double p, int32_t near_two, int32_t other) {
    return std::fabs(p - 2.0) < 0.1 ? near_two : other;
}

// Lower final check of a fallback result: F at or above 0.1 is accepted as it stands.
int lower_final_check(TweedieWork* w, double q) {
    TweedieWork c;
    const double prob = w->density;
    if (tail_at(w, q, TWEEDIE_CDF, &c) != 0 ||
        (c.cdf < 0.1 && std::fabs(c.cdf - prob) > CHECK_TOL))
        return check_status(w->power, TWEEDIE_LOWER_CHECK_FAILED_NEAR_TWO,
                            TWEEDIE_LOWER_CHECK_FAILED);
    w->lower_quantile = q;
    return 0;
}

// Lower tail close to a lattice (p < 1.1, large dispersion): the atom of N that holds the
// probability, then a gamma quantile inside it.
int lower_quantile_lattice(TweedieWork* w) {
    const double p = w->power;
    const double mu = w->mean;
    const double phi = w->dispersion;
    const double prob = w->density;
    const double lambda = pow_or_raise(mu, 2.0 - p) / (phi * (2.0 - p));

    PoissonWork pq = {};
    pq.mode = POISSON_MODE_QUANTILE_LOWER;
    pq.mean = lambda;
    pq.p_lower = prob;
    if (poisson_compute(&pq) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
    const int32_t n = pq.k;
    PoissonWork pm = {};
    pm.mode = POISSON_MODE_MASS;
    pm.mean = lambda;
    pm.k = n;
    if (poisson_compute(&pm) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
    if (static_cast<int64_t>(n) - 1 < 0) {
        w->lower_quantile = 0.0;
        return 0;
    }
    PoissonWork pt = {};
    pt.mode = POISSON_MODE_TAILS;
    pt.mean = lambda;
    pt.k = n - 1;
    if (poisson_compute(&pt) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
    const double a = (prob - exp_or_raise(pt.log_cdf)) / exp_or_raise(pm.log_pmf);
    if (a >= ATOM_TOP) {
        w->lower_quantile = phi * (static_cast<double>(n) + 0.5);
        return 0;
    }
    if (a < ATOM_BOTTOM) {
        w->lower_quantile = phi * (static_cast<double>(n) - 0.5);
        return 0;
    }
    GammaWork gw = {};
    gw.mode = GAMMA_MODE_QUANTILE_LOWER;
    gw.p_lower = a;
    gw.shape = static_cast<double>(n) * (2.0 - p) / (p - 1.0);
    gw.tol = 1e-12;
    if (gamma_compute(&gw) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
    const double q = gw.x * (p - 1.0) * pow_or_raise(mu, p - 1.0) * phi;
    w->lower_quantile = q;
    TweedieWork c;
    tail_at(w, q, TWEEDIE_CDF, &c);  // status not examined: the distance decides
    if (std::fabs(c.cdf - prob) <= CHECK_TOL) return 0;

    QuantileSolverState s;
    std::memset(&s, 0, sizeof s);
    s.target_kind = SOLVE_TARGET_LOG_LOWER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.x_below = 0.9523809523809523 * q;
    s.x_above = 1.05 * q;
    s.grow = 1.05;
    s.shrink = 0.9523809523809523;
    s.target_value = std::log(prob);
    w->log_density = std::log(prob);
    s.target_slot = &w->log_density;
    s.user = w;
    s.eval = tweedie_solver_eval;
    s.x_min = 0.0;
    s.logit_tol = 0.0;
    double r = 0.0;
    if (quantile_fallback(&s, &r) != 0) {
        w->lower_quantile = MISSING_VALUE;
        return TWEEDIE_LOWER_QUANTILE_FAILED;
    }
    return lower_final_check(w, r);
}

// Final check of an upper quantile on the copy evaluated at it.
bool upper_check_passes(const TweedieWork& c, double prob) {
    if (!(std::fabs(c.sf - prob) <= CHECK_TOL)) return false;
    if (prob <= 0.5) return std::fabs(c.sf - prob) <= CHECK_REL * prob;
    const double lower = 1.0 - prob;  // exact for prob above 1/2
    return std::fabs(c.cdf - lower) <= CHECK_REL * lower;
}

void memo_add(TweedieTailMemo* m, double x, const TweedieWork& c) {
    const int32_t i = m->count % TWEEDIE_TAIL_MEMO_SIZE;
    m->x[i] = x;
    m->sf[i] = c.sf;
    m->cdf[i] = c.cdf;
    m->log_sf[i] = c.log_sf;
    m->log_cdf[i] = c.log_cdf;
    m->upper_tail_only[i] = c.upper_tail_only;
    ++m->count;
}

// The tails the search found at x, if it evaluated x lately, into the tail fields of *c: an
// evaluation at the same point of the same record gives the same numbers (one that may have
// taken S = 1 from the bound on F serves only where that is allowed now).
bool memo_find(const TweedieTailMemo* m, double x, uint8_t upper_tail_only, TweedieWork* c) {
    if (m == nullptr) return false;
    const int32_t n = m->count < TWEEDIE_TAIL_MEMO_SIZE ? m->count : TWEEDIE_TAIL_MEMO_SIZE;
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t i = (m->count - j) % TWEEDIE_TAIL_MEMO_SIZE;
        if (m->x[i] == x && (m->upper_tail_only[i] <= upper_tail_only || m->log_sf[i] < 0.0)) {
            c->sf = m->sf[i];
            c->cdf = m->cdf[i];
            c->log_sf = m->log_sf[i];
            c->log_cdf = m->log_cdf[i];
            return true;
        }
    }
    return false;
}

// ln of the smaller tail of the probability prob (upper for prob <= 1/2) at the copy's point
// less ln of its target, negated for the lower tail so that it falls with x; a tail of zero
// gives -infinity (+infinity for the lower tail).
double smaller_tail_gap(const TweedieWork& c, double prob) {
    const bool upper = prob <= 0.5;
    const double value = upper ? c.log_sf : c.log_cdf;
    const double target = upper ? std::log(prob) : std::log(1.0 - prob);
    const double g = value <= NUMERIC_LOG_ZERO ? -HUGE_VAL : value - target;
    return upper ? g : -g;
}

// ln of the smaller tail at x minus ln of its target (upper tail for prob <= 1/2, lower
// above): 0 with the difference in *g, 1 when the driver fails. A tail of zero is returned
// as -infinity.
int rescue_eval(TweedieWork* w, double log_x, double* g, TweedieWork* at) {
    TweedieWork& c = *at;
    const double prob = w->density;
    const double x = std::exp(log_x);
    if (!memo_find(w->tail_memo, x, w->upper_tail_only, &c)) {
        if (tail_at(w, x, TWEEDIE_TAILS, &c) != 0) return 1;
        tweedie_keep_caches(w, &c);
        if (w->tail_memo != nullptr) memo_add(w->tail_memo, x, c);
    }
    *g = smaller_tail_gap(c, prob);
    return 0;
}

// One step of the Illinois rule on a bracket [a, b] with values of opposite signs: m takes
// the place of the end of its own sign, and an end kept twice running has its value halved,
// so that the secant cannot stall on one side. side records which end moved last.
void illinois_keep(double m, double gm, double* a, double* ga, double* b, double* gb,
                   int32_t* side) {
    if ((gm > 0.0) == (*gb > 0.0)) {
        *b = m;
        *gb = gm;
        if (*side == -1) *ga *= 0.5;
        *side = -1;
    } else {
        *a = m;
        *ga = gm;
        if (*side == 1) *gb *= 0.5;
        *side = 1;
    }
}

// Second search where the solver's answer fails the final check or no answer was found: on
// ln of the smaller tail against ln x, bracketed outward from x0 and closed by the Illinois
// rule, which needs no accuracy of the tail beyond its own. 0 with the point and the copy
// evaluated there (for the final check), or 1.
int upper_quantile_rescue(TweedieWork* w, double x0, double* result, TweedieWork* at) {
    double a = std::log(x0);
    double ga = 0.0;
    if (rescue_eval(w, a, &ga, at) != 0) return 1;
    if (ga == 0.0) {
        *result = x0;
        return 0;
    }
    double b = a;
    double gb = ga;
    // Outward towards the sign change, from half a coefficient of variation in ln x, growing;
    // a step onto a point whose tail cannot be had is retried shorter.
    const double cv = std::sqrt(w->dispersion * pow_or_raise(w->mean, w->power - 2.0));
    double step = std::fmin(0.25, std::fmax(1e-6, 0.5 * cv));
    if (ga < 0.0) step = -step;
    int32_t n = 0;
    while ((ga > 0.0) == (gb > 0.0)) {
        if (++n > RESCUE_EXPANSIONS) return 1;
        double g_next = 0.0;
        if (rescue_eval(w, b + step, &g_next, at) != 0) {
            step *= 0.25;
            continue;
        }
        a = b;
        ga = gb;
        b += step;
        gb = g_next;
        step *= 1.5;
    }
    int32_t side = 0;  // ga and gb now have opposite signs
    for (int32_t i = 0; i < RESCUE_STEPS; ++i) {
        double m;
        if (std::isfinite(ga) && std::isfinite(gb)) {
            m = b - gb * (b - a) / (gb - ga);
        } else {
            m = 0.5 * (a + b);
        }
        if (!(m > std::fmin(a, b) && m < std::fmax(a, b))) m = 0.5 * (a + b);
        double gm = 0.0;
        if (rescue_eval(w, m, &gm, at) != 0) return 1;
        // The tail is met to 1e-10 of itself: its integrals hold no more digits than that,
        // and a closer target only makes the secant step about in their noise.
        if (std::fabs(gm) < RESCUE_TOL ||
            std::fabs(b - a) < 4.0 * EPS * std::fmax(1.0, std::fabs(m))) {
            *result = std::exp(m);
            return 0;
        }
        illinois_keep(m, gm, &a, &ga, &b, &gb, &side);
    }
    return 1;
}

// The tails of the record's law are the saddlepoint limit at every point but 0, by
// tweedie_tails_by_saddlepoint's test taken in logs (no power that could overflow), with a
// margin for their roundings, so that it never holds where that test fails.
double log_squared_cv(const TweedieWork* w) {
    return std::log(w->dispersion) + (w->power - 2.0) * std::log(w->mean);
}
bool tails_by_saddlepoint_everywhere(const TweedieWork* w) {
    const double p = w->power;
    if (!(std::fabs(2.0 - p) >= GAMMA_POWER_TOL && p >= 1.01)) return false;
    return std::log1p(p * p) + log_squared_cv(w) < SADDLEPOINT_LOG_REACH;
}

// The smaller tail's log gap of upper_quantile_to_an_ulp at x, falling with x: 0, or 1 where
// the form cannot be had.
int saddlepoint_gap(TweedieWork* t, double prob, double x, double* g) {
    t->y = x;
    double log_cdf = 0.0;
    double log_sf = 0.0;
    if (!(x > 0.0) || !std::isfinite(x) ||
        tweedie_saddlepoint_tails(t, &log_cdf, &log_sf) != 0)
        return 1;
    TweedieWork c;
    c.log_sf = log_sf;
    c.log_cdf = log_cdf;
    *g = smaller_tail_gap(c, prob);
    return std::isnan(*g) ? 1 : 0;
}

// The upper quantile where the tails are the saddlepoint limit at every point (a coefficient
// of variation so small that S may step by more than the final check's 1e-5 of itself from
// one double to the next, which no search then meets): the two neighbouring doubles between
// which the smaller tail crosses its target, found by bisection on the doubles themselves,
// and of them the one whose tail lies nearer it. The quantile then lies within an ulp of the
// answer. 0 with the point in *result, or 1 outside that limit or where the form fails.
int upper_quantile_to_an_ulp(const TweedieWork* w, double* result) {
    // Just above power 1 as well, where the driver's tails keep their sums: the Poisson mean
    // of the gamma summands, 1 / ((2 - p) psi), exceeds 1e6 there, and the form's error is of
    // the order of psi as elsewhere.
    const double p = w->power;
    if (!tails_by_saddlepoint_everywhere(w) &&
        !(p > 1.0 && p < 1.01 && std::log1p(p * p) + log_squared_cv(w) < SADDLEPOINT_LOG_REACH))
        return 1;
    TweedieWork t = *w;
    t.flags = 0;
    const double prob = w->density;
    const double sd = w->mean * std::exp(0.5 * log_squared_cv(w));
    // A bracket outward from the mean by standard deviations, doubling.
    double a = w->mean;
    double ga = 0.0;
    if (saddlepoint_gap(&t, prob, a, &ga) != 0) return 1;
    double b = a;
    double gb = ga;
    const double dir = ga > 0.0 ? 1.0 : -1.0;
    // (A deviation below the mean's ulp starts at the ulp.)
    double step = std::fmax(sd, EPS * w->mean);
    for (int32_t i = 0; (gb > 0.0) == (ga > 0.0) && gb != 0.0; ++i) {
        if (i == SADDLEPOINT_EXPANSIONS) return 1;
        a = b;
        ga = gb;
        b = w->mean + dir * step;
        if (saddlepoint_gap(&t, prob, b, &gb) != 0) return 1;
        step *= 2.0;
    }
    if (gb == 0.0) {
        *result = b;
        return 0;
    }
    if (a > b) {
        std::swap(a, b);
        std::swap(ga, gb);
    }
    // Positive doubles are ordered as their bit patterns.
    uint64_t ia = 0;
    uint64_t ib = 0;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    while (ib - ia > 1) {
        const uint64_t im = ia + (ib - ia) / 2;
        double m = 0.0;
        std::memcpy(&m, &im, sizeof m);
        double gm = 0.0;
        if (saddlepoint_gap(&t, prob, m, &gm) != 0) return 1;
        if (gm == 0.0) {
            *result = m;
            return 0;
        }
        if (gm > 0.0) {
            ia = im;
            ga = gm;
        } else {
            ib = im;
            gb = gm;
        }
    }
    std::memcpy(&a, &ia, sizeof a);
    std::memcpy(&b, &ib, sizeof b);
    *result = std::fabs(ga) <= std::fabs(gb) ? a : b;
    return 0;
}

constexpr int32_t STABLE_EXPANSIONS = 60;
constexpr int32_t STABLE_STEPS = 60;

// What the late search, whose tails are few and costly, asks beyond the rule: a point it
// already holds on the root's other side, from where its secant is better taken in x than in
// ln x (beyond c the tail falls nearly as e^(-x/c)); a bracket whose two ends both lie within
// settle of the root's gap taken as it is (the tails' own rounding keeps the rule from tol);
// and a bracket still wider than e after LATE_WIDE_STEPS steps given up.
struct LateClose {
    bool has_end;
    double end_at;
    double end_gap;
    double linear_from;
    double settle;
};
// Tolerances of the root's gap within which the late search takes a bracket.
constexpr double LATE_BRACKET_SETTLE = 10.0;
// The searches that answered had narrowed their bracket below 0.2 by this step, those that ran
// out of tails had a median width of 3.4.
constexpr int32_t LATE_WIDE_STEPS = 5;

// The root of a gap that falls with ln x, bracketed outward from a by steps of first_step
// growing by half each time (or by the late search's known end on its other side), then
// closed by the Illinois rule to |gap| < tol or to the doubles' resolution: true with the last
// point in *root, false where a gap cannot be had or the steps run out.
template <class Gap>
bool root_in_log_x(Gap& gap, double a, double first_step, double tol, double* root,
                   double* bracket_best = nullptr, int32_t max_halvings = 0,
                   const LateClose* late = nullptr) {
    double ga = 0.0;
    if (!gap(a, &ga)) return false;
    double b = a;
    double gb = ga;
    const bool has_end = late != nullptr && late->has_end;
    if (has_end && (late->end_gap > 0.0) != (ga > 0.0)) {
        b = late->end_at;
        gb = late->end_gap;
    }
    double step = ga > 0.0 ? first_step : -first_step;
    int32_t halvings = 0;
    for (int32_t i = 0; (ga > 0.0) == (gb > 0.0) && gb != 0.0; ++i) {
        if (i == STABLE_EXPANSIONS) return false;
        a = b;
        ga = gb;
        b += step;
        // A point where the gap cannot be had: shorter steps from the last one, if allowed.
        while (!gap(b, &gb)) {
            if (halvings == max_halvings) return false;
            ++halvings;
            step *= 0.5;
            b = a + step;
        }
        step *= 1.5;
    }
    double m = b;
    double gm = gb;
    int32_t side = 0;
    // Where the closing fails, the end of the bracket nearer its root, if asked for.
    auto best = [&]() {
        if (bracket_best != nullptr) *bracket_best = std::fabs(ga) <= std::fabs(gb) ? a : b;
        return false;
    };
    for (int32_t i = 0; gm != 0.0; ++i) {
        if (i == STABLE_STEPS) return best();
        if (has_end && std::fmin(a, b) >= late->linear_from) {
            const double xa = std::exp(a);
            const double xb = std::exp(b);
            m = std::log(xb - gb * (xb - xa) / (gb - ga));
        } else {
            m = b - gb * (b - a) / (gb - ga);
        }
        if (!(m > std::fmin(a, b) && m < std::fmax(a, b))) m = 0.5 * (a + b);
        if (!gap(m, &gm)) return best();
        if (std::fabs(gm) < tol ||
            std::fabs(b - a) < 4.0 * EPS * std::fmax(1.0, std::fabs(m)))
            break;
        illinois_keep(m, gm, &a, &ga, &b, &gb, &side);
        if (late != nullptr) {
            if (std::fmax(std::fabs(ga), std::fabs(gb)) < late->settle) break;
            if (i >= LATE_WIDE_STEPS && std::fabs(b - a) > 1.0) return best();
        }
    }
    *root = m;
    return true;
}

// From power 5 on, where phi mu^(p-2) is large (lambda = mu^(2-p) / (phi (p-2)) below 1),
// the density integrals give way: the upper integral starts far past y, the series on the
// lower one does not settle within the work bound. There the law is a stable one of index
// (p-2)/(p-1) at the scale c lambda^((p-1)/(p-2)), tilted only where y nears
// c = (p-1) phi mu^(p-1); at points below c e^-41 the tails of tweedie_stable_tails cost a
// few tens of microseconds. The quantile there by the Illinois rule in ln x on the smaller
// tail, from that scale: 0 with the point in *result where it is found and passes the final
// check, or 1 (a point of the search beyond c e^reach, e^-41 unless the searches before
// failed, or a tail that would take more than effort points of theta summed in full, ends
// it).
constexpr double STABLE_POWER_MIN = 5.0;
constexpr double STABLE_LOG_REACH = -41.0;  // ln(y / c) at most
// After the other searches failed, the points of the search may reach e^5 c, where a tail
// takes some 500 to 1000 points of theta summed in full (5 ms): above power 8 at dispersions
// of 1e-6 to 1e-3 the quantile lies a few decades below c, and nothing else answers there.
constexpr double STABLE_LATE_REACH = 5.0;
// and lambda up to e^2 (its factor e^lambda costs no accuracy where the tails are not small);
// beyond, the density integrals serve (at p = 12, mu = 1, phi = 0.01, lambda = 10) and the
// stable form would answer only where their work bound ran out, in other bits.
constexpr double STABLE_LATE_LOG_LAMBDA = 2.0;
// and powers up to 20, where its answers were checked against mpmath; above, a tail near c
// takes so many points of theta that a search would cost a tenth of a second or more.
constexpr double STABLE_LATE_POWER_MAX = 20.0;
constexpr int32_t STABLE_LATE_EFFORT = 100000;
// Tails of the stable form that a late search may take, each some milliseconds near c, and
// the points of theta summed in full that they may take together (5 to 10 us each; the
// answers checked against mpmath took up to 9,000): a bound on the search, some 0.3 s at most.
constexpr int32_t STABLE_LATE_TAILS = 12;
constexpr int32_t STABLE_LATE_WORK = 30000;
// The contour's node counts agree to CONTOUR_AGREE of S where a search reads it; its root is
// then within CONTOUR_STEP in ln x, an end of its bracket where it gave way within
// CONTOUR_BRACKET_STEP mostly.
constexpr double CONTOUR_AGREE = 1e-8;
constexpr double CONTOUR_STEP = 1e-7;
constexpr double CONTOUR_BRACKET_STEP = 1e-3;
constexpr int32_t CONTOUR_HALVINGS = 8;
// Points of theta summed in full that one tail of the search may take before the other
// searches run (some 5 ms); after they failed it may take TWEEDIE_STABLE_FULL_INNER_CAP.
constexpr int32_t STABLE_FIRST_EFFORT = 128;
int upper_quantile_by_stable(const TweedieWork* w, int32_t effort, double* result,
                             double reach = STABLE_LOG_REACH) {
    const double p = w->power;
    const double prob = w->density;
    if (!(p >= STABLE_POWER_MIN)) return 1;
    const double log_lambda = tweedie_log_stable_lambda(w);
    const bool late = reach > STABLE_LOG_REACH;
    if (late && !(p <= STABLE_LATE_POWER_MAX)) return 1;
    if (!(log_lambda < (late ? STABLE_LATE_LOG_LAMBDA : 0.0))) return 1;
    const double log_c = tweedie_log_stable_c(w);
    const double log_top = log_c + reach;
    const bool upper = prob <= 0.5;
    const double target = upper ? std::log(prob) : std::log1p(-prob);
    TweedieWork c = *w;
    // The gap falls with x: ln S less its target (S falls as a power of x), or for the lower
    // tail in ln(-ln F), which falls nearly in line with ln x where ln F falls as a power.
    int32_t tails = 0;
    int32_t work_left = late ? STABLE_LATE_WORK : effort;
    auto gap = [&](double lx, double* g) {
        if (!(lx <= log_top)) return false;
        if (late && ++tails > STABLE_LATE_TAILS) return false;
        double log_cdf = 0.0;
        double log_sf = 0.0;
        int32_t used = 0;
        const int32_t cap = late ? (work_left < effort ? work_left : effort) : effort;
        if (tweedie_stable_tails(w, std::exp(lx), &log_cdf, &log_sf, cap, &used) != 0) return false;
        if (late) work_left -= used;
        c.log_cdf = log_cdf;
        c.log_sf = log_sf;
        *g = upper ? log_sf - target : std::log(-log_cdf) - std::log(-target);
        return !std::isnan(*g);
    };
    // The same gap from the contour of the Laplace transform: S of its own (1 - L) for the
    // upper tail, F for the lower.
    auto contour_gap = [&](double lx, double* g) {
        if (!(lx <= log_top)) return false;
        double log_tail = 0.0;
        if (upper) {
            if (tweedie_upper_sf_by_contour(p, w->mean, w->dispersion, lx, &log_tail,
                                            CONTOUR_AGREE) != 0)
                return false;
            *g = log_tail - target;
        } else {
            if (tweedie_lower_cdf_by_contour(p, w->mean, w->dispersion, lx, &log_tail) != 0)
                return false;
            *g = std::log(-log_tail) - std::log(-target);
        }
        return !std::isnan(*g);
    };
    const double tol = upper ? 1e-13 * std::fmax(1.0, std::fabs(target)) : 1e-14;
    double a = std::fmin(log_c + log_lambda * (p - 1.0) / (p - 2.0), log_top);
    double first_step = 1.0;
    // Late, with points up to c: the contour (microseconds a point, against milliseconds for
    // the stable form there) places the root to some 1e-9 in ln x where its node counts
    // agree along the search; the stable form then brackets it from there.
    double near = HUGE_VAL;
    LateClose close{false, 0.0, 0.0, 0.0, LATE_BRACKET_SETTLE * tol};
    if (late) {
        if (root_in_log_x(contour_gap, a, 1.0, 1e-12, &near, &near, CONTOUR_HALVINGS)) {
            a = std::fmin(near, log_top);
            first_step = CONTOUR_STEP;
        } else if (near != HUGE_VAL) {  // an end of its bracket
            a = std::fmin(near, log_top);
            first_step = CONTOUR_BRACKET_STEP;
        } else if (upper) {
            // No bracket from the contour: where S at the top of the reach still exceeds its
            // target (a tail of 1e-164 at p = 93 lies far beyond), a failure after one tail
            // rather than a search of the stable form's costly tails up to there; else that
            // tail is the bracket's upper end, and from a little below c the secant is taken
            // in x (the tail's log falls nearly in line with x there, and bends in ln x).
            double g_top = 0.0;
            if (!gap(log_top, &g_top) || g_top > 0.0) return 1;
            close = {true, log_top, g_top, log_c - 1.0, close.settle};
        }
    } else {
        // A root beyond c e^-41 (the gap there still above 0) fails the search once a point
        // passes that reach: found by the one tail there (tens of microseconds) instead of
        // the search's climb towards it through tails of some milliseconds each.
        double g_top = 0.0;
        if (gap(log_top, &g_top) && g_top > 0.0) return 1;
    }
    double m = 0.0;
    if (!root_in_log_x(gap, a, first_step, tol, &m, nullptr, 0, late ? &close : nullptr)) return 1;
    c.sf = std::exp(c.log_sf);
    c.cdf = std::exp(c.log_cdf);
    if (!upper_check_passes(c, prob)) return 1;
    *result = std::exp(m);
    return 0;
}

}  // namespace

int tweedie_initial_guess(QuantileSolverState* s) { return initial_guess(s, true); }

int tweedie_initial_guess_lower(QuantileSolverState* s) { return initial_guess(s, false); }

int tweedie_tail_solver_eval(QuantileSolverState* s) {
    TweedieWork* w = static_cast<TweedieWork*>(s->user);
    TweedieWork c;
    if (tail_at(w, s->x, TWEEDIE_TAILS, &c) != 0) return 1;
    // The small-dispersion fit depends on the power alone: one fit serves the whole search
    // instead of one per evaluation.
    tweedie_keep_caches(w, &c);
    const double prob = w->density;
    if (w->tail_memo != nullptr) memo_add(w->tail_memo, s->x, c);
    *s->target_slot = c.log_sf;
    // A start for the search in ln x: the point nearest its target whose smaller tail is
    // resolved (above 1 - 1e-12 it is the rounding of the integrals, and says nothing of where
    // the answer lies).
    const double read = prob <= 0.5 ? c.log_sf : c.log_cdf;
    if (c.log_sf < 0.0 && c.log_cdf < 0.0 && read < UNRESOLVED_LOG_TAIL) {
        const double gap = prob <= 0.5 ? std::fabs(c.log_sf - std::log(prob))
                                       : std::fabs(c.log_cdf - std::log(1.0 - prob));
        if (w->search_x == 0.0 || gap < w->search_gap) {
            w->search_x = s->x;
            w->search_gap = gap;
        }
    }
    return 0;
}

int tweedie_solver_eval(QuantileSolverState* s) {
    TweedieWork* w = static_cast<TweedieWork*>(s->user);
    TweedieWork c;
    if (tail_at(w, s->x, TWEEDIE_CDF, &c) != 0) return 1;
    tweedie_keep_caches(w, &c);
    *s->target_slot = c.log_cdf;
    return 0;
}

int tweedie_bracket(QuantileSolverState* s) {
    uint64_t bits;
    std::memcpy(&bits, &s->target_value, sizeof bits);
    if ((bits >> 48) == 0xFFFFu) return 1;
    if (s->x_min > s->start) return 2;
    const double t = s->target_value;
    const bool upper_kind = s->target_kind == SOLVE_TARGET_LOG_UPPER;
    double v = 0.0;
    s->x_above = s->x_below = s->x = s->start;
    if (fallback_eval(s, &v) != 0) return 1;
    if (close_to_target(t, v, s->tol)) {
        s->converged = 1;
        return 0;
    }
    s->value_above = v;
    int32_t steps = 0;
    if (t > v) {
        // Too far out on the value's scale: move towards larger values.
        while (v < t) {
            if (steps == BRACKET_STEPS) return 3;
            ++steps;
            s->value_below = v;
            s->x_below = s->x_above;
            s->x_above *= upper_kind ? s->shrink : s->grow;
            s->x = s->x_above;
            if (fallback_eval(s, &v) != 0) return 1;
            s->value_above = v;
            if (close_to_target(t, v, s->tol)) {
                s->converged = 1;
                return 0;
            }
        }
    } else if (v > t) {
        while (v > t) {
            if (steps == BRACKET_STEPS) return 3;
            ++steps;
            s->value_above = v;
            s->x_above = s->x_below;
            s->x_below *= upper_kind ? s->grow : s->shrink;
            s->x = s->x_below;
            if (fallback_eval(s, &v) != 0) return 1;
            s->value_below = v;
            if (close_to_target(t, v, s->tol)) {
                s->converged = 1;
                return 0;
            }
        }
    }
    if (v == t) {
        s->x_below = s->x_above = s->x;
        return 0;
    }
    return steps == BRACKET_STEPS ? 3 : 0;
}

namespace {

int upper_quantile(TweedieWork* w) {
    const double p = w->power;
    const double prob = w->density;
    if (prob == 1.0) {
        w->upper_quantile = 0.0;
        return 0;
    }
    if (std::fabs(2.0 - p) < GAMMA_POWER_TOL) {
        GammaWork gw = {};
        gw.mode = GAMMA_MODE_QUANTILE_UPPER;
        gw.shape = 1.0 / w->dispersion;
        gw.p_upper = prob;
        gw.tol = 1e-14;
        if (gamma_compute(&gw) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
        w->upper_quantile = gw.x * w->mean * w->dispersion;
        return 0;
    }
    // Checked before the mass at zero, which would otherwise answer 0 for any probability
    // above 1; written as a negation so that a NaN probability fails as well.
    if (!(prob > 0.0 && prob < 1.0)) return TWEEDIE_UPPER_QUANTILE_FAILED;
    if (zero_mass_of(w) > 1.0 - prob) {
        w->upper_quantile = 0.0;
        return 0;
    }

    // From power 5 with a large phi mu^(p-2) the integrals' tails (and the searches on them)
    // err by a few 1e-6 of S, or give F = 0.024 for 1e-11, where they answer at all: the
    // stable form first; and before it, where lambda is negligible and the tail is one jump
    // (there the stable form's outer integral erred by up to 1e-5 of S).
    {
        double r = 0.0;
        if (p >= STABLE_POWER_MIN && tweedie_upper_quantile_one_jump(w, prob, &r) == 0) {
            w->upper_quantile = r;
            return 0;
        }
        if (upper_quantile_by_stable(w, STABLE_FIRST_EFFORT, &r) == 0) {
            w->upper_quantile = r;
            return 0;
        }
    }
    // A lower-tail answer below the least normal double: above 2 a failure at once; below 2
    // the search runs as it did, to the status it ended with (a failed search or final check).
    const bool underflows =
        prob > 0.5 && p < LOWER_FIRST_POWER && lower_quantile_underflows(w, prob);
    if (underflows && p > 2.0) {
        w->upper_quantile = MISSING_VALUE;
        return TWEEDIE_UPPER_QUANTILE_FAILED;
    }
    // Where every tail of the search is the saddlepoint limit, no density is read and the
    // tables would be made for nothing.
    if (!tails_by_saddlepoint_everywhere(w) &&
        (tweedie_make_inversion_table(w) != 0 || tweedie_make_wide_table(w) != 0)) {
        w->upper_quantile = MISSING_VALUE;
        return TWEEDIE_UPPER_QUANTILE_FAILED;
    }
    w->search_x = 0.0;
    w->search_gap = 0.0;
    QuantileSolverState s;
    std::memset(&s, 0, sizeof s);
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = 1e-7;
    s.logit_tol = 1e-9;
    w->log_density = std::log(prob);
    s.target_slot = &w->log_density;
    s.x_min = 0.0;
    s.user = w;
    s.init = tweedie_initial_guess;
    s.eval = tweedie_tail_solver_eval;
    // The solver may spend half of the work left: one that crawls from a poor start (a gamma
    // quantile decades below the answer) leaves the other half to the search from the mean.
    int64_t* left = w->work_left;
    const int64_t reserve = left != nullptr && *left > 0 ? *left / 2 : 0;
    if (left != nullptr) *left -= reserve;
    TweedieTailMemo memo;
    memo.count = 0;
    w->tail_memo = &memo;
    // The solver reads S, and ln F only where S lies below 1; the search in ln x reads the
    // smaller tail, S up to the probability 1/2.
    w->upper_tail_only = 1;
    const int solved = quantile_solver(&s);
    w->upper_tail_only = prob <= 0.5 ? 1 : 0;
    // The search in ln x and the final check read F alone above 1/2: below 5, F from the
    // lower integral first where it is small (the same F, without the upper integral, which
    // crawls and fails from points far below the bulk).
    w->lower_tail_sought = prob > 0.5 && p < LOWER_FIRST_POWER && !underflows ? 1 : 0;
    // Inside the window the solver's tails were the line in p, no longer those read.
    if (w->lower_tail_sought != 0 && std::fabs(2.0 - p) < w->window) memo.count = 0;
    if (left != nullptr) *left = (*left > 0 ? *left : 0) + reserve;
    double q = 0.0;
    TweedieWork c;  // the evaluation at q
    bool evaluated = false;
    // Where the solver fails, the search in ln x starts from its point nearest the target
    // (the mean can lie many decades from a quantile of a very skewed law), or from the mean.
    const double rescue_start = w->search_x > 0.0 ? w->search_x : w->mean;
    if (solved == 0) {
        q = s.x;
    } else if (upper_quantile_rescue(w, rescue_start, &q, &c) != 0) {
        // The solver found no point: the search in ln x rather than a bisection in x from the
        // solver's start, which can lie a hundred decades off and then costs hundreds of
        // evaluations; no point either: a failure, unless the tails are the saddlepoint limit.
        if (upper_quantile_to_an_ulp(w, &q) == 0 ||
            upper_quantile_by_stable(w, TWEEDIE_STABLE_FULL_INNER_CAP, &q) == 0 ||
            upper_quantile_by_stable(w, STABLE_LATE_EFFORT, &q, STABLE_LATE_REACH) == 0) {
            w->upper_quantile = q;
            return 0;
        }
        w->upper_quantile = MISSING_VALUE;
        return TWEEDIE_UPPER_QUANTILE_FAILED;
    } else {
        evaluated = true;  // the search's last evaluation was at q
    }
    if (!evaluated && !memo_find(&memo, q, w->upper_tail_only, &c) &&
        tail_at(w, q, TWEEDIE_TAILS, &c) != 0)
        c.sf = HUGE_VAL;  // fails the check
    if (upper_check_passes(c, prob)) {
        w->upper_quantile = q;
        return 0;
    }
    // The point fails the check: search again on the smaller tail, and check that answer.
    double r = 0.0;
    if (q > 0.0 && upper_quantile_rescue(w, q, &r, &c) == 0 && upper_check_passes(c, prob)) {
        w->upper_quantile = r;
        return 0;
    }
    if (upper_quantile_to_an_ulp(w, &r) == 0 ||
        upper_quantile_by_stable(w, TWEEDIE_STABLE_FULL_INNER_CAP, &r) == 0 ||
        upper_quantile_by_stable(w, STABLE_LATE_EFFORT, &r, STABLE_LATE_REACH) == 0) {
        w->upper_quantile = r;
        return 0;
    }
    return check_status(p, TWEEDIE_UPPER_CHECK_FAILED_NEAR_TWO, TWEEDIE_UPPER_CHECK_FAILED);
}

}  // namespace

int tweedie_quantile(TweedieWork* w) {
    const double p = w->power;
    const double prob = w->density;
    if (prob == 0.0) {
        w->lower_quantile = 0.0;
        return 0;
    }
    if (w->dispersion > 50.0 * std::sqrt(p - 1.0) && p < 1.1) return lower_quantile_lattice(w);
    if (!(prob > 0.0 && prob < 1.0)) return TWEEDIE_LOWER_QUANTILE_FAILED;
    if (std::fabs(2.0 - p) < GAMMA_POWER_TOL) {
        GammaWork gw = {};
        gw.mode = GAMMA_MODE_QUANTILE_LOWER;
        gw.shape = 1.0 / w->dispersion;
        gw.p_lower = prob;
        gw.tol = 1e-14;
        if (gamma_compute(&gw) != 0) return TWEEDIE_LOWER_QUANTILE_FAILED;
        w->lower_quantile = gw.x * w->mean * w->dispersion;
        return 0;
    }
    if (zero_mass_of(w) > prob) {
        w->lower_quantile = 0.0;
        return 0;
    }

    QuantileSolverState s;
    std::memset(&s, 0, sizeof s);
    s.target_kind = SOLVE_TARGET_LOG_LOWER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = 1e-7;
    s.logit_tol = 1e-9;
    w->log_density = std::log(prob);
    s.target_slot = &w->log_density;
    s.x_min = 0.0;
    s.user = w;
    s.init = tweedie_initial_guess_lower;
    s.eval = tweedie_solver_eval;
    if (quantile_solver(&s) == 0) {
        TweedieWork c;
        if (tail_at(w, s.x, TWEEDIE_CDF, &c) == 0 && std::fabs(c.cdf - prob) <= CHECK_TOL) {
            w->lower_quantile = s.x;
            return 0;
        }
    }
    s.target_value = std::log(prob);
    double q = 0.0;
    if (quantile_fallback(&s, &q) != 0) {
        w->lower_quantile = MISSING_VALUE;
        return TWEEDIE_LOWER_QUANTILE_FAILED;
    }
    return lower_final_check(w, q);
}

int tweedie_upper_quantile(TweedieWork* w) {
    const int st = upper_quantile(w);
    w->upper_tail_only = 0;
    w->lower_tail_sought = 0;
    w->tail_memo = nullptr;
    return st;
}
