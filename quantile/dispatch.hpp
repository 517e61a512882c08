#pragma once
// SQUANTILE: the upper-tail quantile of the distribution named by argument 1.
#include "distribution/distribution_table.hpp"

extern const DistributionEntry quantile_distributions[DISTRIBUTION_COUNT];

// Entry point registered as SQUANTILE; returns 0, STATUS_MISSING_ARG or STATUS_INVALID_ARG.
int quantile_dispatch(CallRecord* call, double* result);
