#pragma once
#include <cstdint>

// Continuable structured-exception codes raised by module code.
constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr uint32_t EXCEPTION_NEGATIVE_BASE = 0xE0000001u;

// Raises a continuable exception with the code and flags 0 and no arguments. The host's
// handler is `xmd_raise_exception`, resolved once from the process; when the host has none,
// or its handler returns, the caller simply goes on with the value it returns when continued.
void raise_exception(uint32_t code);
