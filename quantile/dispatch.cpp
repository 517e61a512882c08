#include "quantile/dispatch.hpp"

#include "frame/call_support.hpp"
#include "frame/host_services.hpp"
#include "quantile/handlers.hpp"

// Sorted by name (byte order); NORMAL/GAUSSIAN and IGAUSSIAN/WALD share their handlers.
constexpr DistributionEntry quantile_distributions[DISTRIBUTION_COUNT] = {
    {4, 9, "BERNOULLI", quantile_bernoulli, 3, 3},
    {4, 4, "BETA", quantile_beta, 4, 6},
    {4, 8, "BINOMIAL", quantile_binomial, 4, 4},
    {4, 6, "CAUCHY", quantile_cauchy, 2, 4},
    {4, 9, "CHISQUARE", quantile_chisquare, 3, 4},
    {4, 9, "CONMAXPOI", quantile_conmaxpoi, 4, 4},
    {4, 11, "EXPONENTIAL", quantile_exponential, 2, 3},
    {1, 1, "F", quantile_f, 4, 5},
    {4, 5, "GAMMA", quantile_gamma, 3, 4},
    {4, 8, "GAUSSIAN", quantile_normal, 2, 4},
    {6, 10, "GENPOISSON", quantile_genpoisson, 4, 4},
    {4, 9, "GEOMETRIC", quantile_geometric, 3, 3},
    {4, 14, "HYPERGEOMETRIC", quantile_hypergeometric, 5, 6},
    {4, 9, "IGAUSSIAN", quantile_igaussian, 3, 4},
    {4, 7, "LAPLACE", quantile_laplace, 2, 4},
    {4, 8, "LOGISTIC", quantile_logistic, 2, 4},
    {4, 9, "LOGNORMAL", quantile_lognormal, 2, 4},
    {4, 11, "NEGBINOMIAL", quantile_negbinomial, 4, 4},
    {4, 6, "NORMAL", quantile_normal, 2, 4},
    {9, 9, "NORMALMIX", quantile_normalmix, 2, NORMALMIX_RULE},
    {4, 6, "PARETO", quantile_pareto, 3, 4},
    {4, 7, "POISSON", quantile_poisson, 3, 3},
    {1, 1, "T", quantile_t, 3, 4},
    {4, 7, "TWEEDIE", quantile_tweedie, 3, 5},
    {4, 7, "UNIFORM", quantile_uniform, 2, 4},
    {4, 4, "WALD", quantile_igaussian, 3, 4},
    {4, 7, "WEIBULL", quantile_weibull, 3, 4},
};

namespace {
constexpr DistributionSearchStarts quantile_search_starts =
    distribution_search_starts(quantile_distributions);
const CountNoteTexts QUANTILE_COUNT_NOTES = {
    "%3zThe Function Quantile with %s as its first argument",
    nullptr,
    "%3zThe Function %s with %s as its first argument,",
    "SQUANTILE",
};

// Handler statuses the host does not know become STATUS_INVALID_ARG.
inline int fold_status(int status) {
    if (status == 0 || status == STATUS_MISSING_ARG || status == STATUS_INVALID_ARG) return status;
    return STATUS_INVALID_ARG;
}

// The dispatcher's steps as they stand, for every call that the plain route leaves.
__attribute__((noinline)) int dispatch_by_rule(CallRecord* call, double* result) {
    const DistributionEntry* row =
        distribution_find(quantile_distributions, quantile_search_starts, call);
    if (row == nullptr) {
        host_message(744, 55, "SQUANTILE");
        call_slot(call, 1)->flags |= ARG_FLAG_INVALID;
        return STATUS_INVALID_ARG;
    }
    if (int status = distribution_check_count(row, call, result, QUANTILE_COUNT_NOTES)) return status;
    return fold_status(row->handler(call->argc, call, result));
}

}  // namespace

// The plain route first: a name found through the upper-case table and a count within the
// row's bounds go straight to the handler (the same steps, nothing to note); the rest goes
// by the rule.
int quantile_dispatch(CallRecord* call, double* result) {
    const DistributionEntry* row =
        distribution_find_plain(quantile_distributions, quantile_search_starts, call);
    if (row == nullptr || !distribution_count_plain(row, call->argc)) [[unlikely]]
        return dispatch_by_rule(call, result);
    return fold_status(row->handler(call->argc, call, result));
}
