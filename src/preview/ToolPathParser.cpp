#include "preview/ToolPathParser.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>

#include "engine/arc.h"
#include "engine/lexing.h"

namespace kervia::preview {
namespace {

// Presence mask of a drawn statement: each word adds its value.
constexpr int kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskR = 8, kMaskI = 16, kMaskJ = 32;
// Past the vertex budget an arc is drawn from its geometry, a vertex every
// 10 degrees of its sweep at most.
constexpr double kSketchStep = 10.0 * std::numbers::pi / 180.0;
constexpr int kSketchMaxVertices = 36;

bool IsTerminator(char c) { return c == ';' || c == '\n' || c == '\r'; }

bool InRange(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinateMm; }

// Single-precision product with the pulse grid, truncated toward zero.
std::int64_t ToPulses(float mm) { return static_cast<std::int64_t>(mm * kPulsesPerMm); }

}  // namespace

void Box::Widen(float x, float y, float z) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    minZ = std::min(minZ, z);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
    maxZ = std::max(maxZ, z);
}

PulsePoint PreviewArcCentre(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, double r, int flag) {
    if (x0 == x1 && y0 == y1) return {0, 0};
    const double dx = static_cast<double>(x1 - x0);
    const double dy = static_cast<double>(y1 - y0);
    const double h = 0.5 * std::sqrt(dx * dx + dy * dy);
    // Unlike the conversion, only a radius too short for the chord gives the
    // midpoint, and the centre is cut to whole pulses.
    double v = r * r - h * h;
    if (v < 0.0) v = 0.0;
    const kervia::arc::Centre c = kervia::arc::CentreOffChord(static_cast<double>(x0), static_cast<double>(y0),
                                                             static_cast<double>(x1), static_cast<double>(y1),
                                                             std::sqrt(v), flag);
    return {static_cast<std::int64_t>(std::trunc(c.x)), static_cast<std::int64_t>(std::trunc(c.y))};
}

ToolPathParser::ToolPathParser(std::size_t vertexBudget) : m_budget(vertexBudget) {}

void ToolPathParser::Feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const char* t = std::find_if(p, end, IsTerminator);
        if (t == end) {
            m_statement.append(p, end);
            return;
        }
        if (m_statement.empty()) {
            Statement(std::string_view(p, static_cast<std::size_t>(t - p)));
        } else {
            m_statement.append(p, t);
            Statement(m_statement);
            m_statement.clear();
        }
        p = t + 1;
    }
}

void ToolPathParser::Finish() {
    if (!m_statement.empty()) Statement(m_statement);
    m_statement.clear();
}

ToolPath ToolPathParser::Parse(std::string_view bytes, std::size_t vertexBudget) {
    ToolPathParser parser(vertexBudget);
    parser.Feed(bytes);
    parser.Finish();
    return parser.TakePath();
}

// One statement, without its terminator. Words are upper-case letters
// followed by their number, read by the engine's lexing; everything else is
// passed over. A comment, a PA statement or a number out of range leaves the
// statement undrawn.
void ToolPathParser::Statement(std::string_view s) {
    int mask = 0;
    bool hasPoint = false;
    float radius = 0.0f, offsetI = 0.0f, offsetJ = 0.0f;
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        const char c = *p;
        if (c == '(') return;
        if (c == 'G') {
            m_nMotionMode = WordValue(++p, end);  // -1, neither arc, when it does not fit an int
        } else if (c == 'X' || c == 'Y' || c == 'Z' || c == 'R' || c == 'I' || c == 'J') {
            const double v = WordNumber(++p, end);
            if (!InRange(v)) return;
            const float f = static_cast<float>(v);
            switch (c) {
                case 'X': m_fCurX = f, mask += kMaskX, hasPoint = true; break;
                case 'Y': m_fCurY = f, mask += kMaskY, hasPoint = true; break;
                case 'Z': m_fCurZ = f, mask += kMaskZ, hasPoint = true; break;
                case 'R': radius = f, mask += kMaskR; break;
                case 'I': offsetI = f, mask += kMaskI; break;
                default: offsetJ = f, mask += kMaskJ; break;
            }
        } else if (c == 'P') {
            if (p + 1 < end && p[1] == 'A') return;
            // Pen statement: the P and the letter after it, then up to three
            // numbers in plotter units.
            const PenFields pen = SplitPenFields(end - p > 2 ? p + 2 : end, end);
            double v[3];
            for (int a = 0; a < 3; ++a) {
                const std::string_view f = pen.field[a];
                v[a] = (f.empty() ? 0.0 : Atof(f.data(), f.data() + f.size())) * kMmPerPlotterUnit;
                if (!InRange(v[a])) return;
            }
            m_fCurX = static_cast<float>(v[0]);
            m_fCurY = static_cast<float>(v[1]);
            m_fCurZ = static_cast<float>(v[2]);
            mask = kMaskX;
            hasPoint = true;
            break;
        } else {
            ++p;
        }
    }
    if (hasPoint) m_path.extents.Widen(m_fCurX, m_fCurY, m_fCurZ);
    if (mask != 0) Draw(mask, radius, offsetI, offsetJ);
}

