#include "statement_reader.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kervia {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

enum : unsigned char { kText = 0, kTerminator = 1, kDropped = 2, kComma = 3 };

constexpr std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> t{};
    t[static_cast<unsigned char>(';')] = kTerminator;
    t[static_cast<unsigned char>('\n')] = kTerminator;
    t[static_cast<unsigned char>('\r')] = kTerminator;
    t[0] = kTerminator;
    t[static_cast<unsigned char>('B')] = kDropped;
    t[static_cast<unsigned char>(',')] = kComma;
    return t;
}
constexpr std::array<unsigned char, 256> kClass = MakeClasses();

inline unsigned char ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// The first byte in [p, limit) that is not plain statement text (a
// terminator, 'B' or ','), or limit. Sixteen bytes at a time where SSE2 is
// there, which is every x86-64.
inline const char* SkipText(const char* p, const char* limit) {
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi8(';'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128(), b = _mm_set1_epi8('B'), comma = _mm_set1_epi8(',');
    while (limit - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, lf)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul))),
            _mm_or_si128(_mm_cmpeq_epi8(v, b), _mm_cmpeq_epi8(v, comma)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < limit && ClassOf(*p) == kText) ++p;
    return p;
}

}  // namespace

StatementReader::StatementReader() : buf_(kBlockSize) {}

StatementReader::~StatementReader() { Close(); }

bool StatementReader::Open(const std::string& path, std::string& error) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error = std::strerror(errno);
        Close();
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        Close();
        return false;
    }
    fileSize_ = S_ISREG(st.st_mode) ? st.st_size : 0;
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Rewind();
}

bool StatementReader::Rewind() {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    len_ = pos_ = 0;
    consumedBefore_ = 0;
    line_ = stmtLine_ = 1;
    eof_ = false;
    error_.clear();
    return true;
}

void StatementReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool StatementReader::Refill() {
    if (eof_ || fd_ < 0) return false;
    consumedBefore_ += static_cast<std::int64_t>(len_);
    len_ = pos_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n > 0) {
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        eof_ = true;
        if (n < 0)
            error_ = std::strerror(errno);
        else if (consumedBefore_ < fileSize_)
            error_ = "文件在读取时被截短";  // the file shrank while being read
        return false;
    }
}

bool StatementReader::Next(std::string_view& statement) {
    for (;;) {
        // 1. Pass over terminators: they end empty statements.
        const char* base = buf_.data();
        const char* p = base + pos_;
        const char* limit = base + len_;
        for (;;) {
            while (p < limit && ClassOf(*p) == kTerminator) line_ += *p++ == '\n';
            if (p < limit) break;
            pos_ = len_;
            if (!Refill()) return false;
            base = p = buf_.data();
            limit = base + len_;
        }
        stmtLine_ = line_;
        // 2. The usual statement lies in the buffer and holds no 'B': it is
        // handed out where it lies.
        const char* const begin = p;
        for (int commas = 0;;) {
            p = SkipText(p, limit);
            if (p == limit) break;
            const unsigned char cls = ClassOf(*p);
            if (cls == kDropped) break;
            if (cls == kTerminator || ++commas == 3) {
                if (*p == '\n') ++line_;
                statement = std::string_view(begin, static_cast<std::size_t>(p - begin));
                pos_ = static_cast<std::size_t>(p + 1 - base);
                return true;
            }
            ++p;
        }
        // 3. Otherwise it is collected again from its start, across blocks and
        // without its 'B's, and up to its terminator or third comma.
        pos_ = static_cast<std::size_t>(begin - base);
        if (CollectSlowly(statement)) return true;
        if (eof_) return false;
    }
}

bool StatementReader::CollectSlowly(std::string_view& statement) {
    scratch_.clear();
    int commas = 0;
    std::size_t begin = pos_;
    std::size_t end;
    for (;;) {
        const char* p = SkipText(buf_.data() + pos_, buf_.data() + len_);
        pos_ = static_cast<std::size_t>(p - buf_.data());
        if (pos_ == len_) {
            scratch_.append(buf_.data() + begin, pos_ - begin);
            if (!Refill()) {  // the end of the data ends the final statement
                begin = end = pos_;
                break;
            }
            begin = 0;
            continue;
        }
        const char c = buf_[pos_];
        const unsigned char cls = ClassOf(c);
        if (cls == kTerminator) {
            end = pos_++;
            if (c == '\n') ++line_;
            break;
        }
        if (cls == kDropped) {
            scratch_.append(buf_.data() + begin, pos_ - begin);
            begin = ++pos_;
            continue;
        }
        // a comma: the third one ends the statement and is dropped
        if (++commas == 3) {
            end = pos_++;
            break;
        }
        ++pos_;
    }
    scratch_.append(buf_.data() + begin, end - begin);
    statement = scratch_;
    return !statement.empty();
}

}  // namespace kervia
