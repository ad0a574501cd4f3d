// Where job files and the machine settings go: a build tree or portable copy
// keeps its jobs beside the program, an installed program never does; the
// settings file is the working directory's Kestro.ini when there, else the
// user's configuration folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/data_dir.h"
#include "engine/settings.h"
#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::Exists;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Sets environment variables for one test and restores them afterwards.
class Environment {
public:
    void Set(const char* name, const char* value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

struct DataDirCase {
    const char* name;
    bool portable;         // the program's folder holds the marker
    bool writable;         // the program's folder can be written
    const char* dataEnv;   // KERVIA_DATA_DIR, relative to the scratch folder
    const char* xdgData;   // XDG_DATA_HOME, relative to the scratch folder ("" unset)
    const char* expected;  // relative to the scratch folder
};

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, FollowsTheProgramsKindAndTheEnvironment) {
    const DataDirCase& c = GetParam();
    if (!c.writable && ::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    ScratchDir dir;
    const std::string program = dir / "prefix/bin";
    ASSERT_EQ(std::system(("mkdir -p '" + program + "' '" + dir.path() + "/home'").c_str()), 0);
    if (c.portable) WriteFile(program + "/" + kPortableMarker, "");
    if (!c.writable) ::chmod(program.c_str(), 0555);
    Environment env;
    env.Set("HOME", (dir / "home").c_str());
    env.Set("KERVIA_DATA_DIR", *c.dataEnv ? (dir / c.dataEnv).c_str() : nullptr);
    env.Set("XDG_DATA_HOME", *c.xdgData ? (dir / c.xdgData).c_str() : nullptr);

    EXPECT_EQ(DefaultDataDir(program), dir / c.expected);
    EXPECT_EQ(IsPortableProgramDir(program), c.portable);
    EXPECT_FALSE(Exists(program + "/data")) << "only the conversion makes the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DataDir,
    ::testing::Values(
        DataDirCase{"BuildTreeBesideTheProgram", true, true, "", "", "prefix/bin/data"},
        DataDirCase{"BuildTreeIgnoresXdg", true, true, "", "xdg", "prefix/bin/data"},
        DataDirCase{"PortableCopyUnwritableGoesToTheUser", true, false, "", "", "home/.local/share/kervia/data"},
        // Installed: never beside the program, even where it could write (root).
        DataDirCase{"InstalledWritableStillTheUsers", false, true, "", "", "home/.local/share/kervia/data"},
        DataDirCase{"InstalledUnwritable", false, false, "", "", "home/.local/share/kervia/data"},
        DataDirCase{"InstalledWithXdgDataHome", false, true, "", "xdg", "xdg/kervia/data"},
        DataDirCase{"VariableOverridesBuildTree", true, true, "jobs", "", "jobs"},
        DataDirCase{"VariableOverridesInstalled", false, true, "jobs", "xdg", "jobs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataDir, RelativeXdgDataHomeIsIgnored) {
    ScratchDir dir;
    Environment env;
    env.Set("HOME", dir.path().c_str());
    env.Set("KERVIA_DATA_DIR", nullptr);
    env.Set("XDG_DATA_HOME", "relative/share");
    EXPECT_EQ(DefaultDataDir(dir / "bin"), dir / ".local/share/kervia/data");
}

// Runs `body` with the working directory set to `cwd`.
template <class Body>
void InDirectory(const std::string& cwd, Body body) {
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    body();
    ASSERT_EQ(::chdir(old), 0);
}

TEST(SettingsPath, WorkingDirectoryFileWinsElseTheUsersConfigFolder) {
    ScratchDir dir;
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/work' '" + dir.path() + "/home'").c_str()), 0);
    Environment env;
    env.Set("HOME", (dir / "home").c_str());
    env.Set("XDG_CONFIG_HOME", nullptr);
    InDirectory(dir / "work", [&] {
        EXPECT_EQ(DefaultSettingsPath(), dir / "home/.config/kervia/Kestro.ini");
        env.Set("XDG_CONFIG_HOME", (dir / "cfg").c_str());
        EXPECT_EQ(DefaultSettingsPath(), dir / "cfg/kervia/Kestro.ini");
        env.Set("XDG_CONFIG_HOME", "not/absolute");
        EXPECT_EQ(DefaultSettingsPath(), dir / "home/.config/kervia/Kestro.ini");
        // An existing installation keeps its file in the working directory.
        WriteFile(dir / "work/Kestro.ini", "[SYSTEM]\nXPulse=400\n");
        EXPECT_EQ(DefaultSettingsPath(), dir / "work/Kestro.ini");
    });
}

TEST(SettingsPath, FirstSaveCreatesTheConfigFolder) {
    ScratchDir dir;
    Environment env;
    env.Set("HOME", (dir / "home").c_str());
    env.Set("XDG_CONFIG_HOME", nullptr);
    const std::string path = dir / "home/.config/kervia/Kestro.ini";
    MachineSettings s;
    s.xPulse = 400;
    std::string error;
    ASSERT_TRUE(SaveMachineSettings(path, s, error)) << error;
    EXPECT_EQ(LoadMachineSettings(path).xPulse, 400);
    EXPECT_NE(ReadFile(path).find("XPulse=400"), std::string::npos);
    // Any other missing folder is not made.
    EXPECT_FALSE(SaveMachineSettings(dir / "elsewhere/Kestro.ini", s, error));
    EXPECT_FALSE(Exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace kervia
