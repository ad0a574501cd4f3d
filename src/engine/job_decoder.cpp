// The job decoder (see job_decoder.h): device commands read back into the positions
// the machine goes through, arcs walked by the machine's own step rules.

#include "job_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "arc.h"

namespace kervia {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A signed decimal integer at s[i]; false when there is none or it does not
// fit in 40 bits (no machine count comes near).
bool Integer(std::string_view s, std::size_t& i, std::int64_t& v) {
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const std::size_t start = i;
    std::int64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        n = n * 10 + (s[i++] - '0');
        if (n > (std::int64_t{1} << 40)) return false;
    }
    if (i == start) return false;
    v = negative ? -n : n;
    return true;
}

bool Decimal(std::string_view s, std::size_t& i, double& v) {
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    if (i == start) return false;
    const std::string text(s.substr(start, i - start));
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

}  // namespace

bool JobDecoder::Feed(std::string_view bytes) {
    if (!error_.empty() || ended_) return error_.empty();
    while (!bytes.empty()) {
        const std::size_t semi = bytes.find(';');
        if (semi == std::string_view::npos) {
            pending_.append(bytes);
            return true;
        }
        bool ok;
        std::size_t length = semi;
        if (pending_.empty()) {
            ok = Command(bytes.substr(0, semi));
        } else {
            pending_.append(bytes.substr(0, semi));
            length = pending_.size();
            ok = Command(pending_);
        }
        offset_ += static_cast<std::int64_t>(length) + 1;
        pending_.clear();
        bytes.remove_prefix(semi + 1);
        if (!ok || ended_) return ok;
    }
    return true;
}

bool JobDecoder::Finish() {
    if (!error_.empty()) return false;
    if (ended_ || Trim(pending_).empty()) return true;
    const std::string last = pending_;
    pending_.clear();
    return Command(last);
}

bool JobDecoder::Fail(std::string_view command, const char* why) {
    std::string shown(Trim(command).substr(0, 40));
    error_ = "作业文件第 " + std::to_string(commands_ + 1) + " 条命令（第 " + std::to_string(offset_ + 1) +
             " 字节起）" + why + "：" + shown;
    return false;
}

bool JobDecoder::Command(std::string_view raw) {
    if (!Decode(raw)) return false;
    if (!Trim(raw).empty()) ++commands_;
    return true;
}

bool JobDecoder::Decode(std::string_view raw) {
    const std::string_view c = Trim(raw);
    if (c.empty()) return true;
    if (c == "E") {
        ended_ = true;
        return true;
    }
    if (c[0] == 'S') {
        std::size_t i = 1;
        double v[6];
        const char seps[6] = {'*', ',', '*', ',', '*', '\0'};
        for (int k = 0; k < 6; ++k) {
            if (!Decimal(c, i, v[k])) return Fail(raw, "的范围记录无法读出");
            if (seps[k] != '\0' && (i >= c.size() || c[i++] != seps[k])) return Fail(raw, "的范围记录无法读出");
        }
        if (i != c.size()) return Fail(raw, "的范围记录无法读出");
        extents_ = {true, v[0], v[1], v[2], v[3], v[4], v[5]};
        return true;
    }
    // Fields: a letter and a signed integer each; a header "M<n>" or
    // "M<n>V" may follow the motion fields.
    std::int64_t g = -1, axis = -1, f[26];
    bool seen[26] = {};
    std::size_t i = 0;
    while (i < c.size()) {
        const char letter = c[i++];
        if (letter == 'V' && seen['M' - 'A']) continue;
        if (letter < 'A' || letter > 'Z') return Fail(raw, "无法解码");
        std::int64_t v = 0;
        if (!Integer(c, i, v)) return Fail(raw, "无法解码");
        if (seen[letter - 'A']) return Fail(raw, "无法解码");
        seen[letter - 'A'] = true;
        f[letter - 'A'] = v;
        if (letter == 'G') g = v;
        if (letter == 'C') axis = v;
    }
    auto has = [&](char l) { return seen[l - 'A']; };
    auto val = [&](char l) { return has(l) ? f[l - 'A'] : 0; };
    ++moves_;
    if (g == 2 || g == 3) {
        if (!has('L') || !has('X') || !has('Y') || !has('I') || !has('J') || !has('R') || has('C') || has('Z'))
            return Fail(raw, "无法解码（圆弧缺少字段）");
        if (val('L') < 0 || val('L') > INT32_MAX || val('R') < 1 || val('R') > INT32_MAX)
            return Fail(raw, "无法解码（圆弧步数或半径无效）");
        Arc(static_cast<int>(g), val('L'), val('X'), val('Y'), val('I'), val('J'), val('R'));
        return error_.empty();
    }
    if ((g != -1 && g != 0) || axis < 1 || axis > 3 || !(has('X') || has('Y') || has('Z')))
        return Fail(raw, "无法解码");
    for (char l : {'L', 'I', 'J', 'R'})
        if (has(l)) return Fail(raw, "无法解码");
    const std::int64_t dz = val('Z');
    const bool travel = g == 0 || (dz > 0 && !has('X') && !has('Y'));
    x_ += val('X');
    y_ += val('Y');
    z_ += dz;
    sink_.OnPoint(x_, y_, z_, travel, true);
    return true;
}

