#pragma once
// The normal mixture's variable argument list, shared by its SQUANTILE and density handlers:
// F(NORMALMIX, p or x, k, w1..wk, m1..mk, s1..sk). The three component arrays live in one
// work-pool block of 3k doubles for the length of one call.
#include <cstdint>

#include "distribution/arguments.hpp"
#include "numerics/core/normalmix.hpp"

// Runs the mixture kernel on the components of the call. The caller has read argument 2 and
// set the request in work (mode, and the point or the probability); this reads k (argument 3:
// required, whole, above 0), checks argc = 3k + 3, takes the block, reads the components in
// turn (weight, mean, standard deviation of component 1, then of component 2, ...), runs
// normalmix_compute and gives the block back on every path after taking it.
// 0: the results are in work. Otherwise the status to return, MISSING_VALUE stored: a rejected
// argument flagged as usual; a wrong count or a refused block with nothing flagged; a kernel
// status k + i flags weight i, 2k + i standard deviation i, 10k issues message 333 (no
// positive weight), any other flags nothing (by value alone: with k = 1 a status 1 reads as
// the first weight's).
int normalmix_run(const ArgReader& in, NormalmixWork* work);
