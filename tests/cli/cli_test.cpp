// kervia-convert as a user runs it: a real process, real files.
#include <algorithm>
#include <functional>
#include <iterator>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::Exists;
using test::ListDir;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Exit status and captured output of one finished run; status is -1 until Wait fills it in.
struct ProcessResult {
    int status = -1;
    std::string out, err;
};

// Starts kervia-convert in `cwd` with `args`; stdout and stderr go to files.
// `fileSizeLimit` > 0 caps the size of any file it writes (a full disk).
// `input`, when given, is written to its standard input through a pipe,
// which is then closed, or left open for more when `inputFd` takes it.
pid_t Start(const ScratchDir& cwd, const std::vector<std::string>& args, long fileSizeLimit = 0,
            const std::string* input = nullptr, int* inputFd = nullptr) {
    // The two capture files sit in the working folder under dot names, so Wait can find them again
    // from `cwd` alone.
    const std::string out = cwd / ".stdout", err = cwd / ".stderr";
    int fds[2] = {-1, -1};
    // A pipe is made only when there is input to feed; if pipe() fails, -1 is returned before any
    // child is forked.
    if (input && ::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    // Child side: all set-up happens here, after fork and before execv, so none of it touches the
    // test process.
    if (pid == 0) {
        if (input) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        // A failed chdir ends the child with 127, the same status as a failed execv, so Wait
        // reports both as 127.
        if (::chdir(cwd.path().c_str()) != 0) ::_exit(127);
        // Without Kestro.ini in the working directory the settings come from
        // the user's configuration folder: the scratch folder's own, never
        // the tester's.
        ::setenv("XDG_CONFIG_HOME", (cwd / ".config").c_str(), 1);
        // The messages in Chinese, as the tests read them, whatever the tester's locale.
        ::setenv("LC_ALL", "C", 1);
        // RLIMIT_FSIZE caps every file the child writes. SIGXFSZ is ignored so that a write past
        // the cap fails with an error the program can report, instead of the signal ending the
        // process.
        if (fileSizeLimit > 0) {
            struct rlimit lim {
                static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        // stdout and stderr are reopened onto the capture files last, so that everything the
        // converter prints lands in them.
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        // execv takes non-const char pointers; the strings in `args` stay alive until execv
        // replaces the child's image.
        std::vector<char*> argv{const_cast<char*>(KERVIA_CONVERT)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KERVIA_CONVERT, argv.data());
        ::_exit(127);
    }
    // Parent side: the read end is closed here, so the child holds the only reader.
    if (input) {
        ::close(fds[0]);
        // write() may take only part of the buffer, so the loop carries on from `done` until all
        // is sent or a write fails.
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t n = ::write(fds[1], input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Keeping the write end open means the child never sees end of input. The caller must
        // close `*inputFd` once it has waited for the child.
        if (inputFd)
            *inputFd = fds[1];
        else
            ::close(fds[1]);
    }
    return pid;
}

// Blocks until the child ends, then reads and deletes the capture files. Deleting them keeps the
// scratch folder's listing as it was before the run, which some tests compare.
ProcessResult Wait(const ScratchDir& cwd, pid_t pid) {
    const std::string out = cwd / ".stdout", err = cwd / ".stderr";
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ProcessResult r;
    // A child ended by a signal is reported the way a shell reports it: SIGKILL (9) gives 128 + 9
    // = 137, and SIGTERM gives 143.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return r;
}

// Start without piped input, then Wait.
ProcessResult Convert(const ScratchDir& cwd, const std::vector<std::string>& args, long fileSizeLimit = 0) {
    return Wait(cwd, Start(cwd, args, fileSizeLimit));
}

// A small drawing, and the exact job it gives under default settings; several tests compare
// against it byte for byte.
const char* kDrawing = "IN;SP1;PU0,0;PD400,0;PU;SP0;";
const char* kJob = "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;C3Z1600M0;G0C1X-3200M0;E;";

TEST(Cli, SettingsFromTheWorkingDirectoryElseTheUsersConfigFolder) {
    ScratchDir dir;
    WriteFile(dir / "a.plt", kDrawing);
    // Creates the kervia folder under the scratch `.config`, which Start names as XDG_CONFIG_HOME.
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/.config/kervia'").c_str()), 0);
    WriteFile(dir / ".config/kervia/Kestro.ini", "[SYSTEM]\nXPulse=100\n");
    ProcessResult r = Convert(dir, {"-q", "-o", "out", "a.plt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With XPulse=100, the drawing's PD400,0 is expected as C1X1000M0. The next run expects 2000
    // at XPulse=200, which shows the working folder's file was the one read.
    EXPECT_NE(ReadFile(dir / "out/a.kvj").find("C1X1000M0;"), std::string::npos) << ReadFile(dir / "out/a.kvj");
    // A Kestro.ini in the working directory wins.
    WriteFile(dir / "Kestro.ini", "[SYSTEM]\nXPulse=200\n");
    r = Convert(dir, {"-q", "-o", "out", "a.plt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir / "out/a.kvj").find("C1X2000M0;"), std::string::npos) << ReadFile(dir / "out/a.kvj");
}

TEST(Cli, MessagesFollowTheLanguageChoice) {
    ScratchDir dir;
    const ProcessResult zh = Convert(dir, {"-q", "-o", "out", "missing.plt"});
    EXPECT_EQ(zh.status, 1);
    EXPECT_NE(zh.err.find("kervia-convert: missing.plt: 失败打开: "), std::string::npos) << zh.err;
    const ProcessResult en = Convert(dir, {"-q", "--lang", "en", "-o", "out", "missing.plt"});
    EXPECT_EQ(en.status, 1);
    EXPECT_NE(en.err.find("kervia-convert: missing.plt: failed to open: "), std::string::npos) << en.err;
    // Every byte is below 0x80, so the English error text is plain ASCII.
    EXPECT_TRUE(std::all_of(en.err.begin(), en.err.end(), [](char c) { return (c & 0x80) == 0; })) << en.err;
    // An unknown language is a usage error, status 2, not a conversion failure.
    EXPECT_EQ(Convert(dir, {"--lang", "fr", "missing.plt"}).status, 2);
}

// The build tree is a portable copy: its programs keep their jobs beside
// themselves. (What an installed program does is checked on the package.)
TEST(Cli, BuildTreeIsMarkedPortable) {
    const std::string program = KERVIA_CONVERT;
    // The marker file must sit in the same folder as the program, which is found by cutting the
    // path at its last slash.
    EXPECT_TRUE(Exists(program.substr(0, program.rfind('/')) + "/kervia-portable"));
}

TEST(Cli, ConvertsIntoTheOutputFolder) {
    ScratchDir dir;
    // The upper-case extension is still recognised, and the job keeps the input's own title and
    // case.
    WriteFile(dir / "Drawing.PLT", kDrawing);
    const ProcessResult r = Convert(dir, {"-q", "-o", "out", "Drawing.PLT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/Drawing.kvj"), kJob);
    // Without --keep-temp, only the job is left in the output folder.
    EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"Drawing.kvj"});
    EXPECT_EQ(r.err, "");
    // Without --quiet the job path is printed, absolute.
    const ProcessResult loud = Convert(dir, {"--output-dir=out", "--keep-temp", "Drawing.PLT"});
    // The printed path is the scratch folder joined with the job's relative path, ending in one
    // newline.
    EXPECT_EQ(loud.out, dir / "out/Drawing.kvj\n");
    EXPECT_TRUE(Exists(dir / "out/Drawing.tmp"));
}

TEST(Cli, UsesTheSettingsFile) {
    ScratchDir dir;
    WriteFile(dir / "a.plt", "PD400,0;");
    WriteFile(dir / "Kestro.ini", "[SYSTEM]\nXPulse=100\n");
    WriteFile(dir / "other.ini", "[SYSTEM]\nXPulse=10\n");
    EXPECT_EQ(Convert(dir, {"-q", "-o", "out", "a.plt"}).status, 0);
    EXPECT_NE(ReadFile(dir / "out/a.kvj").find("C1X1000M0;"), std::string::npos);
    // -s names a settings file that takes the place of the working folder's Kestro.ini: XPulse=10
    // gives C1X100M0.
    EXPECT_EQ(Convert(dir, {"-q", "-o", "out", "-s", "other.ini", "a.plt"}).status, 0);
    EXPECT_NE(ReadFile(dir / "out/a.kvj").find("C1X100M0;"), std::string::npos);
}

TEST(Cli, KindByExtensionOrOption) {
    ScratchDir dir;
    WriteFile(dir / "p.nc", "G1 X10\n");
    WriteFile(dir / "p2.cnc", "G1 X10\n");
    WriteFile(dir / "p.txt", "G1 X10\n");
    // p.txt has no known extension and fails, so the batch status is 1, but p.nc and p2.cnc still
    // convert.
    const ProcessResult r = Convert(dir, {"-q", "-o", "out", "p.nc", "p2.cnc", "p.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir / "out/p.kvj"), "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;E;");
    EXPECT_TRUE(Exists(dir / "out/p2.kvj"));
    EXPECT_NE(r.err.find("kervia-convert: p.txt: "), std::string::npos) << r.err;
    // -k forces the kind, so p.txt converts as G-code to the title p, overwriting p.kvj.
    EXPECT_EQ(Convert(dir, {"-q", "-o", "out", "-k", "nc", "p.txt"}).status, 0);
    EXPECT_TRUE(Exists(dir / "out/p.kvj"));
    // The standard reading's file types: by extension with --dialect standard only.
    WriteFile(dir / "q.ngc", "g1 x10\n");
    WriteFile(dir / "r.HPGL", "IN;PU0,0;PD400,0;");
    // Without -d standard, .ngc is not recognised: status 1 and no job.
    EXPECT_EQ(Convert(dir, {"-q", "-o", "out", "q.ngc"}).status, 1);
    EXPECT_FALSE(Exists(dir / "out/q.kvj"));
    const ProcessResult standard = Convert(dir, {"-q", "-o", "out", "-d", "standard", "q.ngc", "r.HPGL"});
    EXPECT_EQ(standard.status, 0) << standard.err;
    // Lower-case g1 x10 read by the standard dialect gives the same job as the G1 X10 of p.nc.
    EXPECT_EQ(ReadFile(dir / "out/q.kvj"), "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;E;");
    EXPECT_TRUE(Exists(dir / "out/r.kvj"));
}

TEST(Cli, UsageErrors) {
    ScratchDir dir;
    // Every one of these argument lists is a usage error: no input, an unknown option, an option
    // missing its value, a value that does not fit the option, or a bad --depth number.
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"--bogus", "a.plt"},
                                                                  {"-o"},
                                                                  {"-k", "dxf", "a.plt"},
                                                                  {"-s"},
                                                                  {"-d", "dxf", "a.plt"},
                                                                  {"--dialect"},
                                                                  {"--depth", "-1", "a.plt"},
                                                                  {"--depth=1mm", "a.plt"},
                                                                  {"--depth", "nan", "a.plt"},
                                                                  {"--report"}}) {
        const ProcessResult r = Convert(dir, args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("kervia-convert: "), std::string::npos);
    }
    EXPECT_EQ(Convert(dir, {"--help"}).status, 0);
    const ProcessResult v = Convert(dir, {"--version"});
    EXPECT_EQ(v.status, 0);
    // rfind at position 0 returns 0 only when the output starts with the program's name and a
    // space.
    EXPECT_EQ(v.out.rfind("kervia-convert ", 0), 0u);
}

TEST(Cli, PrintsTheReportsWarningsAndWritesItAsJson) {
    ScratchDir dir;
    // Two kinds of warning come from poly.plt: a PD with six numbers, and a label statement ended
    // by the byte 0x03.
    WriteFile(dir / "poly.plt", "IN;SP1;PU0,0;PD40,0,40,40,0,40;\nLBtext\x03;");
    WriteFile(dir / "clean.plt", kDrawing);
    const ProcessResult r = Convert(dir, {"-q", "-o", "out", "--report", "r.json", "poly.plt", "clean.plt", "x.txt"});
    EXPECT_EQ(r.status, 1);  // x.txt
    EXPECT_TRUE(Exists(dir / "out/poly.kvj"));
    // Warnings of poly.plt only, each on a line of its own, then the failure.
    EXPECT_NE(r.err.find("kervia-convert: poly.plt: warning: PU/PD with more than three numbers: 1 time, at line 1"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kervia-convert: poly.plt: warning: ignored: LB x1 (line 2)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kervia-convert: poly.plt: warning: the job spans X 0.00 to 1.00 mm"), std::string::npos);
    EXPECT_EQ(r.err.find("clean.plt"), std::string::npos) << r.err;
    // The search for a newline starts at size - 2, which skips the trailing newline, so the result
    // is the start of the last line. Its first 22 characters must be exactly "kervia-convert:
    // x.txt:".
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1, 22), "kervia-convert: x.txt:");
    // One object per input, in order.
    const std::string json = ReadFile(dir / "r.json");
    const std::size_t poly = json.find("{\"input\": \"poly.plt\", \"dialect\": \"machine\", \"status\": \"completed\"");
    const std::size_t clean = json.find("{\"input\": \"clean.plt\"");
    const std::size_t txt = json.find("{\"input\": \"x.txt\", \"dialect\": \"machine\", \"status\": \"failed\"");
    // Comparing the positions found checks that the objects appear in the order the inputs were
    // given.
    EXPECT_TRUE(poly != std::string::npos && clean > poly && txt > clean && txt != std::string::npos) << json;
    EXPECT_NE(json.find("{\"kind\": \"LB\", \"count\": 1, \"warning\": true, \"first_lines\": [2]}"), std::string::npos)
        << json;
    EXPECT_EQ(json.front(), '[');
    // The report is one JSON array that ends with a newline.
    EXPECT_EQ(json.substr(json.size() - 2), "]\n");
}

TEST(Cli, StrictTurnsWarningsIntoAFailure) {
    ScratchDir dir;
    WriteFile(dir / "a.plt", kDrawing);
    ASSERT_EQ(Convert(dir, {"-q", "-o", "out", "--strict", "a.plt"}).status, 0);  // clean: converts
    EXPECT_EQ(ReadFile(dir / "out/a.kvj"), kJob);
    // SC is an ignored statement, which gives a warning; under --strict a warning fails the run.
    WriteFile(dir / "a.plt", "IN;SC0,10,0,10;PD400,0;");
    const ProcessResult r = Convert(dir, {"-q", "-o", "out", "--strict", "a.plt"});
    EXPECT_EQ(r.status, 1);
    // The failed strict run leaves the earlier job whole, with no intermediate file beside it.
    EXPECT_EQ(ReadFile(dir / "out/a.kvj"), kJob);  // the earlier job stays
    EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"a.kvj"});
    EXPECT_NE(r.err.find("kervia-convert: a.plt: warning: ignored: SC x1 (line 1)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kervia-convert: a.plt: the conversion report has warnings (strict)"), std::string::npos)
        << r.err;
    // Without --strict the same input converts, with its warnings.
    EXPECT_EQ(Convert(dir, {"-q", "-o", "out", "a.plt"}).status, 0);
    // Without --strict, the new drawing replaces the job, so it no longer equals kJob.
    EXPECT_NE(ReadFile(dir / "out/a.kvj"), kJob);
}

TEST(Cli, AFailedInputLeavesTheEarlierJobAlone) {
    ScratchDir dir;
    WriteFile(dir / "a.plt", kDrawing);
    ASSERT_EQ(Convert(dir, {"-q", "-o", "out", "a.plt"}).status, 0);
    // An input that fails while being read, with a message naming its line. b.plt after it still
    // converts.
    WriteFile(dir / "a.plt", "PD0,inf;");
    WriteFile(dir / "b.plt", kDrawing);
    const ProcessResult r = Convert(dir, {"-q", "-o", "out", "a.plt", "missing.plt", "b.plt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir / "out/a.kvj"), kJob);
    EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"a.kvj", "b.kvj"}));
    // one line per failure, naming the input
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("kervia-convert: a.plt: 第 1 行"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kervia-convert: missing.plt: 失败打开"), std::string::npos) << r.err;
}

TEST(Cli, RunsThatCannotStartWriteNothing) {
    // A file that spoils the run is put beside the input; the run fails with
    // the reason and the folder holds what it held before.
    const struct {
        const char* name;
        const char* file;
        const char* content;
        const char* reason;
    } cases[] = {
        {"settings the machine cannot work with", "Kestro.ini", "[SYSTEM]\nPlotResolution=25\n", "PlotResolution=25"},
        {"a file where the output folder should be", "out", "a file where the folder should be", "失败创建"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "in.plt", kDrawing);
        WriteFile(dir / c.file, c.content);
        // The listing is taken after the input and the spoiling file are written, so only files
        // made by the run itself can change it.
        const std::vector<std::string> before = ListDir(dir.path());
        const ProcessResult r = Convert(dir, {"-q", "-o", "out", "in.plt"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(std::string("kervia-convert: in.plt: ")), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(ListDir(dir.path()), before) << c.name;
        EXPECT_EQ(ReadFile(dir / c.file), c.content) << c.name;
    }
}

// Deterministic filler: statement i is PU when i is a multiple of 97 and PD otherwise, with
// coordinates i·7919 and i·104729 reduced mod 40000. For example, i = 0 gives PU0,0; i = 1 gives
// PD7919,24729; i = 2 gives PD15838,9458.
std::string BigDrawing(int statements) {
    std::string s = "IN;SP1;";
    for (int i = 0; i < statements; ++i)
        s += (i % 97 ? "PD" : "PU") + std::to_string((i * 7919LL) % 40000) + "," +
             std::to_string((i * 104729LL) % 40000) + ";";
    return s + "SP0;";
}

TEST(CliFaults, KilledMidwayLeavesTheEarlierJobWhole) {
    ScratchDir dir;
    WriteFile(dir / "in.plt", kDrawing);
    ASSERT_EQ(Convert(dir, {"-q", "-o", "out", "in.plt"}).status, 0);
    WriteFile(dir / "in.plt", BigDrawing(2000000));
    // SIGKILL cannot be caught, so at each delay the only thing tested is what was already on disk
    // when the process died.
    for (int delayMs : {5, 40, 120}) {
        const pid_t pid = Start(dir, {"-q", "-o", "out", "in.plt"});
        ::usleep(delayMs * 1000);
        ::kill(pid, SIGKILL);
        Wait(dir, pid);
        const std::string job = ReadFile(dir / "out/in.kvj");
        // Either the earlier job, or (had it finished) the whole new one.
        if (job != kJob) {
            // A job that is not the earlier one must be complete, ending with the E; terminator.
            EXPECT_EQ(job.substr(job.size() - 2), "E;") << delayMs;
        }
    }
}

TEST(CliFaults, InterruptCancelsAndCleansUp) {
    ScratchDir dir;
    WriteFile(dir / "in.plt", kDrawing);
    ASSERT_EQ(Convert(dir, {"-q", "-o", "out", "in.plt"}).status, 0);
    WriteFile(dir / "in.plt", BigDrawing(2000000));
    const pid_t pid = Start(dir, {"-q", "-o", "out", "in.plt"});
    ::usleep(50 * 1000);
    ::kill(pid, SIGTERM);
    const ProcessResult r = Wait(dir, pid);
    // An uncaught SIGTERM would show as 143 through Wait and fail the else branch, so both
    // accepted outcomes need the program to handle the signal.
    if (r.status == 1) {  // it was interrupted (a very fast machine may finish first)
        EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / "out/in.kvj"), kJob);
        EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"in.kvj"});
    } else {
        EXPECT_EQ(r.status, 0);
    }
}

TEST(CliFaults, FullDiskIsReportedAndLeavesNothingPartial) {
    ScratchDir dir;
    WriteFile(dir / "in.plt", kDrawing);
    ASSERT_EQ(Convert(dir, {"-q", "-o", "out", "in.plt"}).status, 0);
    WriteFile(dir / "in.plt", BigDrawing(200000));
    // A 256 KiB cap on file size makes the job write fail the way a full disk would.
    const ProcessResult r = Convert(dir, {"-q", "-o", "out", "in.plt"}, 256 * 1024);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kervia-convert: in.plt: 失败写入"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/in.kvj"), kJob);
    EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"in.kvj"});
}

