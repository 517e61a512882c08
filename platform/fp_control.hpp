#pragma once
#include <cstdint>

// The SSE control and status register (MXCSR). Reads and writes are out of line, in their own
// translation unit, so that the compiler cannot move arithmetic across them.
constexpr uint32_t FP_FLAG_INVALID = 0x0001;
constexpr uint32_t FP_FLAG_DIVIDE_BY_ZERO = 0x0004;
constexpr uint32_t FP_FLAG_OVERFLOW = 0x0008;
constexpr uint32_t FP_FLAGS_ALL = 0x003F;
constexpr uint32_t FP_MASK_INVALID = 0x0080;
constexpr uint32_t FP_MASK_DIVIDE_BY_ZERO = 0x0200;
constexpr uint32_t FP_MASK_OVERFLOW = 0x0400;
constexpr uint32_t FP_MASKS_ALL = 0x1F80;

uint32_t fp_read_control();
void fp_write_control(uint32_t mxcsr);
