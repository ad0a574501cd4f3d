// The statement reader (see statement_reader.h): large block reads, the machine's cut
// and the standard cuts, line counting, and long statements kept bounded.

#include "statement_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kervia {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// What a byte is to the cut. Terminators compare highest: a NUL ends a
// statement like a line end and is noted as binary data; so is a control
// byte inside a statement, which stays part of the text.
enum : unsigned char { kText = 0, kControl = 1, kComma = 2, kDropped = 3, kTerminator = 4, kNul = 5 };

constexpr std::array<unsigned char, 256> MakeClasses(ReaderMode mode) {
    std::array<unsigned char, 256> t{};
    for (int c = 1; c < 0x20; ++c) t[c] = kControl;
    t['\t'] = t['\v'] = t['\f'] = kText;
    t[0x03] = t[0x1b] = kText;  // a label's terminator and a device-control escape: plotter text
    t['\n'] = t['\r'] = kTerminator;
    t[0] = kNul;
    if (mode == ReaderMode::Machine) {
        t[static_cast<unsigned char>(';')] = kTerminator;
        t[static_cast<unsigned char>('B')] = kDropped;
        t[static_cast<unsigned char>(',')] = kComma;
    }
    if (mode == ReaderMode::Semicolons) t[static_cast<unsigned char>(';')] = kTerminator;
    return t;
}

template <ReaderMode M>
constexpr std::array<unsigned char, 256> kClass = MakeClasses(M);

template <ReaderMode M>
inline unsigned char ClassOf(char c) {
    return kClass<M>[static_cast<unsigned char>(c)];
}

// The first byte in [p, limit) that may not be plain statement text (a
// control byte, or ';', 'B' and ',' where the cut looks at them), or limit.
// Sixteen bytes at a time where SSE2 is there, which is every x86-64.
template <ReaderMode M>
inline const char* SkipText(const char* p, const char* limit) {
#if defined(__SSE2__)
    const __m128i control = _mm_set1_epi8(0x1f), semicolon = _mm_set1_epi8(';');
    const __m128i b = _mm_set1_epi8('B'), comma = _mm_set1_epi8(',');
    while (limit - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, control), v);  // bytes up to 0x1f
        if constexpr (M != ReaderMode::Lines) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, semicolon));
        if constexpr (M == ReaderMode::Machine)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, b), _mm_cmpeq_epi8(v, comma)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < limit && ClassOf<M>(*p) == kText) ++p;
    return p;
}

// The line feeds in [p, end).
std::int64_t CountLineFeeds(const char* p, const char* end) {
    std::int64_t n = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (end - p >= 64) {
        // Each byte's lane counts up to 4 a round, at most 63 rounds at a time.
        __m128i counts = zero;
        for (int round = 0; round < 63 && end - p >= 64; ++round, p += 64) {
            const __m128i* v = reinterpret_cast<const __m128i*>(p);
            const __m128i a = _mm_add_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), lf),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(v + 1), lf));
            const __m128i b = _mm_add_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), lf),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(v + 3), lf));
            counts = _mm_sub_epi8(counts, _mm_add_epi8(a, b));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        n += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

}  // namespace

StatementReader::StatementReader() = default;  // the block buffer is made at the first read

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
    // A pipe or a terminal has no size and is read once, from where it is.
    sized_ = S_ISREG(st.st_mode);
    fileSize_ = sized_ ? st.st_size : 0;
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    Restart();
    return true;
}

bool StatementReader::Rewind() {
    // A pipe cannot be rewound; one that was just opened is at its start.
    const bool unread = consumedBefore_ == 0 && len_ == 0;
    if (fd_ < 0 || (::lseek(fd_, 0, SEEK_SET) != 0 && !(errno == ESPIPE && unread))) {
        error_ = std::strerror(errno);
        return false;
    }
    Restart();
    return true;
}

void StatementReader::Restart() {
    len_ = pos_ = 0;
    statements_ = 0;
    consumedBefore_ = 0;
    line_ = stmtLine_ = 1;
    counted_ = stmtBegin_ = 0;
    stmtLineKnown_ = true;
    binaryLine_ = 0;
    afterCr_ = false;
    eof_ = false;
    cancelled_ = false;
    error_.clear();
}

