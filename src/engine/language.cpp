// The interface language from the environment and the command line (see language.h).

#include "language.h"

#include <cstdlib>
#include <string>

namespace kervia {

// Example traces: "zh_TW.Big5" is cut to "zh_TW" and its language part "zh" gives Chinese; "en-US"
// is cut at '-' to "en" and gives English; "" and "POSIX" give Chinese before any split.
Language LanguageFromLocaleName(std::string_view name) {
    // Drop the codeset and modifier: "zh_CN.UTF-8@x" -> "zh_CN", "C.UTF-8" -> "C".
    const std::size_t cut = name.find_first_of(".@");
    // With no '.' or '@', cut is npos and substr keeps the whole name.
    const std::string_view base = name.substr(0, cut);
    if (base.empty() || base == "C" || base == "POSIX") return Language::Chinese;
    const std::string_view lang = base.substr(0, base.find_first_of("_-"));
    return lang == "zh" ? Language::Chinese : Language::English;
}

// An empty LC_ALL falls through to LC_MESSAGES, then LANG; with none set, the empty result makes
// LanguageFromLocaleName choose Chinese.
std::string MessagesLocaleName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(var); value && *value) return value;
    }
    return {};
}

Language LanguageFromEnvironment() { return LanguageFromLocaleName(MessagesLocaleName()); }

// The match is exact and case-sensitive; on false, `language` is left as it was.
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

// This prefix is also an entry of kEnglishPhrases whose English text is empty, so LocalizeMessage
// removes it and only the system's reason is left.
std::string SystemReason(const std::string& reason) { return "系统原因: " + reason; }

namespace {

// The engine writes its messages in Chinese, from a few fixed phrases around
// file names, numbers and the system's own reasons. English swaps the phrases.
struct Phrase {
    const char* chinese;
    const char* english;
};
// LocalizeMessage applies the entries in order over the whole message, so a phrase must come
// before any shorter entry it contains, or that shorter replacement would split it first.
const Phrase kEnglishPhrases[] = {
    // Longer phrases first, so that a phrase inside another is not cut up.
    {"数值超出范围 (分组总长超过 32 位脉冲数)", "value out of range (a group's total exceeds 32-bit pulses)"},
    {"数值超出范围 (抬刀高度超过 32 位脉冲数)", "value out of range (the lift exceeds 32-bit pulses)"},
    {"数值超出范围 (超过 32 位脉冲数)", "value out of range (exceeds 32-bit pulses)"},
    {"数值无效 (不是有限数)", "invalid value (not a finite number)"},
    {"系统参数文件过大 (超过 1 MiB): ", "settings file too large (over 1 MiB): "},
    {"失败读取系统参数文件: ", "failed to read the settings file: "},
    {"失败写入临时文件. (", "failed to write a temporary file. ("},
    {"失败读取临时文件. (", "failed to read a temporary file. ("},
    {"圆弧步数超出范围 (多于 ", "arc steps out of range (more than "},
    {"标签 (LB) 没有结束符", "label (LB) without its terminator"},
    {"标准 G 代码读法尚未提供", "the standard G-code reading is not available yet"},
    {"文件在读取时被截短", "the file was truncated while it was read"},
    {"中间文件已损坏: ", "intermediate file damaged: "},
    {"系统参数无效: ", "invalid machine settings: "},
    {"系统原因: ", ""},
    {"失败打开: ", "failed to open: "},
    {"失败读取: ", "failed to read: "},
    {"失败创建 ", "failed to create "},
    {"失败写入 ", "failed to write "},
    {" (至少为 ", " (at least "},
    {" 步)", " steps)"},
    {" 行: ", ": "},
    {"第 ", "line "},
    // The preview.
    {"作业文件没有范围记录", "the job file has no extents record"},
    {"作业文件的范围记录 ", "the job file's extents record "},
    {" 与其命令走到的范围 ", " differs from the range its commands reach, "},
    {"不符", ""},
    {"无法预览此类文件：", "cannot preview this kind of file: "},
    {"无法建立预览的临时文件夹 ", "cannot make the preview's temporary folder "},
    {"无法打开文件 ", "cannot open the file "},
    {"读取文件失败 ", "failed to read the file "},
    {"：", ": "},
};

}  // namespace

// Each phrase is replaced at every occurrence before the next entry is tried. For example, "失败打开:
// a.plt" becomes "failed to open: a.plt".
std::string LocalizeMessage(const std::string& message, Language language) {
    if (language == Language::Chinese) return message;
    std::string out = message;
    for (const Phrase& p : kEnglishPhrases) {
        const std::string from = p.chinese;
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
            out.replace(at, from.size(), p.english);
            // The search resumes after the inserted English text, so that text is never scanned
            // again for the same phrase. An empty replacement adds 0, and the search simply
            // continues from the text that followed.
            at += std::char_traits<char>::length(p.english);
        }
    }
    return out;
}

}  // namespace kervia
