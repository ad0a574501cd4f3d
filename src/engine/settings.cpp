// Machine parameters and the profile file (see settings.h): reading a bounded file,
// the classic profile rules, and saving the parameters without touching the rest of
// the file (written anew and renamed into place).

#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

#include "data_dir.h"
#include "numbers.h"

namespace kervia {
namespace profile {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of the file, as positions into the text.
struct Line {
    std::size_t begin, end, next;  // [begin, end) without the line end; next line starts at next
};

// A file saved "with signature" begins with the UTF-8 byte-order mark; the
// first line starts after it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

template <class Visit>
void ForEachLine(const std::string& text, Visit&& visit) {
    std::size_t pos =
        std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        const std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
        if (!visit(Line{pos, end, next})) return;
        pos = next;
    }
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// For a "key=value" line: the key and the value, trimmed.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

}  // namespace

bool ReadFileText(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // At most one byte more than the limit is read: that tells a file that is
    // too large, whatever it is (a device such as /dev/zero never ends).
    text.clear();
    char buf[65536];
    int e = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno == EAGAIN ? EINVAL : errno;  // a pipe or socket: not a settings file
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxFileSize) {
            e = EFBIG;
            break;
        }
    }
    ::close(fd);
    if (e != 0) {
        text.clear();
        errno = e;
        return false;
    }
    return true;
}

std::string ReadString(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& defaultText, std::size_t bufferSize) {
    std::string text;
    if (!ReadFileText(path, text)) text.clear();
    return ReadStringFromText(text, section, key, defaultText, bufferSize);
}

std::string ReadStringFromText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& defaultText, std::size_t bufferSize) {
    std::string result = defaultText;
    bool inSection = false;
    ForEachLine(text, [&](const Line& l) {
        const std::string_view line(text.data() + l.begin, l.end - l.begin);
        if (auto name = SectionName(line)) {
            inSection = EqualNoCase(*name, section);
            return true;
        }
        std::string_view k, v;
        if (inSection && KeyValue(line, k, v) && EqualNoCase(k, key)) {
            // A value in matching quotes is given without them.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            result.assign(v);
            return false;
        }
        return true;
    });
    if (bufferSize > 0 && result.size() > bufferSize - 1) result.resize(bufferSize - 1);
    return result;
}

std::string SetValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& value) {
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    bool inSection = false;
    bool sectionFound = false;
    std::size_t insertAt = std::string::npos;  // after the section's last non-blank line
    std::size_t replaceBegin = std::string::npos, replaceEnd = 0;
    ForEachLine(text, [&](const Line& l) {
        const std::string_view line(text.data() + l.begin, l.end - l.begin);
        if (auto name = SectionName(line)) {
            if (inSection) return false;  // the section ended without the key
            inSection = EqualNoCase(*name, section);
            if (inSection) {
                sectionFound = true;
                insertAt = l.next;
            }
            return true;
        }
        if (!inSection) return true;
        std::string_view k, v;
        if (KeyValue(line, k, v) && EqualNoCase(k, key)) {
            replaceBegin = l.begin;
            replaceEnd = l.end;
            if (replaceEnd > replaceBegin && text[replaceEnd - 1] == '\r') --replaceEnd;
            return false;
        }
        if (!Trim(line).empty()) insertAt = l.next;
        return true;
    });
    const std::string entry = key + "=" + value;
    std::string out = text;
    if (replaceBegin != std::string::npos) {
        out.replace(replaceBegin, replaceEnd - replaceBegin, entry);
    } else if (sectionFound) {
        std::string add = entry + eol;
        if (insertAt > 0 && insertAt == out.size() && out.back() != '\n') add = eol + add;
        out.insert(insertAt, add);
    } else {
        if (!out.empty() && out.back() != '\n') out += eol;
        out += "[" + section + "]" + eol + entry + eol;
    }
    return out;
}

