// The preview draws the job: for the bundled examples and a fillet and holes
// fixture, under the built-in and under other machine parameters, every drawn
// vertex lies within one pulse of the path that the job file, made as the
// operator makes it, takes the machine along. The fixture is also held
// against its drawing: R2.5 fillets stay on their rectangle and both small
// holes are whole circles of their own size.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "engine/job_decoder.h"
#include "engine/job_run.h"
#include "engine/settings.h"
#include "preview/PreviewPath.h"

namespace kp = kervia::preview;

namespace {

struct Pulse {
    double x, y, z;
};

class Collect : public kervia::IJobPathSink {
public:
    void OnPoint(std::int64_t x, std::int64_t y, std::int64_t z, bool, bool) override {
        points.push_back({double(x), double(y), double(z)});
    }
    std::vector<Pulse> points{{0, 0, 0}};
};

double SegmentDistance(const Pulse& p, const Pulse& a, const Pulse& b) {
    const double vx = b.x - a.x, vy = b.y - a.y, vz = b.z - a.z;
    const double len2 = vx * vx + vy * vy + vz * vz;
    double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy + (p.z - a.z) * vz) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = p.x - (a.x + t * vx), dy = p.y - (a.y + t * vy), dz = p.z - (a.z + t * vz);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string Source(const char* name) { return std::string(KERVIA_SOURCE_DIR) + "/" + name; }

struct Settings {
    const char* name;
    const char* text;  // the settings file; empty for the built-in values
    bool recordHolds;  // the job's path spans its extents record
};

}  // namespace

TEST(PreviewPath, EveryDrawnVertexLiesOnTheJobsPath) {
    const char* inputs[] = {"examples/flange.nc", "examples/square.plt", "examples/fillet_holes.nc"};
    const Settings settings[] = {
        {"built-in parameters", "", true},
        {"coarse axes", "[SYSTEM]\nXPulse=100\nYPulse=100\nZPulse=80\nPlotResolution=508\n", true},
        // The machine walks arcs in pulses with the radius on the finest
        // axis: on unequal axes a circle is cut wider than its targets.
        {"unequal axes", "[SYSTEM]\nXPulse=100\nYPulse=250\nZPulse=80\n", false},
    };
    for (const auto& s : settings) {
        for (const char* input : inputs) {
            SCOPED_TRACE(std::string(input) + ", " + s.name);
            QTemporaryDir dir;
            const std::string ini = dir.filePath("Kestro.ini").toStdString();
            if (*s.text) std::ofstream(ini) << s.text;
            const kervia::MachineSettings m = kervia::LoadMachineSettings(ini);

            // The job, as the operator's conversion makes it.
            kervia::JobRequest q;
            q.inputPath = Source(input);
            q.inputTitle = kervia::InputTitleFromPath(input);
            ASSERT_TRUE(kervia::InputKindFromPath(input, q.kind));
            q.dataDir = dir.filePath("data").toStdString();
            q.settingsPath = ini;
            kervia::SilentObserver observer;
            const kervia::JobOutcome job = kervia::RunConversion(q, observer);
            ASSERT_EQ(job.status, kervia::JobOutcome::Status::Completed) << job.message;
            Collect jobPath;
            kervia::JobExtentsRecord record;
            std::int64_t moves = 0;
            std::string error;
            // Every point of the machine's walk.
            ASSERT_TRUE(kervia::DecodeJobFile(job.jobPath, jobPath, record, moves, error, nullptr, nullptr, 0.0))
                << error;

            // The preview of the input.
            kp::PreviewRequest request;
            request.filePath = Source(input);
            request.settingsPath = ini;
            const kp::LoadResult shown = kp::LoadToolPath(request);
            ASSERT_EQ(shown.status, kp::LoadResult::Status::Loaded) << shown.message;
            if (s.recordHolds) {
                EXPECT_TRUE(shown.path.warning.empty()) << shown.path.warning;
            }
            EXPECT_EQ(shown.path.moves, moves);
            ASSERT_GT(shown.path.vertices.size(), 2u);

            // Vertex by vertex, in order, along the job's path.
            std::size_t seg = 0;
            for (std::size_t i = 0; i < shown.path.vertices.size(); ++i) {
                const kp::Vertex& v = shown.path.vertices[i];
                const Pulse p{double(v.x) * m.xPulse, double(v.y) * m.yPulse, double(v.z) * m.zPulse};
                while (seg + 1 < jobPath.points.size() &&
                       SegmentDistance(p, jobPath.points[seg], jobPath.points[seg + 1]) > 1.0)
                    ++seg;
                ASSERT_LT(seg + 1, jobPath.points.size())
                    << "vertex " << i << " (" << v.x << ", " << v.y << ", " << v.z << " mm) is off the job's path";
            }
            const Pulse& last = jobPath.points.back();
            const kp::Vertex& end = shown.path.vertices.back();
            EXPECT_NEAR(end.x * m.xPulse, last.x, 1.0);
            EXPECT_NEAR(end.y * m.yPulse, last.y, 1.0);
            // The job's own extents record lies within what the preview reports.
            EXPECT_LE(shown.path.extents.minX, record.minX + 0.01);
            EXPECT_GE(shown.path.extents.maxX, record.maxX - 0.01);
            EXPECT_LE(shown.path.extents.minY, record.minY + 0.01);
            EXPECT_GE(shown.path.extents.maxY, record.maxY - 0.01);
        }
    }
}

