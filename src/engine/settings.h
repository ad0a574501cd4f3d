// Machine parameters and the profile file (ini) that keeps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kervia {

// Profile-file access with the classic rules: section and key names compare
// case-insensitively, blanks around names and values are trimmed, a missing
// file, section or key gives the default text.
namespace profile {

// Reads the value text of [section] key. Of a longer value only the first
// bufferSize - 1 characters are returned (bufferSize 10: nine characters).
std::string ReadString(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& defaultText, std::size_t bufferSize);

// Reads the value text of [section] key from the text of a profile file.
std::string ReadStringFromText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& defaultText, std::size_t bufferSize);

// A settings file is a few lines; a larger one is refused, whatever it is.
inline constexpr std::size_t kMaxFileSize = 1 << 20;

// Reads the whole file text; false (errno set) when it cannot be read, is a
// folder, or holds more than kMaxFileSize bytes (EFBIG).
bool ReadFileText(const std::string& path, std::string& text);

// Returns `text` with [section] key set to value: the value is replaced in
// place, or the key appended to the section, or the section appended to the
// end. Everything else (other sections, keys, comments) is kept as it was.
std::string SetValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& value);

// Writes `text` to `path` atomically: a temporary file beside it, flushed to
// disk, then renamed over it. On failure the old file is whole and `error`
// says why.
bool WriteFileAtomic(const std::string& path, const std::string& text, std::string& error);

}  // namespace profile

// atoi-like: leading white space, one optional sign, decimal digits up to the
// first non-digit; no number gives 0. Saturates instead of overflowing.
std::int32_t ProfileAtoi(const std::string& text);

// The machine's parameters when the settings file does not give them.
inline constexpr std::int32_t kDefaultPulsesPerMm = 320;
inline constexpr std::int32_t kDefaultPlotResolution = 1016;

struct MachineSettings {
    std::int32_t xPulse = kDefaultPulsesPerMm;  // pulses per mm of X travel
    std::int32_t yPulse = kDefaultPulsesPerMm;
    std::int32_t zPulse = kDefaultPulsesPerMm;
    std::int32_t plotResolution = kDefaultPlotResolution;  // HPGL dots per inch
};

inline constexpr const char* kSettingsSection = "SYSTEM";
inline constexpr const char* kKeyXPulse = "XPulse";
inline constexpr const char* kKeyYPulse = "YPulse";
inline constexpr const char* kKeyZPulse = "ZPulse";
inline constexpr const char* kKeyPlotResolution = "PlotResolution";

// Reads the four values in the order XPulse, YPulse, ZPulse, PlotResolution
// (defaults 320, 320, 320, 1016). Never fails: what cannot be read is a default.
MachineSettings LoadMachineSettings(const std::string& path);

// The four values from the text of a settings file, as LoadMachineSettings.
MachineSettings MachineSettingsFromText(const std::string& text);

// The settings of one conversion run, read once. A missing file gives the
// built-in values unless `required` (a file the user named): then, as for a
// folder, an unreadable file or one over 1 MiB, the result is false and
// `error` names the file and says why.
bool ReadMachineSettings(const std::string& path, bool required, MachineSettings& settings, std::string& error);

// The settings the engine refuses: pulses per mm below 1, a plot resolution
// below 26 (no whole HPGL unit per mm). Returns the message naming the key and
// its value, or nothing when the settings are usable.
std::optional<std::string> CheckMachineSettings(const MachineSettings& s);

// Writes all four values with "%d", keeping the rest of the file; atomic.
bool SaveMachineSettings(const std::string& path, const MachineSettings& s, std::string& error);

}  // namespace kervia
