#pragma once
// What every random call must satisfy, the independent tail functions the oracle checks
// quantiles with, and the list of findings that are known and filed.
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

// A class of finding: kind, entry, selected keyword and qualifier, e.g.
// "nonfinite SQUANTILE CAUCHY inf" or "hang FINANCE VDB".
std::string finding_class(const GeneratedCall& call, const Finding& finding);

// The issue a known class of finding belongs to, or 0 when the class is new.
int known_issue(const std::string& finding_class);

}  // namespace xmdfuzz
