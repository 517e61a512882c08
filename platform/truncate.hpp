#pragma once
#include <cstdint>

// The processor's truncating double-to-int32 conversion (cvttsd2si): toward zero, and the
// "integer indefinite" INT32_MIN for a NaN or a value outside the 32-bit range. Every
// conversion of a double to a 32-bit integer goes through here, so none is undefined behaviour.
inline int32_t truncate_to_i32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