TEST(CliFaults, EnormousOrGarbageSettingsFile) {
    // Garbage holds nothing usable: the defaults. A settings file over 1 MiB
    // is no settings file: the run is refused, naming it, and writes nothing.
    const struct {
        const char* name;
        std::size_t size;
        bool converts;
    } cases[] = {{"garbage under 1 MiB", 1000 * 1000, true}, {"20 MiB of garbage", 20 << 20, false}};
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "in.plt", kDrawing);
        std::string garbage(c.size, '\0');
        // The bytes come from the index multiplied by a constant and shifted, so the file's
        // content is the same on every run.
        for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
        WriteFile(dir / "Kestro.ini", garbage);
        const ProcessResult r = Convert(dir, {"-q", "-o", "out", "in.plt"});
        if (c.converts) {
            EXPECT_EQ(r.status, 0) << c.name << r.err;
            EXPECT_EQ(ReadFile(dir / "out/in.kvj"), kJob) << c.name;
        } else {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_NE(r.err.find("kervia-convert: in.plt: 系统参数文件过大 (超过 1 MiB): " + (dir / "Kestro.ini")),
                      std::string::npos)
                << r.err;
            // The oversized settings file is refused before the output folder is even created.
            EXPECT_FALSE(Exists(dir / "out")) << c.name;
        }
    }
}

