// The bundled examples convert to exactly the job files recorded beside this
// test: any change to the engine that alters a byte of output shows here.
#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

TEST(Examples, ConvertToTheRecordedJobs) {
    const struct {
        const char* input;
        InputKind kind;
        const char* job;
    } cases[] = {
        {"examples/square.plt", InputKind::Hpgl, "tests/engine/golden/square.kvj"},
        {"examples/flange.nc", InputKind::Gcode, "tests/engine/golden/flange.kvj"},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        test::RecordingObserver observer;
        const JobRequest q =
            test::RequestIn(dir, std::string(KERVIA_SOURCE_DIR) + "/" + c.input, InputTitleFromPath(c.input), c.kind);
        const JobOutcome r = RunConversion(q, observer);
        ASSERT_EQ(r.status, JobOutcome::Status::Completed) << c.input << ": " << r.message;
        EXPECT_EQ(test::ReadFile(r.jobPath), test::ReadFile(std::string(KERVIA_SOURCE_DIR) + "/" + c.job)) << c.input;
    }
}

}  // namespace
}  // namespace kervia
