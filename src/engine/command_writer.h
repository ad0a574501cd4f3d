// Buffered output of command text: large writes, no per-command allocation,
// locale-independent number formatting.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "numbers.h"

namespace kervia {

class CommandWriter {
public:
    CommandWriter();
    ~CommandWriter();
    CommandWriter(const CommandWriter&) = delete;
    CommandWriter& operator=(const CommandWriter&) = delete;

    // Creates (or truncates) the file. False with `error` set on failure.
    bool Create(const std::string& path, std::string& error);
    // Creates a new file with a unique name from `pathTemplate` (ending in
    // XXXXXX, which is replaced); the name is in Path(). The file is made
    // exclusively: never an existing name, never through a link. With
    // `writeBack`, what is written goes to disk early (a file to be flushed
    // when closed).
    bool CreateUnique(const std::string& pathTemplate, std::string& error, bool writeBack = true);
    // A writer with no file: commands are formed in its buffer (Reserve,
    // Commit) for someone to read them there, and dropped as it fills.
    void OpenScratch();
    // Writes what is buffered, optionally flushes to disk, and closes. False
    // (with Error() set) when any write failed.
    bool Close(bool sync);
    const std::string& Path() const { return path_; }
    // Every byte written to the file from now on goes to `fd` as well (a
    // pipe to a reader on another thread; -1 for none). A failed write
    // there only ends the copying. The bytes then go out in small pieces,
    // so that the reader follows closely and has little left at the end.
    void TeeTo(int fd) {
        tee_ = fd;
        SetLimit();
    }
    const std::string& Error() const { return error_; }

    void Put(std::string_view s) {
        if (end_ - cur_ < static_cast<std::ptrdiff_t>(s.size())) {
            if (!Drain() || static_cast<std::size_t>(end_ - cur_) < s.size()) {
                PutLarge(s);
                return;
            }
        }
        std::memcpy(cur_, s.data(), s.size());
        cur_ += s.size();
    }
    void Put(char c) {
        if (cur_ == end_) Drain();
        *cur_++ = c;
    }
    void PutInt(std::int64_t v) {
        if (end_ - cur_ < 24) Drain();
        cur_ = FormatInt(cur_, v);
    }
    // Everything from the open file `fd` (read from where it is to its
    // end), copied by the system where it can. False when reading `fd`
    // failed (errno set); a failed write shows in Close() as usual.
    bool CopyFrom(int fd);
    // A run of short pieces: make sure `n` bytes fit, then write at Cursor().
    char* Reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) Drain();
        return cur_;
    }
    void Commit(char* newCursor) { cur_ = newCursor; }

private:
    bool Drain();
    void SetLimit();
    void MakeBuffer();
    void PutLarge(std::string_view s);
    bool WriteAll(const char* p, std::size_t n);

    int fd_ = -1;
    std::vector<char> buf_;
    char* cur_ = nullptr;
    char* end_ = nullptr;
    std::string path_;
    std::string error_;
    std::int64_t written_ = 0, writtenBack_ = 0;
    bool earlyWriteback_ = false;
    int tee_ = -1;
};

}  // namespace kervia
