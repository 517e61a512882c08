#pragma once
// What every random call must satisfy, the independent tail functions the oracle checks
// quantiles with, and the list of findings that are known and filed.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "tests/fuzz/generator.hpp"

namespace xmdfuzz {

struct Finding {
    std::string kind;     // "nonfinite", "support", "density-max", "oracle", "pool-work", ...
    std::string detail;   // what was seen
    std::string qualifier = "";  // narrows the class: the kind of value of a non-finite result
};

// The keyword the call's name selects ("?" for none), as its dispatcher finds it.
std::string selected_keyword(const GeneratedCall& call);

// The checks of one call's outcome. `oracle` asks for the independent check of a quantile
// of a closed-form family as well.
std::vector<Finding> check_outcome(const GeneratedCall& call, const xmdhost::CallOutcome& outcome,
                                   bool oracle);

// CPU time a call may take beyond the budget of a call, for work that its arguments ask for and
// that has no shortcut: AMORDEGRC walks the years up to the period asked, one rounding to a whole
// amount each (runs of one amount are skipped, but a large cost over a life of 1e9 years changes
// its amount every year), at some 8 ns a year; a year is allowed 1/4,000,000 of the budget.
int64_t work_allowance_ns(const GeneratedCall& call, int64_t budget_ns);

// A class of finding: kind, entry, selected keyword and qualifier, e.g.
// "nonfinite SQUANTILE CAUCHY inf" or "hang FINANCE VDB".
std::string finding_class(const GeneratedCall& call, const Finding& finding);

// The issue a known class of finding belongs to, or 0 when the class is new.
int known_issue(const std::string& finding_class);

}  // namespace xmdfuzz
