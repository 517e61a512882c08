// How the host reads a function descriptor's argument kinds.
#include "host/host.hpp"

namespace xmdhost {

// Kinds are packed three bits per position, with position 1 in the lowest bits. A zero code ends
// the list, and later positions keep the last code (3 before any). For 0xCA, positions 1 to 3 give
// 2, 1 and 3, and position 5 also gives 3. Only the first ten positions are read.
int declared_arg_kind(int32_t arg_kinds, int position) {
    const uint32_t codes = static_cast<uint32_t>(arg_kinds);
    int kind = 3;
    for (int j = 1; j <= position && j <= 10; ++j) {
        int code = static_cast<int>((codes >> (3 * (j - 1))) & 7u);
        if (code == 0) break;
        kind = code;
    }
    return kind;
}

// Returns the 1-based position of the first text given where a number is declared, or the first
// number or missing value where text is declared. Null values always fit. Returns 0 when every
// argument fits.
int first_unfit_argument(const std::vector<xmdhost::Arg>& args, int32_t arg_kinds) {
    for (size_t i = 0; i < args.size(); ++i) {
        const int position = static_cast<int>(i + 1);
        const int kind = declared_arg_kind(arg_kinds, position);
        switch (args[i].kind) {
            case xmdhost::Arg::NULL_VALUE:
                break;
            case xmdhost::Arg::TEXT:
                if (kind == 1) return position;
                break;
            case xmdhost::Arg::NUMBER:
            case xmdhost::Arg::MISSING:
                if (kind == 2) return position;
                break;
        }
    }
    return 0;
}

}  // namespace xmdhost
