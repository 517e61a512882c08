#pragma once
// The SQUANTILE handlers, one per distribution: int handler(argc, call, result).
#include <cstdint>

#include "frame/host_records.hpp"
