// The conversion report (see report.h): counting what the run did not use, its
// warning texts and its JSON form for the command line.

#include "report.h"

#include <algorithm>
#include <cstring>

#include "numbers.h"

namespace kervia {
namespace {

// The kind that takes every kind beyond kMaxKinds; it is itself exempt from that limit, so it
// always finds a slot.
constexpr std::string_view kOther = "other";

// The buffer has room for the 330 characters FormatFixed2 may write.
std::string Fixed2(double v) {
    char buf[340];
    return std::string(buf, FormatFixed2(buf, v));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void ConversionReport::Ignored(std::string_view kind, std::int64_t line, Severity severity) {
    // Names are cut to fit the fixed name array, so two long names that share their first 23
    // characters count as one kind.
    if (kind.size() > kNameSize) kind = kind.substr(0, kNameSize);
    // The kind found last is tried first; on an empty table last_ is 0, which is not below size(),
    // so the search runs.
    if (last_ >= kinds_.size() || kinds_[last_].Name() != kind) {
        std::size_t i = 0;
        while (i < kinds_.size() && kinds_[i].Name() != kind) ++i;
        if (i == kinds_.size()) {
            // A full table sends the new kind to "other"; that call adds "other" as the 49th entry
            // at most once and does not recurse further.
            if (kinds_.size() >= kMaxKinds && kind != kOther) {
                Ignored(kOther, line, severity);
                return;
            }
            // Room for kMaxKinds plus "other", so push_back never reallocates after the first
            // kind.
            if (kinds_.empty()) kinds_.reserve(kMaxKinds + 1);
            Kind k;
            std::memcpy(k.name, kind.data(), kind.size());
            k.size = static_cast<std::uint8_t>(kind.size());
            kinds_.push_back(k);
        }
        last_ = i;
    }
    Kind& k = kinds_[last_];
    ++k.count;
    // Severity only rises: one warning occurrence marks the whole kind as Warning.
    if (severity == Severity::Warning) k.severity = Severity::Warning;
    // Consecutive hits on one line keep that line once, up to kFirstLines lines.
    if (k.kept < kFirstLines && (k.kept == 0 || k.lines[k.kept - 1] != line)) k.lines[k.kept++] = line;
}

bool ConversionReport::LinesKept(std::string_view kind) const {
    return std::any_of(kinds_.begin(), kinds_.end(),
                       [kind](const Kind& k) { return k.kept == kFirstLines && k.Name() == kind; });
}

// Only a kind already in the table grows; an unseen name is not added.
void ConversionReport::CountMore(std::string_view kind, std::int64_t n) {
    for (Kind& k : kinds_)
        if (k.Name() == kind) k.count += n;
}

void ConversionReport::Warn(std::string text) {
    // Warnings past kMaxWarnings are only counted, and WarningTexts and ToJson report the count.
    if (warnings_.size() >= kMaxWarnings) {
        ++droppedWarnings_;
        return;
    }
    warnings_.push_back(std::move(text));
}

void ConversionReport::SetResult(std::int64_t moves, const Extents& extents) {
    moves_ = moves;
    extents_ = extents;
    hasResult_ = true;
}

bool ConversionReport::HasWarnings() const {
    if (!warnings_.empty()) return true;
    return std::any_of(kinds_.begin(), kinds_.end(), [](const Kind& k) { return k.severity == Severity::Warning; });
}

std::vector<std::string> ConversionReport::WarningTexts(int examples) const {
    std::vector<std::string> out = warnings_;
    if (droppedWarnings_ > 0) out.push_back("and " + std::to_string(droppedWarnings_) + " more warnings");
    for (const Kind& k : kinds_) {
        if (k.severity != Severity::Warning) continue;
        // A bare name ("LB", "G64") was passed over; a phrase says what happened.
        const bool phrase = k.Name().find(' ') != std::string_view::npos;
        std::string text = phrase ? std::string(k.Name()) : "ignored: " + std::string(k.Name());
        text += " x" + std::to_string(k.count) + " (line";
        if (k.kept > 1) text += 's';
        const int shown = std::min(k.kept, std::max(examples, 1));
        for (int i = 0; i < shown; ++i) text += (i == 0 ? " " : ", ") + std::to_string(k.lines[i]);
        if (k.count > shown) text += ", ...";
        text += ')';
        out.push_back(std::move(text));
    }
    // The extents come only after some other warning and only once SetResult has run, so a clean
    // run stays empty.
    if (!out.empty() && hasResult_) {
        const Extents& e = extents_;
        out.push_back("the job spans X " + Fixed2(e.minX) + " to " + Fixed2(e.maxX) + " mm, Y " + Fixed2(e.minY) +
                      " to " + Fixed2(e.maxY) + " mm, Z " + Fixed2(e.minZ) + " to " + Fixed2(e.maxZ) + " mm");
    }
    return out;
}

std::string ConversionReport::ToJson() const {
    std::string out = "{";
    if (hasResult_) {
        const Extents& e = extents_;
        out += "\"moves\": " + std::to_string(moves_) + ", \"extents_mm\": {\"x\": [" + Fixed2(e.minX) + ", " +
               Fixed2(e.maxX) + "], \"y\": [" + Fixed2(e.minY) + ", " + Fixed2(e.maxY) + "], \"z\": [" +
               Fixed2(e.minZ) + ", " + Fixed2(e.maxZ) + "]}, ";
    }
    out += "\"warnings\": [";
    for (std::size_t i = 0; i < warnings_.size(); ++i) {
        if (i > 0) out += ", ";
        AppendJsonString(out, warnings_[i]);
    }
    // Unlike WarningTexts, JSON lists every kind, harmless ones too, with all its kept lines.
    out += "], \"more_warnings\": " + std::to_string(droppedWarnings_) + ", \"ignored\": [";
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        const Kind& k = kinds_[i];
        if (i > 0) out += ", ";
        out += "{\"kind\": ";
        AppendJsonString(out, k.Name());
        out += ", \"count\": " + std::to_string(k.count) + ", \"warning\": ";
        out += k.severity == Severity::Warning ? "true" : "false";
        out += ", \"first_lines\": [";
        for (int j = 0; j < k.kept; ++j) out += (j == 0 ? "" : ", ") + std::to_string(k.lines[j]);
        out += "]}";
    }
    out += "]}";
    return out;
}

}  // namespace kervia