// The fixture against its drawing, in millimetres: every cutting vertex at
// depth lies on the rounded rectangle or on one of the two holes, and each
// hole is drawn all round at its own diameter.
TEST(PreviewPath, FilletsAndSmallHolesKeepTheirSize) {
    kp::PreviewRequest request;
    request.filePath = Source("examples/fillet_holes.nc");
    request.settingsPath = "/nonexistent/Kestro.ini";
    const kp::LoadResult shown = kp::LoadToolPath(request);
    ASSERT_EQ(shown.status, kp::LoadResult::Status::Loaded) << shown.message;
    // The machine's step walk of a small whole circle strays a few pulses
    // from it (and ends short, closed by a correction): 8 pulses, 0.025 mm.
    const double tolerance = 8.0 / kervia::kDefaultPulsesPerMm;
    const struct Hole {
        const char* name;
        double cx, cy, r;
    } holes[] = {{"hole of 1.5 mm", 15, 20, 0.75}, {"hole of 0.8 mm", 45, 20, 0.4}};
    struct Span {
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    } spans[2];
    for (const kp::Vertex& v : shown.path.vertices) {
        if (v.travel != 0.0f || v.z > -0.5f) continue;
        // Distance to the 60 x 40 rectangle with R2.5 corners.
        const double qx = std::fabs(v.x - 30.0) - (30.0 - 2.5), qy = std::fabs(v.y - 20.0) - (20.0 - 2.5);
        const double outline = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - 2.5;
        bool on = std::fabs(outline) <= tolerance;
        for (int h = 0; h < 2; ++h) {
            if (std::fabs(std::hypot(v.x - holes[h].cx, v.y - holes[h].cy) - holes[h].r) <= tolerance) {
                on = true;
                spans[h].minX = std::min(spans[h].minX, double(v.x));
                spans[h].maxX = std::max(spans[h].maxX, double(v.x));
                spans[h].minY = std::min(spans[h].minY, double(v.y));
                spans[h].maxY = std::max(spans[h].maxY, double(v.y));
            }
        }
        EXPECT_TRUE(on) << "cut at (" << v.x << ", " << v.y << ") is off the drawing by " << outline << " mm";
    }
    for (int h = 0; h < 2; ++h) {
        SCOPED_TRACE(holes[h].name);
        EXPECT_NEAR(spans[h].maxX - spans[h].minX, 2 * holes[h].r, 2 * tolerance);
        EXPECT_NEAR(spans[h].maxY - spans[h].minY, 2 * holes[h].r, 2 * tolerance);
    }
    EXPECT_NEAR(shown.path.extents.maxX - shown.path.extents.minX, 60.0, tolerance);
    EXPECT_NEAR(shown.path.extents.maxY - shown.path.extents.minY, 40.0, tolerance);
}

// A file that cannot be converted shows nothing and says why; so does a job
// file that cannot be decoded, naming where.
TEST(PreviewPath, FailuresLeaveNoPathAndSayWhy) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const char* text) {
        const std::string path = dir.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const struct {
        const char* name;
        std::string path;
        const char* says;
    } rows[] = {
        {"missing input", dir.filePath("gone.nc").toStdString(), "gone.nc"},
        {"value the engine refuses", write("huge.plt", "IN;PD4e999,40;"), ""},
        {"job with a broken command", write("broken.kvj", "S0.00*1.00,0.00*0.00,0.00*0.00;C1X320M0;C7Q;E;"),
         "第 3 条命令"},
        {"not a kind the preview knows", write("notes.txt", "hello"), "notes.txt"},
    };
    for (const auto& row : rows) {
        kp::PreviewRequest request;
        request.filePath = row.path;
        request.settingsPath = "/nonexistent/Kestro.ini";
        const kp::LoadResult r = kp::LoadToolPath(request);
        EXPECT_EQ(r.status, kp::LoadResult::Status::Failed) << row.name;
        EXPECT_TRUE(r.path.vertices.empty()) << row.name;
        EXPECT_FALSE(r.message.empty()) << row.name;
        EXPECT_NE(r.message.find(row.says), std::string::npos) << row.name << ": " << r.message;
    }
}

// A job file is drawn as decoded, with the machine parameters in force, and
// a job whose extents record is not where its commands go is pointed out.
TEST(PreviewPath, JobFilesDrawTheirCommands) {
    QTemporaryDir dir;
    const std::string job = dir.filePath("square.kvj").toStdString();
    std::ofstream(job, std::ios::binary) << "S0.00*10.00,0.00*10.00,0.00*0.00;C1X3200M0;C2Y3200M0;C1X-3200M0;E;";
    kp::PreviewRequest request;
    request.filePath = job;
    request.settingsPath = "/nonexistent/Kestro.ini";
    kp::LoadResult r = kp::LoadToolPath(request);
    ASSERT_EQ(r.status, kp::LoadResult::Status::Loaded) << r.message;
    EXPECT_FLOAT_EQ(r.path.extents.maxX, 10.0f);
    EXPECT_FLOAT_EQ(r.path.extents.maxY, 10.0f);
    EXPECT_DOUBLE_EQ(r.path.cutLength, 30.0);
    EXPECT_EQ(r.path.moves, 3);
    EXPECT_TRUE(r.path.warning.empty()) << r.path.warning;

    // With 160 pulses per mm the same commands go twice as far.
    const std::string ini = dir.filePath("Kestro.ini").toStdString();
    std::ofstream(ini) << "[SYSTEM]\nXPulse=160\nYPulse=160\nZPulse=160\n";
    request.settingsPath = ini;
    r = kp::LoadToolPath(request);
    ASSERT_EQ(r.status, kp::LoadResult::Status::Loaded) << r.message;
    EXPECT_FLOAT_EQ(r.path.extents.maxX, 20.0f);
    EXPECT_FALSE(r.path.warning.empty()) << "the record says 10 mm, the commands go 20";
}
