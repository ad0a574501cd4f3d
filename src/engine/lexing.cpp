// The readers' shared lexing (see lexing.h): number characters, word values and the
// fields of an HPGL pen statement.

#include "lexing.h"

namespace kervia {

PenFields SplitPenFields(const char* p, const char* end) {
    PenFields out;
    int index = 0;
    const char* fieldStart = p;
    while (p < end) {
        if (*p == ',' || *p == ' ') {
            out.field[index] = std::string_view(fieldStart, static_cast<std::size_t>(p - fieldStart));
            if (++index == 3) {  // the rest of the statement is ignored
                out.count = p + 1 < end ? 4 : 3;
                return out;
            }
            fieldStart = ++p;
            if (p < end) ++p;  // taken untested
            continue;
        }
        ++p;
    }
    out.field[index] = std::string_view(fieldStart, static_cast<std::size_t>(end - fieldStart));
    out.count = index + (fieldStart < end ? 1 : 0);
    return out;
}

}  // namespace kervia
