#include "density/dispatch.hpp"

#include <cmath>

#include "density/handlers.hpp"
#include "frame/call_support.hpp"
#include "frame/elementary_math.hpp"
#include "frame/host_services.hpp"

// Sorted by name (byte order); NORMAL/GAUSSIAN and IGAUSSIAN/WALD share their handlers.
constexpr DistributionEntry density_distributions[DISTRIBUTION_COUNT] = {
    {4, 9, "BERNOULLI", logdens_bernoulli, 3, 3},
    {4, 4, "BETA", logdens_beta, 4, 6},
    {4, 8, "BINOMIAL", logdens_binomial, 4, 4},
    {4, 6, "CAUCHY", logdens_cauchy, 2, 4},
    {4, 9, "CHISQUARE", logdens_chisquare, 3, 4},
    {4, 9, "CONMAXPOI", logdens_conmaxpoi, 4, 4},
    {4, 11, "EXPONENTIAL", logdens_exponential, 2, 3},
    {1, 1, "F", logdens_f, 4, 5},
    {4, 5, "GAMMA", logdens_gamma, 3, 4},
    {4, 8, "GAUSSIAN", logdens_normal, 2, 4},
    {6, 10, "GENPOISSON", logdens_genpoisson, 4, 4},
    {4, 9, "GEOMETRIC", logdens_geometric, 3, 3},
    {4, 14, "HYPERGEOMETRIC", logdens_hypergeometric, 5, 6},
    {4, 9, "IGAUSSIAN", logdens_igaussian, 3, 4},
    {4, 7, "LAPLACE", logdens_laplace, 2, 4},
    {4, 8, "LOGISTIC", logdens_logistic, 2, 4},
    {4, 9, "LOGNORMAL", logdens_lognormal, 2, 4},
    {4, 11, "NEGBINOMIAL", logdens_negbinomial, 4, 4},
    {4, 6, "NORMAL", logdens_normal, 2, 4},
    {9, 9, "NORMALMIX", logdens_normalmix, 2, NORMALMIX_RULE},
    {4, 6, "PARETO", logdens_pareto, 3, 4},
    {4, 7, "POISSON", logdens_poisson, 3, 3},
    {1, 1, "T", logdens_t, 3, 4},
    {4, 7, "TWEEDIE", logdens_tweedie, 3, 5},
    {4, 7, "UNIFORM", logdens_uniform, 2, 4},
    {4, 4, "WALD", logdens_igaussian, 3, 4},
    {4, 7, "WEIBULL", logdens_weibull, 3, 4},
};

namespace {

constexpr DistributionSearchStarts density_search_starts =
    distribution_search_starts(density_distributions);

// The notes name the calling function; the mixture's first line carries no format code.
constexpr CountNoteTexts count_notes(const char* function_name) {
    return {"%3zThe Function %s with %s as its first argument", function_name,
            "The Function %s with %s as its first argument,", function_name};
}
constexpr CountNoteTexts LOGPDF_NOTES = count_notes("LOGPDF");
constexpr CountNoteTexts LOGPMF_NOTES = count_notes("LOGPMF");
constexpr CountNoteTexts PDF_NOTES = count_notes("PDF");
constexpr CountNoteTexts PMF_NOTES = count_notes("PMF");

// The dispatcher's steps as they stand; notes.function_name is the entry's name.
__attribute__((noinline)) int dispatch_by_rule(CallRecord* call, double* result,
                                               const CountNoteTexts& notes) {
    const DistributionEntry* row =
        distribution_find(density_distributions, density_search_starts, call);
    if (row == nullptr) {
        host_message(744, 55, notes.function_name);
        call_slot(call, 1)->flags |= ARG_FLAG_INVALID;
        return STATUS_INVALID_ARG;
    }
    if (int status = distribution_check_count(row, call, result, notes)) return status;
    return row->handler(call->argc, call, result);
}

// Inline in each entry: the plain route first (a name found through the upper-case table and
// a count within the row's bounds go straight to the handler, nothing to note), the rest by
// the rule.
__attribute__((always_inline)) inline int dispatch(CallRecord* call, double* result,
                                                  const CountNoteTexts& notes) {
    const DistributionEntry* row =
        distribution_find_plain(density_distributions, density_search_starts, call);
    if (row == nullptr || !distribution_count_plain(row, call->argc)) [[unlikely]]
        return dispatch_by_rule(call, result, notes);
    return row->handler(call->argc, call, result);
}

}  // namespace

int density_dispatch(CallRecord* call, double* result, const char* function_name) {
    const CountNoteTexts notes = count_notes(function_name);
    return dispatch(call, result, notes);
}

// The host knows two failure statuses; a success must leave a finite value.
int density_fold_status(int status, const double* result) {
    if (status == 0) return is_missing(*result) ? STATUS_INVALID_ARG : 0;
    if (status == STATUS_MISSING_ARG || status == STATUS_INVALID_ARG) return status;
    return STATUS_INVALID_ARG;
}

namespace {

int log_entry(CallRecord* call, double* result, const CountNoteTexts& notes) {
    return density_fold_status(dispatch(call, result, notes), result);
}

int exp_entry(CallRecord* call, double* result, const CountNoteTexts& notes) {
    int status = dispatch(call, result, notes);
    // A log density of -infinity lies below the doubles (its square or power overflowed):
    // the log has no value to give, the density is 0.
    if (status == 0 && *result == -HUGE_VAL) {
        *result = 0.0;
        return 0;
    }
    status = density_fold_status(status, result);
    if (status == 0) *result = exp_or_raise(*result);
    return status;
}

}  // namespace

int logpdf_entry(CallRecord* call, double* result) { return log_entry(call, result, LOGPDF_NOTES); }
int logpmf_entry(CallRecord* call, double* result) { return log_entry(call, result, LOGPMF_NOTES); }
int pdf_entry(CallRecord* call, double* result) { return exp_entry(call, result, PDF_NOTES); }
int pmf_entry(CallRecord* call, double* result) { return exp_entry(call, result, PMF_NOTES); }