void JobDecoder::Arc(int direction, std::int64_t steps, std::int64_t x0, std::int64_t y0, std::int64_t cx,
                     std::int64_t cy, std::int64_t r) {
    // The machine walks the arc from the start it is given; the tool goes
    // the same steps from where it stands.
    if (steps == 0 || (x0 == cx && y0 == cy)) return;
    arc::StepWalker s(x0, y0, cx, cy, r, direction);
    const std::int64_t baseX = x_ - x0, baseY = y_ - y0;
    // A tick takes no step only while the point is close to the centre for
    // the radius it is paced by; a walk that idles far longer than any arc
    // the converter writes is refused instead of run for hours.
    const std::int64_t tickLimit = steps * 4 + (std::int64_t{1} << 26);
    std::int64_t taken = 0, ticks = 0;
    std::int64_t lastX = s.x, lastY = s.y;
    // Points of the walk kept where the chord to the last kept point would
    // stray more than the tolerance t from the circle: a chord c strays
    // c^2 / 8r, so one is kept once c^2 (a whole number) reaches 8rt.
    const std::int64_t chordSquared =
        static_cast<std::int64_t>(std::ceil(8.0 * static_cast<double>(r) * arcTolerance_));
    const int ccw = direction == arc::kCounterClockwise;
    // The ticks of StepWalker::Tick, with the quadrant classified only where
    // it can change: within one, the step directions are fixed and u and w
    // stay |x - cx| and |y - cy|, so it is left only through u or w = 0.
    std::int64_t x = s.x, y = s.y, u = s.u, w = s.w, p = s.p, q = s.q;
    while (taken < steps) {
        const signed char* d = arc::kStepSigns[ccw][arc::Quadrant(x, y, cx, cy, direction) - 1];
        const std::int64_t dx = d[0], du = d[1], dy = d[2], dw = d[3];
        // One tick; whether an axis steps is unpredictable tick by tick, so
        // selects (which the compiler makes without branches), not ifs.
        const auto tick = [&] {
            p += w;
            q += u;
            const std::int64_t pr = p - r, qr = q - r;
            const bool sx = pr >= 0, sy = qr >= 0;
            p = sx ? pr : p;
            q = sy ? qr : q;
            x += sx ? dx : 0;
            u += sx ? du : 0;
            y += sy ? dy : 0;
            w += sy ? dw : 0;
            taken += static_cast<int>(sx) + static_cast<int>(sy);
        };
        do {
            // A run of ticks that can neither finish the arc (two steps a
            // tick at most), nor leave the quadrant (u or w falls by one a
            // step at most), nor make a chord to keep (each coordinate moves
            // by one a tick at most) goes without a look after each tick.
            const std::int64_t ax = std::abs(x - lastX), ay = std::abs(y - lastY);
            std::int64_t run = (steps - taken) / 2;
            if (du < 0) run = std::min(run, u - 1);
            if (dw < 0) run = std::min(run, w - 1);
            run = std::min(run, tickLimit - ticks);
            if (run >= 16) {
                // The chord after k more ticks is at most (ax + k, ay + k).
                const double a = static_cast<double>(ax), b = static_cast<double>(ay);
                const double t = static_cast<double>(chordSquared);
                // (a + k)^2 + (b + k)^2 < t  <=>  k below the positive root.
                const double half = (a + b) / 2.0;
                const double disc = half * half - (a * a + b * b - t) / 2.0;
                const double root = disc > 0 ? -half + std::sqrt(disc) : 0.0;
                run = std::min<std::int64_t>(run, static_cast<std::int64_t>(root) - 1);
            }
            if (run >= 16) {
                for (std::int64_t k = 0; k < run; ++k) tick();
                ticks += run;
                continue;
            }
            if (p + w < r && q + u < r) {
                // Ticks that step neither axis: taken at once, all but the
                // last (which the tick below runs).
                std::int64_t idle = INT64_MAX;
                if (w > 0) idle = (r - p + w - 1) / w;
                if (u > 0) idle = std::min(idle, (r - q + u - 1) / u);
                if (idle == INT64_MAX || idle - 1 > tickLimit - ticks) {
                    Fail(direction == arc::kClockwise ? "G2" : "G3", "无法解码（圆弧步进不前）");
                    return;
                }
                p += (idle - 1) * w;
                q += (idle - 1) * u;
                ticks += idle - 1;
            }
            tick();
            if (++ticks > tickLimit) {
                Fail(direction == arc::kClockwise ? "G2" : "G3", "无法解码（圆弧步进不前）");
                return;
            }
            const std::int64_t ex = x - lastX, ey = y - lastY;
            if ((ex != 0 || ey != 0) && ex * ex + ey * ey >= chordSquared) {
                sink_.OnPoint(baseX + x, baseY + y, z_, false, false);
                lastX = x;
                lastY = y;
            }
        } while (taken < steps && u != 0 && w != 0);
    }
    x_ = baseX + x;
    y_ = baseY + y;
    if (lastX != x || lastY != y) sink_.OnPoint(x_, y_, z_, false, true);
}

bool DecodeJobFile(const std::string& path, IJobPathSink& sink, JobExtentsRecord& extents, std::int64_t& moves,
                   std::string& error, JobDecodeProgress progress, void* context, double arcTolerance) {
    error.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "无法打开作业文件 " + path + "：" + std::strerror(errno);
        return false;
    }
    std::int64_t total = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        total = std::max<long>(0, std::ftell(file.get()));
        std::rewind(file.get());
    }
    JobDecoder decoder(sink);
    decoder.SetArcTolerance(arcTolerance);
    std::vector<char> block(std::size_t{256} << 10);
    std::int64_t done = 0;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        done += static_cast<std::int64_t>(got);
        if (!decoder.Feed(std::string_view(block.data(), got))) {
            error = decoder.Error();
            return false;
        }
        if (decoder.Ended()) break;
        if (got < block.size()) {
            if (std::ferror(file.get())) {
                error = "读取作业文件失败 " + path + "：" + std::strerror(errno);
                return false;
            }
            break;
        }
        if (progress && !progress(context, done, std::max(total, done))) return false;
    }
    if (!decoder.Finish()) {
        error = decoder.Error();
        return false;
    }
    extents = decoder.Extents();
    moves = decoder.Moves();
    return true;
}

}  // namespace kervia
