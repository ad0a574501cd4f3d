// The buffered command writer (see command_writer.h): formatting of the device
// commands into a large buffer, its flushes, and the copy of another file's bytes.

#include "command_writer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kervia {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kTeePiece = 64 << 10;
}  // namespace

void CommandWriter::SetLimit() {
    if (buf_.empty()) return;  // made with its limit when first wanted
    end_ = buf_.data() + (tee_ >= 0 ? kTeePiece : buf_.size());
    if (cur_ > end_) Drain();
}

CommandWriter::CommandWriter() = default;  // the buffer is made when it is first wanted

void CommandWriter::MakeBuffer() {
    if (!buf_.empty()) return;
    buf_.resize(kBufferSize);
    cur_ = buf_.data();
    end_ = buf_.data() + (tee_ >= 0 ? kTeePiece : buf_.size());
}

CommandWriter::~CommandWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool CommandWriter::Create(const std::string& path, std::string& error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    path_ = path;
    error_.clear();
    written_ = writtenBack_ = 0;
    earlyWriteback_ = false;
    MakeBuffer();
    cur_ = buf_.data();
    SetLimit();
    return true;
}

bool CommandWriter::CreateUnique(const std::string& pathTemplate, std::string& error, bool writeBack) {
    std::string name = pathTemplate;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; the files are ordinary user files. The
    // process's mask is read once (reading it means setting it, which other
    // threads making files must not see half done).
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    (void)::fchmod(fd_, 0666 & ~mask);
    path_ = name;
    error_.clear();
    written_ = writtenBack_ = 0;
    earlyWriteback_ = writeBack;
    MakeBuffer();
    cur_ = buf_.data();
    SetLimit();
    return true;
}

void CommandWriter::OpenScratch() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    error_.clear();
    written_ = writtenBack_ = 0;
    earlyWriteback_ = false;
    tee_ = -1;
    MakeBuffer();
    cur_ = buf_.data();
    SetLimit();
}

bool CommandWriter::WriteAll(const char* p, std::size_t n) {
    if (!error_.empty()) return false;
    if (fd_ < 0) return true;  // a scratch writer
    for (std::size_t done = 0; tee_ >= 0 && done < n;) {
        const ssize_t w = ::write(tee_, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            tee_ = -1;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = std::strerror(errno);
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool CommandWriter::Drain() {
    if (buf_.empty()) {  // written to before it was opened
        MakeBuffer();
        return true;
    }
    const std::size_t n = static_cast<std::size_t>(cur_ - buf_.data());
    const bool ok = WriteAll(buf_.data(), n);
    cur_ = buf_.data();
    written_ += static_cast<std::int64_t>(n);
    // Start writing back what is done, so that the flush at the end has
    // little left to wait for.
    if (ok && earlyWriteback_ && written_ - writtenBack_ >= (8 << 20)) {
        (void)::sync_file_range(fd_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
        writtenBack_ = written_;
    }
    return ok;
}

bool CommandWriter::CopyFrom(int fd) {
    if (!Drain()) return true;  // the write failure is reported by Close
    // Within the system first: no copy through this process. Not every
    // file system or kernel can: then through the buffer.
    if (tee_ < 0) {
        for (;;) {
            const ssize_t n = ::copy_file_range(fd, nullptr, fd_, nullptr, 1 << 30, 0);
            if (n > 0) {
                written_ += n;
                continue;
            }
            if (n == 0) return true;
            if (errno == EINTR) continue;
            // Not possible here, or a failure, of either file: the copy goes
            // on through the buffer, which tells a failure apart.
            break;
        }
    }
    for (;;) {
        const ssize_t n = ::read(fd, cur_, static_cast<std::size_t>(end_ - cur_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        cur_ += n;
        if (cur_ == end_ && !Drain()) return true;
    }
}

void CommandWriter::PutLarge(std::string_view s) {
    if (WriteAll(s.data(), s.size())) written_ += static_cast<std::int64_t>(s.size());
}

bool CommandWriter::Close(bool sync) {
    if (fd_ < 0) return error_.empty();
    Drain();
    if (sync && error_.empty() && ::fsync(fd_) != 0) error_ = std::strerror(errno);
    if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    tee_ = -1;
    return error_.empty();
}

}  // namespace kervia
