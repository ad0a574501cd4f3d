// The language of the interface, for the desktop program and the command-line
// converter alike: Chinese (the texts the program was written in) or English.
// The environment chooses it the way the C library and Qt read the locale;
// --lang zh|en on either program's command line overrides it.
#pragma once

#include <string>
#include <string_view>

namespace kervia {

enum class Language { Chinese, English };

// Chinese for a locale name of Chinese (zh, zh_CN.UTF-8, zh_TW...), for the C
// and POSIX locales (C.UTF-8 too) and for no name at all; English for any
// other name, whether or not that locale is installed.
Language LanguageFromLocaleName(std::string_view name);

// The locale name the environment gives messages: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty.
std::string MessagesLocaleName();

// LanguageFromLocaleName(MessagesLocaleName()).
Language LanguageFromEnvironment();

// The value of --lang: "zh" or "en". False for anything else.
bool ParseLanguageOption(std::string_view text, Language& language);

// A reason that the system gave (strerror and the like) as the interface
// shows it: in Chinese with a Chinese phrase first, so the operator sees
// where the English text comes from.
std::string SystemReason(const std::string& reason);

// An engine message (written in Chinese) in `language`: English swaps each
// of the engine's fixed phrases for its English one and drops the phrase in
// front of the system's own reason; names and numbers stay as they are.
std::string LocalizeMessage(const std::string& message, Language language);

}  // namespace kervia
