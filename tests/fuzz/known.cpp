// Classes of finding that are filed and being mended. The CI run reports them and does not
// fail on them; any other class fails it. Each line names its open issue; remove a line when
// the issue's fix lands (the run then fails if the class comes back).
#include "tests/fuzz/checks.hpp"

namespace xmdfuzz {
namespace {

struct Known {
    const char* finding_class;  // exactly as finding_class() writes it
    int issue;
};

const Known KNOWN[] = {
    // AMORDEGRC rounds each year's amount to a whole number: runs of equal amounts are skipped
    // exactly, but a life of 1e9 years whose amount changes every few years (costs near 1e16,
    // some 2e7 distinct amounts) still takes 0.1 to 4 s.
    {"slow FINANCE AMORDEGRC", 17},
};

}  // namespace

int known_issue(const std::string& cls) {
    for (const Known& k : KNOWN) {
        if (cls == k.finding_class) return k.issue;
    }
    return 0;
}

}  // namespace xmdfuzz
