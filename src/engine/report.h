// The conversion report: what an input held that the conversion did not use
// or could not place, and warnings about the result. A small value: counters
// per kind of statement or word, the first few line numbers of each, a short
// list of warnings and the job's extents. It travels with the run's outcome
// to the command line (stderr, JSON) and to the desktop program.
//
// Counting costs no allocation once a kind has been seen: kinds are short
// names kept in a small table, looked up by comparing a few bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kervia {

class ConversionReport {
public:
    // Harmless: needs no action on this machine (counted, never warned about).
    // Warning: could change the drawing; the operator is told.
    enum class Severity { Harmless, Warning };

    static constexpr int kFirstLines = 5;         // line numbers kept per kind
    static constexpr std::size_t kNameSize = 23;  // longer kind names are cut
    static constexpr std::size_t kMaxKinds = 48;  // further kinds count as "other"
    static constexpr std::size_t kMaxWarnings = 20;

    struct Kind {
        char name[kNameSize + 1] = {};
        std::uint8_t size = 0;
        Severity severity = Severity::Harmless;
        std::int64_t count = 0;
        int kept = 0;  // line numbers in `lines`
        std::int64_t lines[kFirstLines] = {};
        std::string_view Name() const { return {name, size}; }
    };

    struct Extents {
        double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    };

    // One statement or word of `kind` on `line` was passed over.
    void Ignored(std::string_view kind, std::int64_t line, Severity severity);
    // Whether `kind` has been counted and has kept all its first lines:
    // further ones of it then change nothing but its count, and a caller may
    // count them itself and add them up with CountMore.
    bool LinesKept(std::string_view kind) const;
    // `n` more of a kind counted before.
    void CountMore(std::string_view kind, std::int64_t n);
    // A warning about the result, in a sentence.
    void Warn(std::string text);

    // Facts of the finished first pass: the moves written and the extents of
    // their targets (mm).
    void SetResult(std::int64_t moves, const Extents& extents);

    const std::vector<Kind>& Kinds() const { return kinds_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    std::int64_t Moves() const { return moves_; }
    const Extents& JobExtents() const { return extents_; }
    bool HasResult() const { return hasResult_; }
    // A warning, or an ignored kind that could change the drawing.
    bool HasWarnings() const;

    // The warnings as sentences, ready to show: the warnings first, then one
    // per ignored kind that could change the drawing (with up to
    // `examples` line numbers), then the extents when there is anything to
    // warn about. Empty for a clean run.
    std::vector<std::string> WarningTexts(int examples = 3) const;
    // The whole report as a JSON object (no trailing newline).
    std::string ToJson() const;

private:
    std::vector<Kind> kinds_;
    std::size_t last_ = 0;  // the kind found last: runs of one kind are common
    std::vector<std::string> warnings_;
    std::int64_t droppedWarnings_ = 0;
    std::int64_t moves_ = 0;
    Extents extents_;
    bool hasResult_ = false;
};

// Appends s to out as a JSON string, quoted and escaped.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace kervia
