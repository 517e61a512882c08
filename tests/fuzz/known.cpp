// Classes of finding that are filed and being mended. The CI run reports them and does not
// fail on them; any other class fails it. Each line names its open issue; remove a line when
// the issue's fix lands (the run then fails if the class comes back).
#include "tests/fuzz/checks.hpp"

#include <vector>

namespace xmdfuzz {
namespace {

struct Known {
    const char* finding_class;  // exactly as finding_class() writes it
    int issue;
};

// None is filed at present.
const std::vector<Known> KNOWN = {};

}  // namespace

int known_issue(const std::string& cls) {
    for (const Known& k : KNOWN) {
        if (cls == k.finding_class) return k.issue;
    }
    return 0;
}

}  // namespace xmdfuzz
