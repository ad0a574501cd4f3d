// The job decoder: reads the machine's device commands (a job file, or the
// intermediate file of pass 1) back into the positions the machine goes
// through, in pulses. Straight moves add their displacement; arcs are walked
// with the machine's own step interpolation (arc.h) from where the tool is;
// group headers ("M..", "M..V") carry no motion. The preview draws job files
// with it, and tests use it to show that a preview and its job are one path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kervia {

// One point the tool reaches, in pulses from the job's origin. `travel` is
// set for rapid moves and for lifts (Z-only moves upward): moves that do not
// cut. `end` is set where a command ends, clear inside an arc's walk.
class IJobPathSink {
public:
    virtual ~IJobPathSink() = default;
    virtual void OnPoint(std::int64_t x, std::int64_t y, std::int64_t z, bool travel, bool end) = 0;
};

// The job's extents record ("S minX*maxX,minY*maxY,minZ*maxZ;"), millimetres.
struct JobExtentsRecord {
    bool present = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
};

class JobDecoder {
public:
    explicit JobDecoder(IJobPathSink& sink) : sink_(sink) {}

    // How far (pulses) a chord between two points handed on may stray from
    // the arc's walk: every point handed on lies on the walk, points in
    // between are left out while the chord keeps within this (0: every
    // point of the walk). Half a pulse unless set.
    void SetArcTolerance(double pulses) { arcTolerance_ = pulses > 0 ? pulses : 0; }

    // The next bytes of the command text, in pieces of any size (a command
    // may straddle pieces). False once a command could not be decoded
    // (Error() says which and where); the rest is then ignored.
    bool Feed(std::string_view bytes);
    // The end of the text: a last command without ';' is decoded.
    bool Finish();

    bool Ended() const { return ended_; }          // "E;" seen; what follows is ignored
    std::int64_t Moves() const { return moves_; }  // straight moves and arcs decoded
    const JobExtentsRecord& Extents() const { return extents_; }
    const std::string& Error() const { return error_; }
    std::int64_t X() const { return x_; }
    std::int64_t Y() const { return y_; }
    std::int64_t Z() const { return z_; }

private:
    bool Command(std::string_view c);
    bool Decode(std::string_view c);
    bool Fail(std::string_view command, const char* why);
    void Arc(int direction, std::int64_t steps, std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy,
             std::int64_t r);

    IJobPathSink& sink_;
    double arcTolerance_ = 0.5;
    std::string pending_;  // a command not yet ended by ';'
    std::int64_t x_ = 0, y_ = 0, z_ = 0;
    std::int64_t offset_ = 0;    // bytes of the text before pending_
    std::int64_t commands_ = 0;  // commands decoded so far
    std::int64_t moves_ = 0;     // of them straight moves and arcs
    bool ended_ = false;
    JobExtentsRecord extents_;
    std::string error_;
};

// Decodes the job file at `path` from its start to "E;". `progress` (may be
// null) is called after each piece with the bytes read and the size, and
// cancels the decoding by returning false. False with `error` set when the
// file cannot be read or decoded, or when it was cancelled (error empty).
using JobDecodeProgress = bool (*)(void* context, std::int64_t done, std::int64_t total);
// `moves` receives the number of straight moves and arcs decoded.
bool DecodeJobFile(const std::string& path, IJobPathSink& sink, JobExtentsRecord& extents, std::int64_t& moves,
                   std::string& error, JobDecodeProgress progress = nullptr, void* context = nullptr,
                   double arcTolerance = 0.5);

}  // namespace kervia