void ToolPathParser::Draw(int mask, float radius, float offsetI, float offsetJ) {
    m_nNewX = ToPulses(m_fCurX);
    m_nNewY = ToPulses(m_fCurY);
    m_nNewZ = ToPulses(m_fCurZ);
    if (m_nMotionMode == arc::kClockwise || m_nMotionMode == arc::kCounterClockwise) {
        DrawArc(mask, radius, offsetI, offsetJ);
    } else {
        Emit(m_fCurX, m_fCurY, m_fCurZ);
    }
    m_nPrevX = m_nNewX;
    m_nPrevY = m_nNewY;
    m_nPrevZ = m_nNewZ;
}

void ToolPathParser::DrawArc(int mask, float radius, float offsetI, float offsetJ) {
    const int direction = m_nMotionMode;
    std::int64_t r;
    PulsePoint c;
    if (radius > 0.0f) {
        // Whole millimetres only.
        r = static_cast<std::int64_t>(std::trunc(radius)) * kDefaultPulsesPerMm;
        c = PreviewArcCentre(m_nPrevX, m_nPrevY, m_nNewX, m_nNewY, static_cast<double>(r),
                             direction == arc::kClockwise ? 0 : 1);
    } else {
        const double len = std::sqrt(static_cast<double>(offsetI) * offsetI + static_cast<double>(offsetJ) * offsetJ);
        r = static_cast<std::int64_t>(std::trunc(len)) * kDefaultPulsesPerMm;
        c.x = m_nPrevX - static_cast<std::int64_t>(std::trunc(offsetI * -static_cast<double>(kDefaultPulsesPerMm)));
        c.y = m_nPrevY - static_cast<std::int64_t>(std::trunc(offsetJ * -static_cast<double>(kDefaultPulsesPerMm)));
    }
    // An arc under one pulse of radius, or one that starts at its centre, has
    // no walk: a straight line to its end stands for it.
    if (r < 1 || (c.x == m_nPrevX && c.y == m_nPrevY)) {
        Emit(m_fCurX, m_fCurY, m_fCurZ);
        return;
    }
    const bool wholeCircle = mask == kMaskI || mask == kMaskJ;
    const std::int64_t reach = std::max<std::int64_t>({r, std::llabs(m_nPrevX - c.x), std::llabs(m_nPrevY - c.y)});
    // A whole circle takes about 8 r unit steps, and at most a vertex each.
    // Within the vertex budget the arc is the machine's walk, a vertex per
    // tick; past it a sketch from its geometry; past twice the budget a
    // straight line.
    const std::size_t ticks = static_cast<std::size_t>(8 * reach + 64);
    const std::size_t used = m_path.vertices.size();
    if (used + ticks > m_budget) {
        m_path.simplified = true;
        if (used + kSketchMaxVertices + 1 <= 2 * m_budget) {
            SketchArc(c, direction, wholeCircle);
        } else {
            Emit(m_fCurX, m_fCurY, m_fCurZ);
        }
        return;
    }
    std::int64_t steps;
    if (wholeCircle) {
        steps = arc::CircleStepCount(static_cast<std::int32_t>(r));
    } else {
        steps = arc::ArcStepCount(static_cast<std::int32_t>(m_nPrevX), static_cast<std::int32_t>(m_nPrevY),
                                  static_cast<std::int32_t>(c.x), static_cast<std::int32_t>(c.y),
                                  static_cast<std::int32_t>(m_nNewX), static_cast<std::int32_t>(m_nNewY),
                                  static_cast<std::int32_t>(r), direction, static_cast<std::int64_t>(ticks));
        if (steps < 0) {  // the walk never reaches the end
            m_path.simplified = true;
            Emit(m_fCurX, m_fCurY, m_fCurZ);
            return;
        }
    }
    const std::size_t room = m_budget - used;
    // The walk's net displacement after its n steps is where it ends (the
    // same walk as arc::ArcDisplacement, taken once); join that end to the
    // programmed end point when they differ.
    PulsePoint end;
    const bool complete = direction == arc::kClockwise
                              ? StepArcClockwise(m_nPrevX, m_nPrevY, c.x, c.y, r, steps, room, end)
                              : StepArcCounterClockwise(m_nPrevX, m_nPrevY, c.x, c.y, r, steps, room, end);
    if (!complete || end.x != m_nNewX || end.y != m_nNewY) Emit(m_fCurX, m_fCurY, m_fCurZ);
}