bool WriteFileAtomic(const std::string& path, const std::string& text, std::string& error) {
    std::string tmpl = path + ".XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok) {
        // Keep the permissions of the file being replaced, else the usual 0644.
        struct stat st {};
        (void)::chmod(tmpl.c_str(), ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
        if (::rename(tmpl.c_str(), path.c_str()) != 0) {
            ok = false;
            savedErrno = errno;
        }
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        error = std::strerror(savedErrno);
    }
    return ok;
}

}  // namespace profile

std::int32_t ProfileAtoi(const std::string& text) {
    const std::int64_t v = Atol(text.data(), text.data() + text.size());
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

MachineSettings MachineSettingsFromText(const std::string& text) {
    // The values in the order the keys are listed.
    auto read = [&](const char* key, std::int32_t def) {
        return ProfileAtoi(profile::ReadStringFromText(text, kSettingsSection, key, std::to_string(def), 10));
    };
    MachineSettings s;
    s.xPulse = read(kKeyXPulse, kDefaultPulsesPerMm);
    s.yPulse = read(kKeyYPulse, kDefaultPulsesPerMm);
    s.zPulse = read(kKeyZPulse, kDefaultPulsesPerMm);
    s.plotResolution = read(kKeyPlotResolution, kDefaultPlotResolution);
    return s;
}

MachineSettings LoadMachineSettings(const std::string& path) {
    std::string text;
    if (!profile::ReadFileText(path, text)) text.clear();
    return MachineSettingsFromText(text);
}

bool ReadMachineSettings(const std::string& path, bool required, MachineSettings& settings, std::string& error) {
    std::string text;
    if (!profile::ReadFileText(path, text)) {
        const int e = errno;
        if (e == ENOENT && !required) {
            settings = MachineSettings{};
            return true;
        }
        error = e == EFBIG ? "系统参数文件过大 (超过 1 MiB): " + path
                           : "失败读取系统参数文件: " + path + ". (" + std::strerror(e) + ")";
        return false;
    }
    settings = MachineSettingsFromText(text);
    return true;
}

std::optional<std::string> CheckMachineSettings(const MachineSettings& s) {
    const struct {
        const char* key;
        std::int32_t value;
        std::int32_t minimum;
    } checks[] = {
        {kKeyXPulse, s.xPulse, 1},
        {kKeyYPulse, s.yPulse, 1},
        {kKeyZPulse, s.zPulse, 1},
        {kKeyPlotResolution, s.plotResolution, 26},
    };
    for (const auto& c : checks) {
        if (c.value < c.minimum)
            return "系统参数无效: " + std::string(c.key) + "=" + std::to_string(c.value) + " (至少为 " +
                   std::to_string(c.minimum) + ")";
    }
    return std::nullopt;
}

bool SaveMachineSettings(const std::string& pathGiven, const MachineSettings& s, std::string& error) {
    // A link is followed: the file it names is the one replaced.
    std::string path = pathGiven;
    if (char* real = ::realpath(pathGiven.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // The atomic replace would go past a read-only file: refuse it as a
    // plain write would (for root too, when no one may write it).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
        error = std::strerror(EACCES);
        return false;
    }
    std::string text;
    if (!profile::ReadFileText(path, text)) {
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        text.clear();
        // The first save into the user's configuration folder makes that
        // folder (~/.config/kervia); any other missing folder stays an error.
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && path.substr(0, slash) == UserConfigDir() && !MakeDirs(UserConfigDir())) {
            error = std::strerror(errno);
            return false;
        }
    }
    const std::pair<const char*, std::int32_t> values[] = {
        {kKeyXPulse, s.xPulse}, {kKeyYPulse, s.yPulse}, {kKeyZPulse, s.zPulse}, {kKeyPlotResolution, s.plotResolution}};
    for (const auto& [key, value] : values)
        text = profile::SetValue(text, kSettingsSection, key, std::to_string(value));
    return profile::WriteFileAtomic(path, text, error);
}

}  // namespace kervia
