#include "tests/e2e/support.hpp"

namespace e2e {

xmdhost::Host& host() {
    static xmdhost::Host* instance = [] {
        auto* h = new xmdhost::Host();
        std::string error;
        if (!h->load_directory(XMD_MODULE_DIR, &error)) {
            ADD_FAILURE() << "cannot load the modules: " << error;
        }
        return h;
    }();
    return *instance;
}

CallOutcome call(const std::string& function, const std::vector<Arg>& args,
                 xmdhost::CallSite* site, uint8_t call_context) {
    CallOutcome outcome = host().call(function, args, site, call_context);
    EXPECT_EQ(outcome.work_pool_live_blocks, 0) << function << ": a work-pool block was left live";
    host().work_pool().release_all();
    return outcome;
}

std::vector<std::string> log_texts(const CallOutcome& outcome) {
    std::vector<std::string> texts;
    for (const auto& line : outcome.log) texts.push_back(line.text);
    return texts;
}

}  // namespace e2e
