// Pass 2: the device commands become the job file. The extents record goes
// to the front, line ends are dropped, and runs of feed moves that go on in
// nearly the same direction are grouped under a length header. Each command
// is grouped as pass 1 forms it (GroupCommand); ProcessTempStatement reads
// one from the text of an intermediate file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "data_dir.h"
#include "job_converter.h"
#include "language.h"
#include "lexing.h"

namespace kervia {
namespace {

inline std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

}  // namespace

namespace {

// The cosine of the corner at the joint, computed exactly as the angle in
// CornerAngle needs it; false when a move has no length (angle 0).
bool CornerCosine(std::int32_t ax, std::int32_t ay, std::int32_t az, std::int32_t bx, std::int32_t by, std::int32_t bz,
                  double& c) {
    // 1.-2. Lengths of the previous move, the current move and their sum, in
    // hundreds of pulses (the sum taken in integers first).
    const double a[3] = {0.01 * ax, 0.01 * ay, 0.01 * az};
    const double b[3] = {0.01 * bx, 0.01 * by, 0.01 * bz};
    const double s[3] = {0.01 * (static_cast<std::int64_t>(ax) + bx), 0.01 * (static_cast<std::int64_t>(ay) + by),
                         0.01 * (static_cast<std::int64_t>(az) + bz)};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const double ls = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // 3. A move of no length makes no corner.
    if (la == 0.0 || lb == 0.0) return false;
    // 4. The law of cosines.
    c = (lb * lb + la * la - ls * ls) / (2.0 * lb * la);
    return true;
}

constexpr double kDegreesPerRadian = 57.29582790879778;  // 180 / 3.14159

// 5.-6. Whole degrees, rounded up only past one half.
int AngleOfCosine(double c) {
    if (c < -1.0) return 180;
    if (c > 1.0) return 0;
    const double deg = std::acos(c) * kDegreesPerRadian;
    const int n = static_cast<int>(deg);
    return deg - n > 0.5 ? n + 1 : n;
}

// The angle is below `limit` degrees exactly when the cosine is at least the
// cosine of (limit - 0.5) degrees. Comparing cosines saves the arc cosine; a
// cosine within a hair of the threshold is settled by the angle itself, so
// the decision is the same as CornerAngle's to the last bit.
bool AngleBelow(double c, int limit, double threshold) {
    if (c - threshold > 1e-9) return true;
    if (threshold - c > 1e-9) return false;
    return AngleOfCosine(c) < limit;
}

// What the joint of two feed moves is to the grouping: a corner (angle under
// 160 degrees, or a move of no length), a gentle turn (160 to 174), or going
// straight on (175 and more).
enum class Corner { Sharp, Gentle, StraightOn };

// The thresholds: an angle is under `limit` degrees exactly when its cosine
// is above that of limit - 0.5.
struct CornerThresholds {
    double sharp = std::cos(159.5 / kDegreesPerRadian);
    double gentle = std::cos(174.5 / kDegreesPerRadian);
};

Corner CornerOfCosine(double c, const CornerThresholds& t) {
    if (AngleBelow(c, 160, t.sharp)) return Corner::Sharp;
    return AngleBelow(c, 175, t.gentle) ? Corner::Gentle : Corner::StraightOn;
}

// The same decision, mostly without CornerCosine's square roots. Over a, b
// and a + b the law of cosines gives c = -a.b / (|a| |b|): the cosine is
// above a threshold t (negative, near -1) when a.b <= 0, or else when
// (a.b)^2 < t^2 |a|^2 |b|^2, all of it products of the integers. Computed
// so, c is within a few units of the last place of the true cosine, while
// CornerCosine's rounding grows with (|a|^2 + |b|^2) / (|a| |b|). Where the
// two could fall on different sides of a threshold's 1e-9 band,
// CornerCosine decides, as it always did.
Corner CornerOf(std::int32_t ax, std::int32_t ay, std::int32_t az, std::int32_t bx, std::int32_t by,
                std::int32_t bz) {
    static const CornerThresholds t;
    const double a[3] = {static_cast<double>(ax), static_cast<double>(ay), static_cast<double>(az)};
    const double b[3] = {static_cast<double>(bx), static_cast<double>(by), static_cast<double>(bz)};
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // |c - t| > doubt for sure when |c^2 - t^2| > 2 doubt (both lie in
    // [-1, 0)); in units of |a|^2 |b|^2, with |a| |b| <= (|a|^2 + |b|^2) / 2.
    constexpr double kEps = 2.220446049250313e-16;
    const double p = aa * bb, dd = dot * dot, sum = aa + bb;
    const double doubt = 2 * (1e-9 * p + 128 * kEps * sum * sum + 64 * kEps * p);
    const double sharp = t.sharp * t.sharp * p - dd, gentle = t.gentle * t.gentle * p - dd;
    // A move of no length makes no corner; a.b <= 0 is a right angle or
    // less. (One branch for all of it: the sign of a.b is anybody's guess.)
    if ((aa == 0.0) | (bb == 0.0) | (dot <= 0.0) | (sharp > doubt)) return Corner::Sharp;
    if ((sharp < -doubt) & (gentle > doubt)) return Corner::Gentle;
    if ((sharp < -doubt) & (gentle < -doubt)) return Corner::StraightOn;
    double exact;
    if (!CornerCosine(ax, ay, az, bx, by, bz, exact)) return Corner::Sharp;
    return CornerOfCosine(exact, t);
}

}  // namespace

int CJobConverter::CornerAngle(std::int32_t ax, std::int32_t ay, std::int32_t az, std::int32_t bx, std::int32_t by,
                               std::int32_t bz) {
    double c;
    return CornerCosine(ax, ay, az, bx, by, bz, c) ? AngleOfCosine(c) : 0;
}

void CJobConverter::ProcessTempStatement(std::string_view stmt) {
    // 1. The values of the statement, in one pass over its text.
    std::int64_t x = 0, y = 0, z = 0;
    int axisCode = 0, g = 1;
    bool endOfJob = false;
    const char* p = stmt.data();
    const char* const end = p + stmt.size();
    while (p < end) {
        const char c = *p++;
        if (c == 'X' || c == 'Y' || c == 'Z') {
            // atol of the run of digits and '-' that follows
            const bool negative = p < end && *p == '-';
            p += negative;
            // At most 12 digits count: the value saturates far beyond 32 bits.
            const char* const digitsEnd = p + std::min<std::ptrdiff_t>(end - p, 12);
            std::int64_t v = 0;
            for (; p < digitsEnd && IsDigit(*p); ++p) v = v * 10 + (*p - '0');
            while (p < end && (IsDigit(*p) || *p == '-')) ++p;
            (c == 'X' ? x : c == 'Y' ? y : z) = negative ? -v : v;
        } else if (c == 'C' || c == 'G') {
            const char* const digitsEnd = p + std::min<std::ptrdiff_t>(end - p, 9);
            int v = 0;
            for (; p < digitsEnd && IsDigit(*p); ++p) v = v * 10 + (*p - '0');
            while (p < end && IsDigit(*p)) ++p;
            (c == 'C' ? axisCode : g) = v;
        } else if (c == 'E') {
            endOfJob = true;
        } else {
            while (p < end && IsDigit(*p)) ++p;
        }
    }
    // 4. The end of the job.
    if (endOfJob) {
        EndGroups();
        m_bEnd = true;
        return;
    }
    GroupCommand(stmt, Clamp32(x), Clamp32(y), Clamp32(z), axisCode, g);
}

void CJobConverter::GroupCommand(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t z, int axisCode,
                                 int g) {
    // 2. The dominant displacement, its size (at most INT32_MAX). Without
    // branches: which axis and which sign come at random in a drawing.
    const std::int32_t byAxis[4] = {0, x, y, z};
    std::int64_t size = axisCode >= 0 && axisCode <= 3 ? byAxis[axisCode] : 0;
    size = size < 0 ? -size : size;
    const std::int32_t dominant = static_cast<std::int32_t>(size > INT32_MAX ? INT32_MAX : size);
    // 3., 5. A new group unless this is a feed move going on in nearly the
    // same direction (the corner is needed only then).
    bool newGroup = (x == 0 && y == 0) || g != 1;
    if (!newGroup) {
        switch (CornerOf(m_nPrevX, m_nPrevY, m_nPrevZ, x, y, z)) {
            case Corner::Sharp: newGroup = true; break;
            case Corner::Gentle:
                if (dominant < m_nHalfMmPulses)
                    m_bGroupV = true;  // a short move at a gentle corner
                else
                    newGroup = true;
                break;
            case Corner::StraightOn: break;
        }
    }
    if (newGroup) FlushGroup();
    // 6.-7.
    AppendToGroup(text);
    // Past the 32-bit range the flush fails; the total stops growing there.
    if (m_nGroupTotal <= INT32_MAX) m_nGroupTotal += dominant;
    m_nPrevX = x;
    m_nPrevY = y;
    m_nPrevZ = z;
}

void CJobConverter::EndGroups() {
    FlushGroup();
    m_groupOut->Put("E;");
}

void CJobConverter::FailGrouping(const std::string& message) {
    // Along with pass 1 the failure waits for the pass's end, and nothing
    // more is grouped.
    if (m_groupOut == &m_fileOut) {
        Fail(message);
    } else {
        if (m_strGroupError.empty()) m_strGroupError = message;
        m_bGrouping = false;
    }
}

bool CJobConverter::StartGroupingAlongside() {
    std::string why;
    m_bodyOut = std::make_unique<CommandWriter>();
    // Only the job file goes to disk: the body is read back at once.
    if (!m_bodyOut->CreateUnique(PrivateFileTemplate(m_ctx.dataDir, m_ctx.inputTitle, "body"), why, false)) {
        Fail("失败创建 " + JobPath() + ". (" + SystemReason(why) + ")");
        m_bodyOut.reset();
        return false;
    }
    m_strBodyPath = m_bodyOut->Path();
    m_strGroupError.clear();
    m_groupOut = m_bodyOut.get();
    m_bGrouping = true;
    return true;
}

GroupSpill::~GroupSpill() {
    if (file_) std::fclose(file_);
}

bool GroupSpill::Append(const std::string& text) {
    if (!file_ && !(file_ = std::tmpfile())) return false;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return false;
    size_ += static_cast<std::int64_t>(text.size());
    return true;
}

bool GroupSpill::CopyTo(CommandWriter& out) {
    if (size_ == 0) return true;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    char buf[1 << 16];
    std::int64_t left = size_;
    while (left > 0) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, file_);
        if (n == 0) return false;
        out.Put(std::string_view(buf, n));
        left -= static_cast<std::int64_t>(n);
    }
    Clear();
    return true;
}

