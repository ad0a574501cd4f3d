// Machine settings and the profile-file rules: reading, the fall-back to built-in
// values, refusals, and saving one key without losing the rest of the file.

#include "engine/job_converter.h"
#include "engine/settings.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// ProfileAtoi reads like atoi but clamps to INT32_MAX. A blank between the sign and the digits, as
// in "- 5", gives 0.
TEST(ProfileAtoi, ConvertsLikeAtoi) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {{"320", 320},
                 {"abc", 0},
                 {"400mm", 400},
                 {"-5", -5},
                 {"  +12", 12},
                 {"", 0},
                 {"- 5", 0},
                 {"123456789", 123456789},
                 {"99999999999", INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(ProfileAtoi(c.text), c.value) << c.text;
}

// LoadMachineSettings cannot fail. Any key it cannot find keeps the built-in 320, 320, 320, 1016,
// and a key present with an empty or non-numeric value reads as 0. Only the first nine characters
// of a value count, so 1234567890 becomes 123456789. The byte-order mark is skipped only as the
// file's first bytes, so the one before XPulse makes the name unreadable.
TEST(LoadMachineSettings, ReadsTheProfileRules) {
    const struct {
        const char* name;
        const char* file;  // nullptr: no file
        MachineSettings expected;
    } cases[] = {
        {"no file", nullptr, {320, 320, 320, 1016}},
        {"empty file", "", {320, 320, 320, 1016}},
        {"other section only", "[OTHER]\nXPulse=5\n", {320, 320, 320, 1016}},
        {"all keys", "[SYSTEM]\nXPulse=200\nYPulse=400\nZPulse=300\nPlotResolution=1000\n", {200, 400, 300, 1000}},
        {"empty value reads 0", "[SYSTEM]\nXPulse=\n", {0, 320, 320, 1016}},
        {"text, unit, sign", "[SYSTEM]\nXPulse=abc\nYPulse=400mm\nZPulse=-5\n", {0, 400, -5, 1016}},
        {"nine characters only", "[SYSTEM]\nXPulse=1234567890\n", {123456789, 320, 320, 1016}},
        {"names in any case, blanks trimmed", "[ system ]\r\n  xpulse  =  640 \r\n", {640, 320, 320, 1016}},
        {"first of a repeated key", "[SYSTEM]\nXPulse=100\nXPulse=200\n", {100, 320, 320, 1016}},
        {"binary garbage", "\x01\x02[SYS\xffTEM]\x00\n=\n[SYSTEM\n", {320, 320, 320, 1016}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[SYSTEM]\r\nXPulse=200\r\n", {200, 320, 320, 1016}},
        {"byte-order mark only at the start", "[SYSTEM]\n\xEF\xBB\xBFXPulse=200\n", {320, 320, 320, 1016}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        // Each case gets a new folder, so when file is null no file exists at this path.
        const std::string path = dir / "Kestro.ini";
        if (c.file) WriteFile(path, c.file);
        const MachineSettings s = LoadMachineSettings(path);
        // The four fields are compared one by one, which also names the field that differs.
        EXPECT_EQ(s.xPulse, c.expected.xPulse) << c.name;
        EXPECT_EQ(s.yPulse, c.expected.yPulse) << c.name;
        EXPECT_EQ(s.zPulse, c.expected.zPulse) << c.name;
        EXPECT_EQ(s.plotResolution, c.expected.plotResolution) << c.name;
    }
}

// The settings of a run: only a missing default file gives the built-in
// values; a file the user named must be there, and no settings file may be
// larger than 1 MiB, whatever it is.
TEST(ReadMachineSettings, FallsBackOnlyForAMissingDefaultFile) {
    // Only a missing file that was not required gives the built-in values. A folder, or any file
    // over 1 MiB, is refused even when not required.
    const struct {
        const char* name;
        const char* file;  // "missing", "folder", "big", "/dev/zero", or the text
        bool required;
        bool ok;
        // "No such file" and "Is a directory" are the system's error texts for a missing path and
        // a folder; "过大" is the text of the size refusal.
        const char* mentions;  // in the message when refused
        std::int32_t xPulse;
    } cases[] = {
        {"missing default file", "missing", false, true, "", 320},
        {"missing named file", "missing", true, false, "No such file", 0},
        {"folder", "folder", false, false, "Is a directory", 0},
        {"named folder", "folder", true, false, "Is a directory", 0},
        {"over 1 MiB", "big", false, false, "过大", 0},
        {"endless device", "/dev/zero", true, false, "过大", 0},
        {"named file", "[SYSTEM]\nXPulse=250\n", true, true, "", 250},
        {"empty file", "", true, true, "", 320},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::string path = dir / "Kestro.ini";
        const std::string file = c.file;
        if (file == "folder")
            ::mkdir(path.c_str(), 0755);
        else if (file == "big")
            WriteFile(path, "[SYSTEM]\nXPulse=250\n" + std::string((1 << 20) + 1, ';'));
        else if (file == "/dev/zero")
            path = file;
        else if (file != "missing")
            WriteFile(path, file);
        // s starts from values no case expects. The "empty file" case, which expects 320, shows
        // that a read which succeeds replaces s with built-in values for whatever the file lacks.
        MachineSettings s{1, 1, 1, 26};
        std::string error;
        EXPECT_EQ(ReadMachineSettings(path, c.required, s, error), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(s.xPulse, c.xPulse) << c.name;
        } else {
            // A refusal message always names the path as well as the cause.
            EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(CheckMachineSettings, RefusesWhatWouldDivideByZero) {
    // An empty optional means the settings are accepted. 1, 1, 1, 26 are accepted, so 26 is the
    // lowest resolution allowed, with the refused 25 right below it.
    EXPECT_FALSE(CheckMachineSettings({320, 320, 320, 1016}));
    EXPECT_FALSE(CheckMachineSettings({1, 1, 1, 26}));
    const struct {
        MachineSettings s;
        const char* mentions;
    } refused[] = {{{0, 320, 320, 1016}, "XPulse=0"},
                   {{320, -3, 320, 1016}, "YPulse=-3"},
                   {{320, 320, 0, 1016}, "ZPulse=0"},
                   {{320, 320, 320, 25}, "PlotResolution=25"}};
    for (const auto& r : refused) {
        const auto message = CheckMachineSettings(r.s);
        ASSERT_TRUE(message);
        EXPECT_NE(message->find(r.mentions), std::string::npos) << *message;
    }
}

TEST(SaveMachineSettings, KeepsEverythingElseInTheFile) {
    ScratchDir dir;
    const std::string path = dir / "Kestro.ini";
    // The comment, the other section with its own XPulse, and the unknown Extra key must all
    // survive byte for byte.
    WriteFile(path, "; machine of hall 2\n[OTHER]\nXPulse=7\n\n[SYSTEM]\nXPulse=320\nYPulse=320\nExtra=1\n");
    std::string error;
    ASSERT_TRUE(SaveMachineSettings(path, {640, 320, 300, 2032}, error)) << error;
    // XPulse and YPulse are rewritten in place. ZPulse and PlotResolution, which were missing, are
    // added after the section's existing lines, and the other section's XPulse=7 stays as it was.
    EXPECT_EQ(ReadFile(path),
              "; machine of hall 2\n[OTHER]\nXPulse=7\n\n[SYSTEM]\nXPulse=640\nYPulse=320\nExtra=1\nZPulse=300\n"
              "PlotResolution=2032\n");
    // Reading the file back checks that what was written parses to the values that were saved.
    const MachineSettings back = LoadMachineSettings(path);
    EXPECT_EQ(back.xPulse, 640);
    EXPECT_EQ(back.zPulse, 300);
    EXPECT_EQ(back.plotResolution, 2032);
}

TEST(SaveMachineSettings, KeepsTheByteOrderMark) {
    ScratchDir dir;
    const std::string path = dir / "Kestro.ini";
    WriteFile(path, "\xEF\xBB\xBF[SYSTEM]\r\nXPulse=200\r\n");
    std::string error;
    ASSERT_TRUE(SaveMachineSettings(path, {640, 320, 320, 1016}, error)) << error;
    EXPECT_EQ(ReadFile(path),
              "\xEF\xBB\xBF[SYSTEM]\r\nXPulse=640\r\nYPulse=320\r\nZPulse=320\r\nPlotResolution=1016\r\n");
}

TEST(SaveMachineSettings, CreatesTheFileAndSection) {
    ScratchDir dir;
    const std::string path = dir / "Kestro.ini";
    std::string error;
    ASSERT_TRUE(SaveMachineSettings(path, {320, 320, 320, 1016}, error));
    // With no file, the section is written with LF line ends.
    EXPECT_EQ(ReadFile(path), "[SYSTEM]\nXPulse=320\nYPulse=320\nZPulse=320\nPlotResolution=1016\n");
    WriteFile(path, "[OTHER]\r\nA=1");  // CR LF file without a final line end
    ASSERT_TRUE(SaveMachineSettings(path, {1, 2, 3, 400}, error));
    // A final line end is added before the new section, and everything added follows the CR LF
    // found in the file.
    EXPECT_EQ(ReadFile(path),
              "[OTHER]\r\nA=1\r\n[SYSTEM]\r\nXPulse=1\r\nYPulse=2\r\nZPulse=3\r\nPlotResolution=400\r\n");
}

TEST(SaveMachineSettings, RefusesAReadOnlyFileAndFollowsLinks) {
    ScratchDir dir;
    const std::string path = dir / "Kestro.ini";
    WriteFile(path, "[SYSTEM]\nXPulse=100\n");
    ::chmod(path.c_str(), 0444);
    std::string error;
    EXPECT_FALSE(SaveMachineSettings(path, {320, 320, 320, 1016}, error));
    EXPECT_FALSE(error.empty());
    // A refused save leaves the file exactly as it was.
    EXPECT_EQ(ReadFile(path), "[SYSTEM]\nXPulse=100\n");
    ::chmod(path.c_str(), 0644);
    // Saved through a link: the linked file changes, the link stays.
    ASSERT_EQ(::symlink(path.c_str(), (dir / "link.ini").c_str()), 0);
    ASSERT_TRUE(SaveMachineSettings(dir / "link.ini", {640, 320, 320, 1016}, error)) << error;
    struct stat st {};
    // lstat looks at the link itself, so this checks the link was not replaced by a regular file.
    ASSERT_EQ(::lstat((dir / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(LoadMachineSettings(path).xPulse, 640);
}

TEST(SaveMachineSettings, ReportsAFolderItCannotWrite) {
    // Root ignores permission bits, so a read-only folder would not stop the save.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    ScratchDir dir;
    const std::string path = dir / "Kestro.ini";
    WriteFile(path, "[SYSTEM]\nXPulse=100\n");
    ::chmod(dir.path().c_str(), 0555);
    std::string error;
    EXPECT_FALSE(SaveMachineSettings(path, {320, 320, 320, 1016}, error));
    EXPECT_FALSE(error.empty());
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFile(path), "[SYSTEM]\nXPulse=100\n");
}

}  // namespace
}  // namespace kervia

namespace kervia {
namespace {

// Each case builds a converter over a scratch folder and queries it after Reset. Units per mm come
// from PlotResolution: 1016 gives 40, 1000 gives 39 and 2032 gives 80. HalfMmPulses is half the
// largest pulses-per-mm, and MmToPulsesMax(1.0) is that largest value: with 200, 400 and 300 both
// follow from 400, giving 200 and 400.
TEST(MachineUnits, DerivedValuesAndRounding) {
    const struct {
        const char* settings;
        std::int32_t unitsPerMm, halfMm, maxFor1mm;
    } cases[] = {
        {"", 40, 160, 320},
        {"[SYSTEM]\nPlotResolution=1000\n", 39, 160, 320},
        {"[SYSTEM]\nPlotResolution=2032\n", 80, 160, 320},
        {"[SYSTEM]\nXPulse=200\nYPulse=400\nZPulse=300\n", 40, 200, 400},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        if (*c.settings) WriteFile(dir / "Kestro.ini", c.settings);
        test::RecordingObserver observer;
        CJobConverter conv({"t", InputKind::Hpgl, dir.path(), dir / "Kestro.ini"}, observer);
        conv.Reset();
        EXPECT_EQ(conv.PlotUnitsPerMm(), c.unitsPerMm) << c.settings;
        EXPECT_EQ(conv.HalfMmPulses(), c.halfMm) << c.settings;
        EXPECT_EQ(conv.MmToPulsesMax(1.0), c.maxFor1mm) << c.settings;
    }
    // Half a pulse rounds away from zero.
    ScratchDir dir;
    test::RecordingObserver observer;
    CJobConverter conv({"t", InputKind::Hpgl, dir.path(), dir / "Kestro.ini"}, observer);
    conv.Reset();
    // With no settings file, X has 320 pulses per mm, so 0.0015625 mm is 0.5 pulse and rounds up
    // to 1, while 0.0015 mm is 0.48 and gives 0.
    EXPECT_EQ(conv.MmToPulsesX(0.0015625), 1);
    EXPECT_EQ(conv.MmToPulsesX(-0.0015625), -1);
    EXPECT_EQ(conv.MmToPulsesX(0.0015), 0);
    EXPECT_EQ(conv.MmToPulsesY(0.0), 0);
}

}  // namespace
}  // namespace kervia
