/*
 * Tests whether a double is a whole 32-bit parameter; *t is written whatever the outcome.
 */
#include "distribution/arguments.hpp"

#include <cmath>

#include "platform/truncate.hpp"

bool is_whole_number(double x, int32_t* t) {
    *t = truncate_to_i32(x);
    if (!(x <= WHOLE_NUMBER_LIMIT)) return false;
    return std::fabs(x - static_cast<double>(*t)) <= 1e-12 * std::fabs(x);
}
