// Pass 2: the intermediate file becomes the job file. The extents record goes
// to the front, line ends are dropped, and runs of feed moves that go on in
// nearly the same direction are grouped under a length header.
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
    m_nStmtX = Clamp32(x);
    m_nStmtY = Clamp32(y);
    m_nStmtZ = Clamp32(z);
    // 2. The dominant displacement.
    m_nStmtDominant = axisCode == 1 ? m_nStmtX : axisCode == 2 ? m_nStmtY : axisCode == 3 ? m_nStmtZ : 0;
    if (m_nStmtDominant < 0) m_nStmtDominant = m_nStmtDominant == INT32_MIN ? INT32_MAX : -m_nStmtDominant;
    // 4. The end of the job.
    if (endOfJob) {
        FlushGroup();
        m_fileOut.Put("E;");
        m_bEnd = true;
        return;
    }
    // 3., 5. A new group unless this is a feed move going on in nearly the
    // same direction (the corner is needed only then).
    bool newGroup = (m_nStmtX == 0 && m_nStmtY == 0) || g != 1;
    if (!newGroup) {
        // angle < 160: a corner; 160 to 174: gentle; 175 and more: straight on.
        static const double kCos159_5 = std::cos(159.5 / kDegreesPerRadian);
        static const double kCos174_5 = std::cos(174.5 / kDegreesPerRadian);
        double c;
        if (!CornerCosine(m_nPrevX, m_nPrevY, m_nPrevZ, m_nStmtX, m_nStmtY, m_nStmtZ, c) ||
            AngleBelow(c, 160, kCos159_5)) {
            newGroup = true;
        } else if (AngleBelow(c, 175, kCos174_5)) {
            if (m_nStmtDominant < m_nHalfMmPulses)
                m_bGroupV = true;  // a short move at a gentle corner
            else
                newGroup = true;
        }
    }
    if (newGroup) FlushGroup();
    // 6.-7.
    AppendToGroup(stmt);
    // Past the 32-bit range the flush fails; the total stops growing there.
    if (m_nGroupTotal <= INT32_MAX) m_nGroupTotal += m_nStmtDominant;
    m_nPrevX = m_nStmtX;
    m_nPrevY = m_nStmtY;
    m_nPrevZ = m_nStmtZ;
    m_nPrevDominant = m_nStmtDominant;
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
    if (m_nGroupCount++ == 0) {
        m_strGroupFirst.assign(stmt);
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
            Fail("失败写入临时文件. (" + SystemReason(std::strerror(errno)) + ")");
        m_strGroupRest.clear();
    }
}

void CJobConverter::FlushGroup() {
    if (m_nGroupCount == 0) {
        m_nGroupTotal = 0;
        return;
    }
    m_fileOut.Put(m_strGroupFirst);
    if (m_nGroupCount == 1) {
        m_fileOut.Put("M0;");
    } else {
        if (m_nGroupTotal > INT32_MAX) {
            Fail("数值超出范围 (分组总长超过 32 位脉冲数)");
            return;
        }
        m_fileOut.Put('M');
        m_fileOut.PutInt(m_nGroupTotal);
        if (m_bGroupV) m_fileOut.Put('V');
        m_bGroupV = false;
        m_fileOut.Put(';');
        if (!m_groupSpill.CopyTo(m_fileOut)) Fail("失败读取临时文件. (" + SystemReason(std::strerror(errno)) + ")");
        m_fileOut.Put(m_strGroupRest);
    }
    m_strGroupFirst.clear();
    m_strGroupRest.clear();
    m_nGroupCount = 0;
    m_nGroupTotal = 0;
}

bool CJobConverter::CopyExtentsRecord(const std::string& tempPath) {
    // The record is the text from the last 'S' of the file's tail up to the
    // next ';': commands never contain an 'S'.
    const int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char tail[4096];
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t from = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
    const ssize_t n = size >= 0 ? ::pread(fd, tail, static_cast<std::size_t>(size - from), from) : -1;
    ::close(fd);
    if (n <= 0) return false;
    const std::string_view text(tail, static_cast<std::size_t>(n));
    const std::size_t s = text.rfind('S');
    if (s == std::string_view::npos) return false;
    const std::size_t semicolon = text.find(';', s);
    if (semicolon == std::string_view::npos) return false;
    m_fileOut.Put(text.substr(s, semicolon + 1 - s));
    return true;
}

