#pragma once
// End-to-end test support: one substitute host per test binary with the built modules loaded,
// and a call wrapper that checks what every call must leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.hpp"

namespace e2e {

using xmdhost::Arg;
using xmdhost::CallOutcome;

// The process-wide host with icdfplug, densplug and cashplug loaded from the build.
xmdhost::Host& host();

// Calls a function and checks that no work-pool block is left live.
CallOutcome call(const std::string& function, const std::vector<Arg>& args,
                 xmdhost::CallSite* site = nullptr, uint8_t call_context = 0);

// The rendered text of each log line of a call, in order.
std::vector<std::string> log_texts(const CallOutcome& outcome);

}  // namespace e2e

// Assert helpers: a rejected argument, a failed computation. Each evaluates its outcome once.
#define EXPECT_REJECTED(outcome, status_, arg)                              \
    do {                                                                    \
        const ::e2e::CallOutcome& rejected_ = (outcome);                    \
        EXPECT_EQ(rejected_.status, (status_));                             \
        EXPECT_TRUE(rejected_.result_is_missing());                         \
        EXPECT_EQ(rejected_.flagged, std::vector<int>{arg});                \
    } while (0)
#define EXPECT_FAILED(outcome)                                              \
    do {                                                                    \
        const ::e2e::CallOutcome& failed_ = (outcome);                      \
        EXPECT_EQ(failed_.status, STATUS_INVALID_ARG);                      \
        EXPECT_TRUE(failed_.result_is_missing());                           \
        EXPECT_TRUE(failed_.flagged.empty());                               \
    } while (0)