void StatementReader::CountLinesTo(std::size_t pos) const {
    if (!linesCounted_ || pos <= counted_) return;
    const char* p = buf_.data() + counted_;
    const char* const end = buf_.data() + pos;
    // The first byte looks back at the count's state, every other one at the
    // byte before it; without any CR every LF ends a line.
    std::int64_t lines = *p == '\r' || (*p == '\n' && !afterCr_);
    const bool noCr = std::memchr(p, '\r', static_cast<std::size_t>(end - p)) == nullptr;
    ++p;
    if (noCr) {
        line_ += lines + CountLineFeeds(p, end);
        afterCr_ = false;
        counted_ = pos;
        return;
    }
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (end - p >= 16) {
        // Each byte's lane counts its line ends, at most 255 rounds at a time.
        __m128i counts = zero;
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
            const __m128i ends =
                _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(v, lf)));
            counts = _mm_sub_epi8(counts, ends);
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        lines += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; p < end; ++p) lines += *p == '\r' || (*p == '\n' && p[-1] != '\r');
    line_ += lines;
    afterCr_ = end[-1] == '\r';
    counted_ = pos;
}

void StatementReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool StatementReader::Refill() {
    if (eof_ || fd_ < 0) return false;
    // A cancel is seen here too, once per block: input that holds no
    // statement (a run of terminators) or one long statement is read block
    // after block without a statement coming out. A pipe may keep the reader
    // waiting: it waits a tenth of a second at a time, looking in between.
    auto cancelled = [this] {
        if (!cancel_ || !cancel_->load(std::memory_order_relaxed)) return false;
        cancelled_ = eof_ = true;
        return true;
    };
    if (cancelled()) return false;
    // The lines of the block are counted before it is gone.
    Line();
    CountLinesTo(len_);
    counted_ = 0;
    consumedBefore_ += static_cast<std::int64_t>(len_);
    len_ = pos_ = 0;
    for (;;) {
        if (!sized_ && cancel_) {
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r == 0 || (r < 0 && errno == EINTR)) {
                if (cancelled()) return false;
                continue;
            }
        }
        if (buf_.empty()) buf_.resize(kBlockSize);
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n > 0) {
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) {
            if (cancelled()) return false;
            continue;
        }
        eof_ = true;
        if (n < 0)
            error_ = std::strerror(errno);
        else if (consumedBefore_ < fileSize_)
            error_ = "文件在读取时被截短";  // the file shrank while being read
        return false;
    }
}

template <ReaderMode M>
bool StatementReader::NextIn(std::string_view& statement) {
    for (;;) {
        // 1. Pass over terminators: they end empty statements.
        const char* base = buf_.data();
        const char* p = base + pos_;
        const char* limit = base + len_;
        for (;;) {
            unsigned char cls;
            while (p < limit && (cls = ClassOf<M>(*p)) >= kTerminator) {
                if (cls == kNul) NoteBinary(static_cast<std::size_t>(p - base));
                ++p;
            }
            if (p < limit) break;
            pos_ = len_;
            if (!Refill()) return false;
            base = p = buf_.data();
            limit = base + len_;
        }
        BeginStatement(static_cast<std::size_t>(p - base));
        // 2. The usual statement lies in the buffer and holds no 'B': it is
        // handed out where it lies.
        const char* const begin = p;
        for (int commas = 0;;) {
            p = SkipText<M>(p, limit);
            if (p == limit) break;
            const unsigned char cls = ClassOf<M>(*p);
            if (cls == kDropped) break;
            if (cls >= kTerminator || (cls == kComma && ++commas == 3)) {
                if (cls == kNul) NoteBinary(static_cast<std::size_t>(p - base));
                statement = std::string_view(begin, static_cast<std::size_t>(p - begin));
                pos_ = static_cast<std::size_t>(p + 1 - base);
                ++statements_;
                return true;
            }
            if (cls == kControl) NoteBinary(static_cast<std::size_t>(p - base));
            ++p;
        }
        // 3. Otherwise it is collected again from its start, across blocks and
        // without its 'B's, and up to its terminator or third comma.
        pos_ = static_cast<std::size_t>(begin - base);
        if (CollectSlowly<M>(statement)) {
            ++statements_;
            return true;
        }
        if (eof_) return false;
    }
}

