// Which language the environment's locale gives the interface, and the
// --lang values.
#include <gtest/gtest.h>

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

TEST_P(LocaleName, ChoosesTheLanguage) {
    EXPECT_EQ(kervia::LanguageFromLocaleName(GetParam().locale), GetParam().expected) << GetParam().locale;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleName,
    ::testing::Values(LocaleCase{"none", "", Language::Chinese}, LocaleCase{"C", "C", Language::Chinese},
                      LocaleCase{"C_utf8", "C.UTF-8", Language::Chinese},
                      LocaleCase{"POSIX", "POSIX", Language::Chinese},
                      LocaleCase{"zh_CN", "zh_CN.UTF-8", Language::Chinese},
                      LocaleCase{"zh_TW", "zh_TW.Big5", Language::Chinese},
                      LocaleCase{"zh_bare", "zh", Language::Chinese},
                      LocaleCase{"zh_modifier", "zh_CN@pinyin", Language::Chinese},
                      LocaleCase{"en_US", "en_US.UTF-8", Language::English},
                      LocaleCase{"de_DE", "de_DE.UTF-8", Language::English},
                      LocaleCase{"ja_JP", "ja_JP.UTF-8", Language::English},
                      // Starts like "zh" but names another language.
                      LocaleCase{"zha", "zha_CN", Language::English},
                      LocaleCase{"Cy", "cy_GB.UTF-8", Language::English}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets the three variables for one test and puts them back afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kVars[i]);
            m_saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) Set(kVars[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }
    static void Set(const char* var, const char* value) {
        if (value)
            ::setenv(var, value, 1);
        else
            ::unsetenv(var);
    }
    static constexpr const char* kVars[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[3];
};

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
    for (const auto& r : rows) {
        Set("LC_ALL", r.lcAll);
        Set("LC_MESSAGES", r.lcMessages);
        Set("LANG", r.lang);
        EXPECT_EQ(kervia::LanguageFromEnvironment(), r.expected)
            << (r.lcAll ? r.lcAll : "-") << " " << (r.lcMessages ? r.lcMessages : "-") << " "
            << (r.lang ? r.lang : "-");
    }
}

TEST(LanguageOption, TakesZhAndEnOnly) {
    Language l = Language::English;
    EXPECT_TRUE(kervia::ParseLanguageOption("zh", l));
    EXPECT_EQ(l, Language::Chinese);
    EXPECT_TRUE(kervia::ParseLanguageOption("en", l));
    EXPECT_EQ(l, Language::English);
    for (const char* bad : {"", "ZH", "cn", "zh_CN", "english"}) {
        l = Language::Chinese;
        EXPECT_FALSE(kervia::ParseLanguageOption(bad, l)) << bad;
        EXPECT_EQ(l, Language::Chinese) << bad;
    }
}

}  // namespace
