// The preview's own reader of the operator's input: HPGL and G-code at once,
// turned into one line strip of vertices in millimetres. Plain C++, no GL, so
// that it runs on a worker thread and in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/arc.h"
#include "engine/settings.h"

namespace kervia::preview {

// One vertex of the strip: 12 bytes.
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 12, "three floats per vertex");

// An axis-aligned box in millimetres. Both boxes of a path start at the origin.
struct Box {
    float minX = 0.0f, minY = 0.0f, minZ = 0.0f;
    float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;

    void Widen(float x, float y, float z);
};

struct ToolPath {
    std::vector<Vertex> vertices;  // one GL_LINE_STRIP
    Box extents;                   // end points of the statements only (status bar, fit scale)
    Box bounds;                    // every vertex (depth planes)
    bool simplified = false;       // some arcs were sketched or drawn straight (vertex budget, unwalkable arc)
};

inline constexpr double kMmPerPlotterUnit = 0.025;
// The preview draws on the pulse grid of a machine with the default settings.
inline constexpr float kPulsesPerMm = static_cast<float>(kDefaultPulsesPerMm);
inline constexpr double kMmPerPulse = 1.0 / kDefaultPulsesPerMm;
// Coordinates beyond a kilometre are refused: their pulses would not fit an int.
inline constexpr double kMaxCoordinateMm = 1.0e6;
// 8 Mi vertices (96 MiB) with every tick of every arc's walk: beyond it arcs
// are sketched from their geometry (at most 36 vertices each), and beyond
// twice the budget they are straight lines to their end points.
inline constexpr std::size_t kDefaultVertexBudget = std::size_t{8} << 20;

struct PulsePoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PulsePoint&, const PulsePoint&) = default;
};

// Centre of the shorter arc from (x0, y0) to (x1, y1) with radius r, all in
// preview pulses; flag 0 clockwise, 1 counter-clockwise. Truncated toward zero
// to whole pulses; a radius too short for the chord gives the chord's midpoint.
// Start equal to end gives (0, 0).
PulsePoint PreviewArcCentre(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, double r, int flag);

// Streaming parser. Feed() takes the bytes in pieces of any size (a statement
// may straddle pieces); Finish() interprets a last statement that has no
// terminator. Every parser starts in motion mode 1 at the origin.
class ToolPathParser {
public:
    explicit ToolPathParser(std::size_t vertexBudget = kDefaultVertexBudget);

    void Feed(std::string_view bytes);
    void Finish();

    const ToolPath& Path() const { return m_path; }
    ToolPath TakePath() { return std::move(m_path); }

    // The whole of `bytes` in one go.
    static ToolPath Parse(std::string_view bytes, std::size_t vertexBudget = kDefaultVertexBudget);

private:
    void Statement(std::string_view s);
    void Draw(int mask, float radius, float offsetI, float offsetJ);
    void DrawArc(int mask, float radius, float offsetI, float offsetJ);
    bool StepArcClockwise(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy, std::int64_t r,
                          std::int64_t n, std::size_t room, PulsePoint& end);
    bool StepArcCounterClockwise(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy, std::int64_t r,
                                 std::int64_t n, std::size_t room, PulsePoint& end);
    bool StepArc(arc::StepWalker walk, std::int64_t n, std::size_t room, PulsePoint& end);
    void SketchArc(PulsePoint c, int direction, bool wholeCircle);
    void Emit(float x, float y, float z);

    ToolPath m_path;
    std::size_t m_budget;
    std::string m_statement;
    // Parser state: modal motion code, current point (mm), previous end point (pulses).
    int m_nMotionMode = 1;
    float m_fCurX = 0.0f, m_fCurY = 0.0f, m_fCurZ = 0.0f;
    std::int64_t m_nPrevX = 0, m_nPrevY = 0, m_nPrevZ = 0;
    std::int64_t m_nNewX = 0, m_nNewY = 0, m_nNewZ = 0;
};

struct LoadResult {
    enum class Status { Loaded, Cancelled, Failed };
    Status status = Status::Failed;
    ToolPath path;
    std::string message;  // why it failed
};

// Called after each piece read with the bytes read so far and the file's size;
// returning false cancels the load.
using LoadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

LoadResult LoadToolPath(const std::string& filePath, const LoadProgress& progress = {},
                        std::size_t vertexBudget = kDefaultVertexBudget);

}  // namespace kervia::preview