bool ToolPathParser::StepArcClockwise(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy,
                                      std::int64_t r, std::int64_t n, std::size_t room, PulsePoint& end) {
    return StepArc(arc::StepWalker(x0, y0, cx, cy, r, arc::kClockwise), n, room, end);
}

bool ToolPathParser::StepArcCounterClockwise(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy,
                                             std::int64_t r, std::int64_t n, std::size_t room, PulsePoint& end) {
    return StepArc(arc::StepWalker(x0, y0, cx, cy, r, arc::kCounterClockwise), n, room, end);
}

// The machine's walk until n unit steps are taken, a vertex per tick whether
// or not it stepped, at most `room` of them. Returns false when a cap cut the
// walk short.
bool ToolPathParser::StepArc(arc::StepWalker walk, std::int64_t n, std::size_t room, PulsePoint& end) {
    // Each tick takes at least one step on a walk whose radius matches its
    // distance from the centre; the tick cap only stops a walk that idles.
    const std::size_t cap = std::min<std::size_t>(room, static_cast<std::size_t>(4 * n + 1024));
    std::size_t ticks = 0;
    while (n > 0) {
        if (ticks == cap) {
            m_path.simplified = true;
            return false;
        }
        n -= walk.Tick();
        ++ticks;
        Emit(static_cast<float>(static_cast<double>(walk.x) * kMmPerPulse),
             static_cast<float>(static_cast<double>(walk.y) * kMmPerPulse), m_fCurZ);
    }
    end = {walk.x, walk.y};
    return true;
}

// The arc from the previous end point around the centre to the new one, in
// its direction, by its geometry: a vertex every 10 degrees at most, the
// radius running from the start's to the end's distance. The last vertex is
// the programmed end point.
void ToolPathParser::SketchArc(PulsePoint c, int direction, bool wholeCircle) {
    const double sx = static_cast<double>(m_nPrevX - c.x), sy = static_cast<double>(m_nPrevY - c.y);
    const double ex = static_cast<double>(m_nNewX - c.x), ey = static_cast<double>(m_nNewY - c.y);
    const double a0 = std::atan2(sy, sx);
    constexpr double twoPi = 2.0 * std::numbers::pi;
    double sweep = direction == arc::kClockwise ? a0 - std::atan2(ey, ex) : std::atan2(ey, ex) - a0;
    sweep = std::fmod(sweep + 2.0 * twoPi, twoPi);
    if (wholeCircle) sweep = twoPi;
    const int count = std::clamp(static_cast<int>(std::ceil(sweep / kSketchStep)), 1, kSketchMaxVertices);
    const double r0 = std::hypot(sx, sy), r1 = std::hypot(ex, ey);
    const double turn = direction == arc::kClockwise ? -1.0 : 1.0;
    for (int i = 1; i < count; ++i) {
        const double t = static_cast<double>(i) / count;
        const double a = a0 + turn * sweep * t;
        const double radius = r0 + (r1 - r0) * t;
        Emit(static_cast<float>((static_cast<double>(c.x) + radius * std::cos(a)) * kMmPerPulse),
             static_cast<float>((static_cast<double>(c.y) + radius * std::sin(a)) * kMmPerPulse), m_fCurZ);
    }
    Emit(m_fCurX, m_fCurY, m_fCurZ);
}

void ToolPathParser::Emit(float x, float y, float z) {
    m_path.vertices.push_back({x, y, z});
    m_path.bounds.Widen(x, y, z);
}

LoadResult LoadToolPath(const std::string& filePath, const LoadProgress& progress, std::size_t vertexBudget) {
    LoadResult result;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(filePath.c_str(), "rb"), &std::fclose);
    if (!file) {
        result.message = "无法打开文件 " + filePath + "：" + std::strerror(errno);
        return result;
    }
    std::uint64_t total = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0) total = static_cast<std::uint64_t>(size);
        std::rewind(file.get());
    }
    ToolPathParser parser(vertexBudget);
    std::vector<char> block(std::size_t{256} << 10);
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0) {
            parser.Feed(std::string_view(block.data(), got));
            done += got;
        }
        if (got < block.size()) {
            if (std::ferror(file.get())) {
                result.message = "读取文件失败 " + filePath + "：" + std::strerror(errno);
                return result;
            }
            break;
        }
        if (progress && !progress(done, std::max(total, done))) {
            result.status = LoadResult::Status::Cancelled;
            return result;
        }
    }
    parser.Finish();
    if (progress && !progress(done, std::max(total, done))) {
        result.status = LoadResult::Status::Cancelled;
        return result;
    }
    result.path = parser.TakePath();
    result.status = LoadResult::Status::Loaded;
    return result;
}

}  // namespace kervia::preview
