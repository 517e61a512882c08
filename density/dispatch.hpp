#pragma once
// LOGPDF, LOGPMF, PDF and PMF: the log density (or log mass) of the distribution named by
// argument 1 at the point given by argument 2, and its exponential.
#include "distribution/distribution_table.hpp"

// The rows of SQUANTILE's table, in the same order with the same counts, with the density
// handlers.
extern const DistributionEntry density_distributions[DISTRIBUTION_COUNT];

// Finds the row, checks the count and calls the row's handler; function_name is the calling
// entry's registered name, used in the notes and in message 55. The handler's status comes
// back unfolded.
int density_dispatch(CallRecord* call, double* result, const char* function_name);

// The entries' folding of a handler's status: STATUS_MISSING_ARG and STATUS_INVALID_ARG pass,
// any other non-zero status becomes STATUS_INVALID_ARG, and so does 0 with a value that is not
// finite (MISSING_VALUE included).
int density_fold_status(int status, const double* result);

// Entry points registered as LOGPDF, LOGPMF, PDF and PMF; each returns 0, STATUS_MISSING_ARG
// or STATUS_INVALID_ARG. A success whose value is not finite becomes STATUS_INVALID_ARG; PDF
// and PMF then store the exponential of the value (0 for LOG_ZERO; above 709.78271289339 the
// overflow code is raised and +infinity stored).
int logpdf_entry(CallRecord* call, double* result);
int logpmf_entry(CallRecord* call, double* result);
int pdf_entry(CallRecord* call, double* result);
int pmf_entry(CallRecord* call, double* result);
