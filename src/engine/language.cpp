#include "language.h"

#include <cstdlib>

namespace kervia {

Language LanguageFromLocaleName(std::string_view name) {
    // Drop the codeset and modifier: "zh_CN.UTF-8@x" -> "zh_CN", "C.UTF-8" -> "C".
    const std::size_t cut = name.find_first_of(".@");
    const std::string_view base = name.substr(0, cut);
    if (base.empty() || base == "C" || base == "POSIX") return Language::Chinese;
    const std::string_view lang = base.substr(0, base.find_first_of("_-"));
    return lang == "zh" ? Language::Chinese : Language::English;
}

std::string MessagesLocaleName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(var); value && *value) return value;
    }
    return {};
}

Language LanguageFromEnvironment() { return LanguageFromLocaleName(MessagesLocaleName()); }

bool ParseLanguageOption(std::string_view text, Language& language) {
    if (text == "zh") {
        language = Language::Chinese;
        return true;
    }
    if (text == "en") {
        language = Language::English;
        return true;
    }
    return false;
}

std::string SystemReason(const std::string& reason) { return "系统原因: " + reason; }

}  // namespace kervia
