// Which language the environment's locale gives the interface, and the
// --lang values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/language.h"

namespace {

using kervia::Language;

struct LocaleCase {
    const char* name;
    const char* locale;
    Language expected;
};

class LocaleName : public ::testing::TestWithParam<LocaleCase> {};

// Tests only the mapping from a locale name to a language, with no environment involved. The rows
// show that an empty name, C, C.UTF-8 and POSIX give Chinese, and so does any zh locale with or
// without territory, codeset or modifier. Every other language gives English. "zha" and "cy" show
// that a name only starting with "zh" or "C" does not count.
TEST_P(LocaleName, ChoosesTheLanguage) {
    EXPECT_EQ(kervia::LanguageFromLocaleName(GetParam().locale), GetParam().expected) << GetParam().locale;
}

// The lambda makes each row's name the test's suffix. Google Test accepts only letters, digits and
// underscores in such names, so the rows are named "C_utf8" and not "C.UTF-8".
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleName,
    ::testing::Values(
        LocaleCase{"none", "", Language::Chinese}, LocaleCase{"C", "C", Language::Chinese},
        LocaleCase{"C_utf8", "C.UTF-8", Language::Chinese}, LocaleCase{"POSIX", "POSIX", Language::Chinese},
        LocaleCase{"zh_CN", "zh_CN.UTF-8", Language::Chinese}, LocaleCase{"zh_TW", "zh_TW.Big5", Language::Chinese},
        LocaleCase{"zh_bare", "zh", Language::Chinese}, LocaleCase{"zh_modifier", "zh_CN@pinyin", Language::Chinese},
        LocaleCase{"en_US", "en_US.UTF-8", Language::English}, LocaleCase{"de_DE", "de_DE.UTF-8", Language::English},
        LocaleCase{"ja_JP", "ja_JP.UTF-8", Language::English},
        // Starts like "zh" but names another language.
        LocaleCase{"zha", "zha_CN", Language::English}, LocaleCase{"Cy", "cy_GB.UTF-8", Language::English}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets the three variables for one test and puts them back afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    // Records each variable before the test changes it. An unset variable is stored as nullopt and
    // not as an empty string, because the rows show that an empty value and a missing one are read
    // differently.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kVars[i]);
            // The value is copied into a std::string because a later setenv may invalidate the
            // pointer that getenv returned.
            m_saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    // Puts every variable back, unsetting the ones that were unset, so later tests see the
    // environment they started with.
    void TearDown() override {
        for (int i = 0; i < 3; ++i) Set(kVars[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }
    // A null value unsets the variable. Otherwise setenv's overwrite flag of 1 replaces any value
    // already there.
    static void Set(const char* var, const char* value) {
        if (value)
            ::setenv(var, value, 1);
        else
            ::unsetenv(var);
    }
    // The names stand in the order the test expects them to be consulted, and index i of m_saved
    // belongs to kVars[i].
    static constexpr const char* kVars[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[3];
};

// Each row gives all three variables. For example, LC_ALL "C" with LANG "en_US.UTF-8" gives
// Chinese, because LC_ALL is set and C maps to Chinese. In the last row both empty values are
// passed over, so LANG "fr_FR.UTF-8" decides and gives English.
TEST_F(LocaleEnvironment, FirstSetVariableOfLcAllLcMessagesLangDecides) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    } rows[] = {
        {nullptr, nullptr, nullptr, Language::Chinese},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::Chinese},
        {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::English},
        {"C", nullptr, "en_US.UTF-8", Language::Chinese},
        // An empty variable counts as unset.
        {"", "", "fr_FR.UTF-8", Language::English},
    };
    // Every row sets all three variables, so nothing left from the row before can decide the
    // result.
    for (const auto& r : rows) {
        Set("LC_ALL", r.lcAll);
        Set("LC_MESSAGES", r.lcMessages);
        Set("LANG", r.lang);
        EXPECT_EQ(kervia::LanguageFromEnvironment(), r.expected)
            << (r.lcAll ? r.lcAll : "-") << " " << (r.lcMessages ? r.lcMessages : "-") << " "
            << (r.lang ? r.lang : "-");
    }
}

// Only the exact lower-case "zh" and "en" are accepted. Starting from English and expecting
// Chinese shows that a success really writes its output.
TEST(LanguageOption, TakesZhAndEnOnly) {
    Language l = Language::English;
    EXPECT_TRUE(kervia::ParseLanguageOption("zh", l));
    EXPECT_EQ(l, Language::Chinese);
    EXPECT_TRUE(kervia::ParseLanguageOption("en", l));
    EXPECT_EQ(l, Language::English);
    // The output is preset to Chinese before each refused value, which proves that a refusal
    // leaves the output untouched.
    for (const char* bad : {"", "ZH", "cn", "zh_CN", "english"}) {
        l = Language::Chinese;
        EXPECT_FALSE(kervia::ParseLanguageOption(bad, l)) << bad;
        EXPECT_EQ(l, Language::Chinese) << bad;
    }
}

struct MessageCase {
    const char* name;
    const char* chinese;
    const char* english;
};

class EngineMessage : public ::testing::TestWithParam<MessageCase> {};

// The engine's messages as the English interface shows them: every phrase
// swapped, names, numbers and the system's own reason kept.
TEST_P(EngineMessage, ReadsInEnglish) {
    const MessageCase& c = GetParam();
    // Taking the OpenWithReason row, the path keeps its non-ASCII name and the system's reason
    // keeps its text, while the label in front of that reason is dropped.
    EXPECT_EQ(kervia::LocalizeMessage(c.chinese, Language::English), c.english);
    // With Chinese chosen, the message comes back exactly as given.
    EXPECT_EQ(kervia::LocalizeMessage(c.chinese, Language::Chinese), c.chinese);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, EngineMessage,
    ::testing::Values(MessageCase{"OpenWithReason", "失败打开: /home/a/图纸.plt. (系统原因: No such file or directory)",
                                  "failed to open: /home/a/图纸.plt. (No such file or directory)"},
                      MessageCase{"CreateWithReason", "失败创建 /d/data/x.tmp. (系统原因: Permission denied)",
                                  "failed to create /d/data/x.tmp. (Permission denied)"},
                      MessageCase{"LineAndRange", "第 12 行: 数值超出范围 (超过 32 位脉冲数)",
                                  "line 12: value out of range (exceeds 32-bit pulses)"},
                      MessageCase{"LiftRange", "第 3 行: 数值超出范围 (抬刀高度超过 32 位脉冲数)",
                                  "line 3: value out of range (the lift exceeds 32-bit pulses)"},
                      MessageCase{"ArcSteps", "第 7 行: 圆弧步数超出范围 (多于 100 步)",
                                  "line 7: arc steps out of range (more than 100 steps)"},
                      MessageCase{"Settings", "系统参数无效: XPulse=0 (至少为 1)",
                                  "invalid machine settings: XPulse=0 (at least 1)"},
                      MessageCase{"Damaged", "中间文件已损坏: /d/x.tmp", "intermediate file damaged: /d/x.tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each message uses ASCII for its name ("f") and its reason ("x"). So any byte with its high bit
// set in the English text must come from a phrase that was not swapped. Every byte of a multibyte
// UTF-8 character has 0x80 set.
TEST(EngineMessage, EveryMessageOfTheEngineHasNoChineseLeftInEnglish) {
    // The messages the engine writes, as in its sources, with a file name.
    for (const char* m : {"失败写入临时文件. (系统原因: x)", "失败读取临时文件. (系统原因: x)",
                          "失败读取: f. (系统原因: x)", "失败写入 f. (系统原因: x)", "数值无效 (不是有限数)",
                          "文件在读取时被截短", "系统参数文件过大 (超过 1 MiB): f", "失败读取系统参数文件: f",
                          "第 2 行: 标签 (LB) 没有结束符", "数值超出范围 (分组总长超过 32 位脉冲数)"}) {
        const std::string english = kervia::LocalizeMessage(m, Language::English);
        EXPECT_TRUE(std::all_of(english.begin(), english.end(), [](char ch) { return (ch & 0x80) == 0; }))
            << m << " -> " << english;
    }
}

}  // namespace
