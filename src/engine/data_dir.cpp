// Where job files and the machine settings go (see data_dir.h): the program's own
// folder, the portable-copy marker and the user's data folder.

#include "data_dir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kervia {
namespace {

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

bool IsWritableDir(const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// A base folder of the XDG rules: the variable when it holds an absolute
// path, else the default below the home folder.
std::string UserDir(const char* variable, const char* belowHome) {
    if (const char* dir = std::getenv(variable); dir && dir[0] == '/') return dir;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + belowHome;
}

}  // namespace

std::string ProgramDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return Absolute(".");
    std::string exe(buf, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

bool IsPortableProgramDir(const std::string& programDir) {
    const std::string marker = (programDir == "/" ? "" : programDir) + "/" + kPortableMarker;
    struct stat st {};
    return ::stat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DefaultDataDir(const std::string& programDir) {
    if (const char* env = std::getenv("KERVIA_DATA_DIR"); env && *env) return Absolute(env);
    if (IsPortableProgramDir(programDir)) {
        const std::string beside = (programDir == "/" ? "" : programDir) + "/data";
        struct stat st {};
        const bool exists = ::stat(beside.c_str(), &st) == 0;
        if (exists ? IsWritableDir(beside) : IsWritableDir(programDir)) return beside;
    }
    return UserDir("XDG_DATA_HOME", "/.local/share") + "/kervia/data";
}

std::string DefaultSettingsPath() {
    const std::string here = Absolute("Kestro.ini");
    struct stat st {};
    if (::stat(here.c_str(), &st) == 0) return here;
    return UserConfigDir() + "/Kestro.ini";
}

std::string UserConfigDir() { return UserDir("XDG_CONFIG_HOME", "/.config") + "/kervia"; }

std::string PrivateFileTemplate(const std::string& dir, const std::string& title, const char* ext) {
    // A name has at most 255 bytes; the dot in front and ".XXXXXX" take 8
    // more than "<title>.<ext>", so the title keeps at most 200 of its bytes,
    // never splitting a UTF-8 character.
    constexpr std::size_t kTitleBytes = 200;
    std::size_t n = title.size();
    if (n > kTitleBytes) {
        n = kTitleBytes;
        while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
    }
    return dir + "/." + title.substr(0, n) + "." + ext + ".XXXXXX";
}

bool MakeDirs(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
    return true;
}

}  // namespace kervia