void GroupSpill::Clear() {
    if (file_) std::fseek(file_, 0, SEEK_SET);
    size_ = 0;
}

void CJobConverter::AppendToGroup(std::string_view stmt) {
    // The first command of a group goes out at once: its header follows it.
    if (m_nGroupCount++ == 0) {
        m_groupOut->Put(stmt);
        return;
    }
    // The rest of the group is written as soon as the header is known; until
    // then it waits here, moved to the output's side file when it grows large
    // so that a group of millions of moves keeps memory flat.
    m_strGroupRest.append(stmt);
    m_strGroupRest.push_back(';');
    constexpr std::size_t kKeepInMemory = 4 << 20;
    if (m_strGroupRest.size() > kKeepInMemory) {
        if (!m_groupSpill.Append(m_strGroupRest))
            FailGrouping("失败写入临时文件. (" + SystemReason(std::strerror(errno)) + ")");
        m_strGroupRest.clear();
    }
}

void CJobConverter::FlushGroup() {
    if (m_nGroupCount == 0) {
        m_nGroupTotal = 0;
        return;
    }
    CommandWriter& out = *m_groupOut;  // where the group's first command is
    if (m_nGroupCount == 1) {
        out.Put("M0;");
    } else {
        if (m_nGroupTotal > INT32_MAX) {
            FailGrouping("数值超出范围 (分组总长超过 32 位脉冲数)");
            return;
        }
        out.Put('M');
        out.PutInt(m_nGroupTotal);
        if (m_bGroupV) out.Put('V');
        m_bGroupV = false;
        out.Put(';');
        if (!m_groupSpill.CopyTo(out))
            FailGrouping("失败读取临时文件. (" + SystemReason(std::strerror(errno)) + ")");
        out.Put(m_strGroupRest);
    }
    m_strGroupRest.clear();
    m_nGroupCount = 0;
    m_nGroupTotal = 0;
}

std::string CJobConverter::AssembleJobFile(const std::string& bodyPath) {
    if (CancelRequested()) return kNull;
    std::string why;
    if (!m_fileOut.CreateUnique(PrivateFileTemplate(m_ctx.dataDir, m_ctx.inputTitle, "kvj"), why)) {
        Fail("失败创建 " + JobPath() + ". (" + SystemReason(why) + ")");
        return kNull;
    }
    m_strJobTempPath = m_fileOut.Path();
    // The extents record of this converter's pass 1, written again from the
    // same extents; then the body.
    WriteExtentsRecord();
    const int fd = ::open(bodyPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("失败读取临时文件. (" + SystemReason(std::strerror(errno)) + ")");
    } else {
        if (!m_fileOut.CopyFrom(fd)) Fail("失败读取临时文件. (" + SystemReason(std::strerror(errno)) + ")");
        ::close(fd);
    }
    // Complete on disk before it may take the job file's name.
    return EndPass(!Failed(), true, JobPath()) ? m_ctx.inputTitle + ".kvj" : kNull;
}

}  // namespace kervia
