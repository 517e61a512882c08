/*
 * Turns the point of a discrete distribution into a count. snap_count scales x up slightly before
 * flooring, so a value just below an integer still reaches it. read_count_point reads the
 * argument, rejects it above the 32-bit limit, then snaps it.
 */
#include "distribution/conventions.hpp"

#include <cmath>

#include "platform/truncate.hpp"

namespace {
constexpr double COUNT_LIMIT = 2147483647.0;
constexpr double SNAP_FACTOR = 1.0000000000000018;        // 1 + 2^-49
constexpr double SNAP_TOLERANCE = 1.7763568394002505e-15;  // 2^-49
}  // namespace

CountPoint snap_count(double x) {
    CountPoint point;
    // For example, 2.9999999999999996 scaled gives about 3.0000000000000049, so k is 3 and the
    // point counts as whole.
    point.k = truncate_to_i32(std::floor(x * SNAP_FACTOR));
    // A point a rounding error below 0 counts as 0.
    if (point.k == -1 && x > -SNAP_TOLERANCE) point.k = 0;
    if (point.k == 0) point.whole = std::fabs(x) <= SNAP_TOLERANCE;
    else if (point.k > 0) point.whole = std::fabs(x - point.k) <= SNAP_TOLERANCE * std::fabs(x);
    else point.whole = false;  // below the support of every discrete family
    return point;
}

int read_count_point(const ArgReader& in, int32_t j, CountPoint* point) {
    double x;
    if (int s = in.required(j, &x)) return s;
    // Rejected here, flagged, before truncation could wrap it to INT32_MIN.
    if (x > COUNT_LIMIT) return in.reject(j);
    *point = snap_count(x);
    return 0;
}
