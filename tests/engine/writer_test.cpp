// The buffered command writer: what it copies from another file ends up in
// its own file byte for byte after what was written before, whether the
// system copies it or it goes through the buffer (and on to a tee).
#include "engine/command_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

TEST(CommandWriter, CopiesAFileAfterWhatWasWritten) {
    std::string body;
    for (int i = 0; body.size() < (3u << 20) + 123; ++i) body += "C1X" + std::to_string(i) + "Y-7M0;";
    const struct {
        const char* name;
        bool tee;          // the bytes go to a pipe too: through the buffer
        std::size_t from;  // where the source is read from
    } cases[] = {
        {"whole file", false, 0},
        {"from the middle", false, 1000003},
        {"teed", true, 0},
        {"empty rest", false, body.size()},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "body", body);
        const int in = ::open((dir / "body").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_EQ(::lseek(in, static_cast<off_t>(c.from), SEEK_SET), static_cast<off_t>(c.from));
        int pipeFds[2] = {-1, -1};
        std::string teed;
        std::thread reader;
        if (c.tee) {
            ASSERT_EQ(::pipe(pipeFds), 0);
            reader = std::thread([&] {
                char buf[1 << 16];
                for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
                    teed.append(buf, static_cast<std::size_t>(n));
            });
        }
        CommandWriter out;
        if (c.tee) out.TeeTo(pipeFds[1]);
        std::string error;
        ASSERT_TRUE(out.Create(dir / "job", error)) << error;
        out.Put("S1.00*2.00,3.00*4.00,5.00*6.00;");
        EXPECT_TRUE(out.CopyFrom(in)) << c.name;
        EXPECT_TRUE(out.Close(false)) << c.name;
        ::close(in);
        if (c.tee) {
            ::close(pipeFds[1]);
            reader.join();
            ::close(pipeFds[0]);
        }
        const std::string expected = "S1.00*2.00,3.00*4.00,5.00*6.00;" + body.substr(c.from);
        EXPECT_TRUE(ReadFile(dir / "job") == expected) << c.name;
        if (c.tee) {
            EXPECT_TRUE(teed == expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace kervia