bool StatementReader::Condense() {
    // A run of one byte repeated says no more than 64 of it to the machine's
    // readings: in HPGL six blanks already pass the third field (the rest is
    // ignored) and two equal bytes end any number's text; in G-code a run of
    // one letter adds its word again and again (only whether the words are
    // none, one I, one J or two I matters), '%' counts to two, blanks are
    // passed over. Digits and the hex digits a-f are kept: they carry value
    // (long numbers are shortened first, see NumberCondenser).
    if (!condensing_) {
        condensing_ = true;
        std::string raw;
        raw.swap(scratch_);
        numbers_.Feed(raw.data(), raw.data() + raw.size(), scratch_);
    }
    constexpr std::size_t kRun = 64;
    std::size_t out = 0;
    for (std::size_t in = 0; in < scratch_.size();) {
        const char c = scratch_[in];
        std::size_t run = 1;
        while (in + run < scratch_.size() && scratch_[in + run] == c) ++run;
        const bool carriesValue = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const std::size_t keep = carriesValue ? run : std::min(run, kRun);
        std::memmove(&scratch_[out], &scratch_[in], keep);
        out += keep;
        in += run;
    }
    scratch_.resize(out);
    if (scratch_.size() <= kMaxStatement) return true;
    // What is left cannot be told in less: the statement is refused rather
    // than kept whole, so that memory stays bounded whatever the input.
    return Refuse(kMaxStatement);
}

bool StatementReader::Refuse(std::size_t limit) {
    error_ = "第 " + std::to_string(Line()) + " 行的语句超过 " + std::to_string(limit >> 20) + " MiB";
    eof_ = true;
    condensing_ = false;
    scratch_.clear();
    scratch_.shrink_to_fit();
    return false;
}

template <ReaderMode M>
bool StatementReader::CollectSlowly(std::string_view& statement) {
    scratch_.clear();
    condensing_ = false;
    numbers_ = NumberCondenser{};
    int commas = 0;
    std::size_t begin = pos_;
    std::size_t end;
    for (;;) {
        const char* p = SkipText<M>(buf_.data() + pos_, buf_.data() + len_);
        pos_ = static_cast<std::size_t>(p - buf_.data());
        if (pos_ == len_) {
            Keep(buf_.data() + begin, pos_ - begin);
            if (scratch_.size() > kCondenseAt) {
                if constexpr (M == ReaderMode::Machine) {
                    if (!Condense()) return false;
                } else {
                    return Refuse(kCondenseAt);
                }
            }
            if (!Refill()) {  // the end of the data ends the final statement
                begin = end = pos_;
                break;
            }
            begin = 0;
            continue;
        }
        const char c = buf_[pos_];
        const unsigned char cls = ClassOf<M>(c);
        if (cls >= kTerminator) {
            if (cls == kNul) NoteBinary(pos_);
            end = pos_++;
            break;
        }
        if (cls == kDropped) {
            Keep(buf_.data() + begin, pos_ - begin);
            begin = ++pos_;
            continue;
        }
        // a comma: the third one ends the statement and is dropped
        if (cls == kComma && ++commas == 3) {
            end = pos_++;
            break;
        }
        if (cls == kControl) NoteBinary(pos_);
        ++pos_;
    }
    Keep(buf_.data() + begin, end - begin);
    if (condensing_) {
        numbers_.Finish(scratch_);
        condensing_ = false;
    }
    statement = scratch_;
    return !statement.empty();
}

template bool StatementReader::NextIn<ReaderMode::Machine>(std::string_view&);
template bool StatementReader::NextIn<ReaderMode::Lines>(std::string_view&);
template bool StatementReader::NextIn<ReaderMode::Semicolons>(std::string_view&);

}  // namespace kervia
