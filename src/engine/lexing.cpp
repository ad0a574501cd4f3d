#include "lexing.h"

namespace kervia {

PenFields SplitPenFields(const char* p, const char* end) {
    PenFields out;
    int index = 0;
    const char* fieldStart = p;
    while (p < end) {
        if (*p == ',' || *p == ' ') {
            out.field[index] = std::string_view(fieldStart, static_cast<std::size_t>(p - fieldStart));
            if (++index == 3) break;  // the rest of the statement is ignored
            fieldStart = ++p;
            if (p < end) ++p;  // taken untested
            continue;
        }
        ++p;
    }
    if (index < 3) out.field[index] = std::string_view(fieldStart, static_cast<std::size_t>(end - fieldStart));
    return out;
}

}  // namespace kervia