std::string CJobConverter::BuildJobFile(const std::string& tempPath) {
    const bool complete = GroupCommands(tempPath);
    // Complete on disk before it may take the job file's name.
    return EndPass(complete, true, JobPath()) ? m_ctx.inputTitle + ".kvj" : kNull;
}

bool CJobConverter::GroupCommands(const std::string& tempPath) {
    // 1.-2. Start state; a cancel before the pass touches nothing.
    Reset();
    if (CancelRequested()) return false;
    // 3. The intermediate file.
    std::string why;
    m_fileIn.SetMode(ReaderMode::Machine);  // the device commands, whatever read the input
    m_fileIn.SetLinesCounted(false);        // no message of this pass names a line
    if (!m_fileIn.Open(tempPath, why)) {
        Fail("失败打开: " + tempPath + ". (" + SystemReason(why) + ")");
        return false;
    }
    // 4. The job file, under a temporary name until it is complete.
    if (!m_fileOut.CreateUnique(PrivateFileTemplate(m_ctx.dataDir, m_ctx.inputTitle, "kvj"), why)) {
        Fail("失败创建 " + JobPath() + ". (" + SystemReason(why) + ")");
        return false;
    }
    m_strJobTempPath = m_fileOut.Path();
    // 5. Extents first.
    if (!CopyExtentsRecord(tempPath)) {
        Fail("中间文件已损坏: " + tempPath);
        return false;
    }
    // 6.-7. The commands, grouped, until "E"; the data may not end before it.
    m_observer.OnProgressRange(m_fileIn.ChunkCount());
    const LoopEnd end = RunStatements(&CJobConverter::GroupStatement);
    if (end == LoopEnd::EndOfData) Fail("中间文件已损坏: " + tempPath);
    return end == LoopEnd::EndMark;
}

std::string CJobConverter::GroupIntoBody(const std::string& streamPath) {
    // Steps 3., 4. and 6.-7. of GroupCommands, the body going to a file of
    // its own; the extents record follows only at the end of pass 1.
    Reset();
    if (CancelRequested()) return kNull;
    std::string why;
    m_fileIn.SetMode(ReaderMode::Machine);
    m_fileIn.SetLinesCounted(false);
    if (!m_fileIn.Open(streamPath, why)) {
        Fail("失败打开: " + KeptTempPath() + ". (" + SystemReason(why) + ")");
        return kNull;
    }
    if (!m_fileOut.CreateUnique(PrivateFileTemplate(m_ctx.dataDir, m_ctx.inputTitle, "body"), why)) {
        Fail("失败创建 " + JobPath() + ". (" + SystemReason(why) + ")");
        m_fileIn.Close();
        return kNull;
    }
    const std::string bodyPath = m_fileOut.Path();
    const LoopEnd end = RunStatements(&CJobConverter::GroupStatement);
    if (end == LoopEnd::EndOfData) Fail("中间文件已损坏: " + KeptTempPath());
    if (!EndPass(end == LoopEnd::EndMark, false, JobPath())) {
        ::unlink(bodyPath.c_str());
        return kNull;
    }
    return bodyPath;
}

std::string CJobConverter::AssembleJobFile(const std::string& tempPath, const std::string& bodyPath) {
    if (CancelRequested()) return kNull;
    std::string why;
    if (!m_fileOut.CreateUnique(PrivateFileTemplate(m_ctx.dataDir, m_ctx.inputTitle, "kvj"), why)) {
        Fail("失败创建 " + JobPath() + ". (" + SystemReason(why) + ")");
        return kNull;
    }
    m_strJobTempPath = m_fileOut.Path();
    bool complete = CopyExtentsRecord(tempPath);
    if (!complete) Fail("中间文件已损坏: " + tempPath);
    const int fd = complete ? ::open(bodyPath.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (complete && fd < 0) Fail("失败读取临时文件. (" + SystemReason(std::strerror(errno)) + ")");
    if (fd >= 0) {
        if (!m_fileOut.CopyFrom(fd)) Fail("失败读取临时文件. (" + SystemReason(std::strerror(errno)) + ")");
        ::close(fd);
    }
    // Complete on disk before it may take the job file's name.
    return EndPass(!Failed(), true, JobPath()) ? m_ctx.inputTitle + ".kvj" : kNull;
}

}  // namespace kervia