// What the user and the shared folder can throw at a conversion. Each run
// ends with exactly one input's complete job (or the earlier job) or a
// failure, and the output folder holds no stray file.
TEST(CliFaults, ConversionOutcomes) {
    // A large drawing and a small one, so that their jobs differ and a mix of the two can be told
    // apart.
    const std::string drawingA = BigDrawing(20000), drawingB = "IN;SP1;PU0,0;PD4000,4000;PU;SP0;";
    // The jobs the two drawings give, converted alone.
    std::string jobA, jobB;
    {
        ScratchDir ref;
        WriteFile(ref / "a.plt", drawingA);
        WriteFile(ref / "b.plt", drawingB);
        ASSERT_EQ(Convert(ref, {"-q", "-o", "out", "a.plt", "b.plt"}).status, 0);
        jobA = ReadFile(ref / "out/a.kvj");
        jobB = ReadFile(ref / "out/b.kvj");
    }
    // With .kvj or .tmp added, the name is 244 + 4 = 248 bytes long.
    const std::string longTitle(244, 'n');
    // What one row produced, compared field by field with its entry in `expected`.
    struct Outcome {
        int status;
        std::vector<std::string> listing;  // of out/ afterwards
        // The job can also be "mixed": a non-empty file that equals neither reference job.
        std::string job;                   // out/<title>.kvj: "A", "B", "A|B" (either), "" (none)
        std::string mentions;              // in stderr
    };
    struct Row {
        const char* name;
        std::function<Outcome(const ScratchDir&)> run;
    };
    auto jobIs = [&](const ScratchDir& dir, const std::string& title) -> std::string {
        const std::string job = ReadFile(dir / ("out/" + title + ".kvj"));
        // An empty read counts as no job; any other content that matches neither reference is
        // "mixed".
        return job == jobA ? "A" : job == jobB ? "B" : job.empty() ? "" : "mixed";
    };
    const Row rows[] = {
        {"two runs of one title at once",
         [&](const ScratchDir& dir) {
             ::mkdir((dir / "ra").c_str(), 0755);
             ::mkdir((dir / "rb").c_str(), 0755);
             WriteFile(dir / "ra/part.plt", drawingA);
             WriteFile(dir / "rb/part.plt", drawingB);
             // Eight rounds of two concurrent runs that write the same title. The row stops at the
             // first round whose status or job is wrong, returning what it saw.
             for (int i = 0; i < 8; ++i) {
                 const pid_t a = Start(dir, {"-q", "-o", "out", "ra/part.plt"});
                 const pid_t b = Start(dir, {"-q", "-o", "out", "rb/part.plt"});
                 const ProcessResult ra = Wait(dir, a), rb = Wait(dir, b);
                 const std::string job = jobIs(dir, "part");
                 if (ra.status != 0 || rb.status != 0 || (job != "A" && job != "B"))
                     return Outcome{1, ListDir(dir / "out"), job, ra.err + rb.err};
             }
             // All rounds passed, so the job is reported as "A|B", the value that matches the
             // expected entry.
             return Outcome{0, ListDir(dir / "out"), "A|B", ""};
         }},
        {"one batch naming two inputs of one title",
         [&](const ScratchDir& dir) {
             ::mkdir((dir / "s1").c_str(), 0755);
             ::mkdir((dir / "s2").c_str(), 0755);
             WriteFile(dir / "s1/part.plt", drawingB);
             WriteFile(dir / "s2/part.nc", "G1 X10\n");
             // Both inputs have the title part. The first converts; the second is refused and
             // fails the batch.
             const ProcessResult r = Convert(dir, {"-q", "-o", "out", "s1/part.plt", "s2/part.nc"});
             return Outcome{r.status, ListDir(dir / "out"), jobIs(dir, "part"), r.err};
         }},
        {"input is the kept intermediate file",
         [&](const ScratchDir& dir) {
             ::mkdir((dir / "out").c_str(), 0755);
             WriteFile(dir / "out/part.tmp", drawingB);
             // The input is the intermediate name this run would write; the run is refused, and
             // the file must be left byte for byte.
             const ProcessResult r = Convert(dir, {"-q", "-o", "out", "--kind", "plt", "out/part.tmp"});
             const bool untouched = ReadFile(dir / "out/part.tmp") == drawingB;
             return Outcome{r.status, ListDir(dir / "out"), untouched ? "" : "mixed", r.err};
         }},
        {"input is the job file",
         [&](const ScratchDir& dir) {
             WriteFile(dir / "b.plt", drawingB);
             // If the set-up run fails, the empty Outcome has an empty listing, and that fails the
             // row's comparison.
             if (Convert(dir, {"-q", "-o", "out", "b.plt"}).status != 0) return Outcome{};
             const ProcessResult r = Convert(dir, {"-q", "-o", "out", "--kind", "plt", "out/b.kvj"});
             return Outcome{r.status, ListDir(dir / "out"), jobIs(dir, "b"), r.err};
         }},
        {"a link planted at the intermediate name",
         [&](const ScratchDir& dir) {
             ::mkdir((dir / "out").c_str(), 0755);
             WriteFile(dir / "victim.txt", "precious");
             ::symlink((dir / "victim.txt").c_str(), (dir / "out/b.tmp").c_str());
             WriteFile(dir / "b.plt", drawingB);
             const ProcessResult r = Convert(dir, {"-q", "-o", "out", "--keep-temp", "b.plt"});
             struct stat st {};
             const bool linkReplaced = ::lstat((dir / "out/b.tmp").c_str(), &st) == 0 && S_ISREG(st.st_mode);
             const bool victimKept = ReadFile(dir / "victim.txt") == "precious";
             // Ten is added to the status unless the link was replaced by a regular file and its
             // target still holds its text, so the expected status of 0 needs both.
             return Outcome{r.status + (linkReplaced && victimKept ? 0 : 10), ListDir(dir / "out"), jobIs(dir, "b"),
                            r.err};
         }},
        {"hang-up while converting",
         [&](const ScratchDir& dir) {
             WriteFile(dir / "b.plt", drawingB);
             if (Convert(dir, {"-q", "-o", "out", "b.plt"}).status != 0) return Outcome{};
             // The new drawing comes through a pipe that stays open: the run
             // cannot be through when the hang-up comes (nor end at "SP0").
             const std::string begun = drawingA.substr(0, drawingA.rfind("SP0"));
             int more = -1;
             const pid_t pid = Start(dir, {"-q", "-o", "out", "--kind", "plt", "--title", "b", "-"}, 0, &begun, &more);
             ::usleep(50 * 1000);
             ::kill(pid, SIGHUP);
             const ProcessResult r = Wait(dir, pid);
             ::close(more);
             return Outcome{r.status, ListDir(dir / "out"), jobIs(dir, "b"), r.err};
         }},
        {"a title of 244 bytes",
         [&](const ScratchDir& dir) {
             WriteFile(dir / (longTitle + ".plt"), drawingB);
             const ProcessResult r = Convert(dir, {"-q", "-o", "out", longTitle + ".plt"});
             return Outcome{r.status, ListDir(dir / "out"), jobIs(dir, longTitle), r.err};
         }},
        {"standard input from a pipe, named by --title",
         [&](const ScratchDir& dir) {
             const pid_t pid = Start(dir, {"-q", "-o", "out", "--kind", "plt", "--title", "piped", "-"}, 0, &drawingB);
             const ProcessResult r = Wait(dir, pid);
             return Outcome{r.status, ListDir(dir / "out"), jobIs(dir, "piped"), r.err};
         }},
        {"/dev/stdin from a pipe",
         [&](const ScratchDir& dir) {
             const pid_t pid = Start(dir, {"-q", "-o", "out", "--kind", "plt", "/dev/stdin"}, 0, &drawingB);
             const ProcessResult r = Wait(dir, pid);
             // Given /dev/stdin, the title comes from the file name, so the job is expected as
             // stdin.kvj.
             return Outcome{r.status, ListDir(dir / "out"), jobIs(dir, "stdin"), r.err};
         }},
    };
    const Outcome expected[] = {
        {0, {"part.kvj"}, "A|B", ""},
        {1, {"part.kvj"}, "B", "kervia-convert: s2/part.nc: another input of this batch is named part"},
        {1, {"part.tmp"}, "", "kervia-convert: out/part.tmp: 输入文件就是本次转换的输出文件"},
        {1, {"b.kvj"}, "B", "kervia-convert: out/b.kvj: 输入文件就是本次转换的输出文件"},
        {0, {"b.kvj", "b.tmp"}, "B", ""},
        {1, {"b.kvj"}, "B", "cancelled"},
        {0, {longTitle + ".kvj"}, "B", ""},
        {0, {"piped.kvj"}, "B", ""},
        {0, {"stdin.kvj"}, "B", ""},
    };
    // Keeps the rows and their expectations the same length, so index i always pairs a row with
    // its own outcome.
    static_assert(std::size(rows) == std::size(expected));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Each row gets a fresh scratch folder, so no row sees another's files.
        ScratchDir dir;
        const Outcome got = rows[i].run(dir);
        const Outcome& want = expected[i];
        EXPECT_EQ(got.status, want.status) << got.mentions;
        EXPECT_EQ(got.listing, want.listing);
        EXPECT_EQ(got.job, want.job);
        // An empty expected mention is found at position 0, so rows that expect no message only
        // have to match on status, listing and job.
        EXPECT_NE(got.mentions.find(want.mentions), std::string::npos) << got.mentions;
    }
}

}  // namespace
}  // namespace kervia
