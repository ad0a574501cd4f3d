// What the preview draws, and how it gets it: the chosen input is converted
// by the conversion engine (the reading chosen on the form, the machine
// parameters in force) into a job of its own in a private folder, and that
// job's device commands are decoded back into the positions the machine goes
// through (engine/job_decoder.h). A job file (*.kvj) is decoded as it is. So
// the picture and the job are one path, arcs walked by the machine's own step
// interpolation. Plain C++, no GL: it runs on a worker thread and in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/job_decoder.h"
#include "engine/job_run.h"
#include "engine/settings.h"

namespace kervia::preview {

// One vertex of the strip: position in mm and what the segment that ends at
// it does (0 cuts, 1 travels). Where that changes, the point is repeated with
// the new kind, so that no drawn segment mixes the two: 16 bytes per vertex.
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float travel = 0.0f;
    friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 16, "four floats per vertex");

// An axis-aligned box in millimetres.
struct Box {
    float minX = 0.0f, minY = 0.0f, minZ = 0.0f;
    float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;

    void Widen(float x, float y, float z);
};

struct ToolPath {
    std::vector<Vertex> vertices;  // one GL_LINE_STRIP from the origin
    Box extents;                   // every position the tool reaches (the origin too)
    double cutLength = 0.0;        // mm
    double travelLength = 0.0;     // mm
    std::int64_t moves = 0;        // straight moves and arcs of the job
    std::string warning;           // a job whose extents record does not match its commands
};

// What to show and how to read it.
struct PreviewRequest {
    std::string filePath;                     // *.plt, *.nc, *.cnc or a job file *.kvj
    std::string settingsPath = "Kestro.ini";  // the machine parameters in force
    Dialect dialect = Dialect::Machine;
    double depthMm = 0.0;
    // Where the private job of an input is made (a folder of its own is
    // created in it and removed again); empty for the system's temporary folder.
    std::string scratchDir;
};

struct LoadResult {
    enum class Status { Loaded, Cancelled, Failed };
    Status status = Status::Failed;
    ToolPath path;
    std::string message;  // why it failed
};

// Called now and then with the share done in thousandths; returning false
// cancels the load.
using LoadProgress = std::function<bool(int permille)>;

bool IsJobFile(const std::string& path);

LoadResult LoadToolPath(const PreviewRequest& request, const LoadProgress& progress = {});

// Turns decoded positions (pulses) into the strip, the extents and the
// lengths; the loader's sink, public for the tests that compare paths.
class PathCollector : public IJobPathSink {
public:
    explicit PathCollector(const MachineSettings& settings);
    void OnPoint(std::int64_t x, std::int64_t y, std::int64_t z, bool travel, bool end) override;
    ToolPath Take() { return std::move(path_); }
    const ToolPath& Path() const { return path_; }
    // Where the commands end (not inside arcs) in X and Y: what the job's
    // extents record, made from the targets, is held against.
    const Box& Ends() const { return ends_; }

private:
    double mmX_, mmY_, mmZ_;  // mm per pulse
    ToolPath path_;
    Box ends_;
    Vertex last_;
};

}  // namespace kervia::preview
