// Cuts a file into statements. The machine's own cut: the text between
// terminators (';', line feed, carriage return, NUL), without any 'B', ended
// early by a third ','. The standard readings cut by lines (G-code) or by
// ';' and lines (HP-GL) and keep every byte. Empty statements are never
// delivered. Memory stays bounded whatever a statement's length: a very long
// statement of the machine's cut is condensed to a text its readings read
// alike (numbers exactly as atof reads them), and one that cannot be is
// refused with a message; so is a very long statement of a standard cut. The
// file is read in large blocks into one fixed buffer. On the way the reader notes the first
// line that holds binary data (NUL or a control byte), for the report.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "number_condenser.h"

namespace kervia {

// How a file is cut into statements.
enum class ReaderMode {
    Machine,     // ';', line feed, carriage return and NUL end a statement; 'B' dropped; a third ',' ends it
    Lines,       // line feed, carriage return and NUL end a statement; nothing dropped
    Semicolons,  // as Lines, and ';' ends a statement too
};

class StatementReader {
public:
    static constexpr std::int64_t kChunkSize = 4096;  // the unit of progress

    StatementReader();
    ~StatementReader();
    StatementReader(const StatementReader&) = delete;
    StatementReader& operator=(const StatementReader&) = delete;

    // The cut of the next Open (Machine until set).
    void SetMode(ReaderMode mode) { mode_ = mode; }
    ReaderMode Mode() const { return mode_; }

    // A flag that ends the reading when set: Next() then returns false and
    // Cancelled() is true. It is looked at once per block read (1 MiB).
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    bool Cancelled() const { return cancelled_; }

    // Opens the file (a pipe or a terminal too, read once from where it is);
    // false with `error` set (errno text) when it cannot be read.
    bool Open(const std::string& path, std::string& error);
    // Reads from the start of the open file again (a pipe only before it is read).
    bool Rewind();
    void Close();

    // Whether line numbers are counted (they are unless told otherwise): a
    // reading that names no line, such as the grouping of device commands,
    // saves the count. Line() and BinaryLine() tell nothing then.
    void SetLinesCounted(bool counted) { linesCounted_ = counted; }

    // The next non-empty statement; the view stays valid until the next call.
    // False at the end of the data (characters after the last terminator form
    // a final statement first) or on a read error (see Error()).
    bool Next(std::string_view& statement) {
        switch (mode_) {
            case ReaderMode::Lines: return NextIn<ReaderMode::Lines>(statement);
            case ReaderMode::Semicolons: return NextIn<ReaderMode::Semicolons>(statement);
            case ReaderMode::Machine: break;
        }
        return NextIn<ReaderMode::Machine>(statement);
    }
    // Next, for a reader known to cut the way of M (Mode() == M).
    template <ReaderMode M>
    bool NextIn(std::string_view& statement);

    // Chunks of 4096 bytes the file holds (at least 1; 0 for a pipe, whose
    // size is not known), and the index of the chunk the reader is in now:
    // progress moves when it changes.
    std::int64_t ChunkCount() const {
        if (!sized_) return 0;
        return fileSize_ <= kChunkSize ? 1 : (fileSize_ + kChunkSize - 1) / kChunkSize;
    }
    std::int64_t ChunkIndex() const { return (consumedBefore_ + static_cast<std::int64_t>(pos_)) / kChunkSize; }
    // Line (1-based) on which the last statement began. Lines are counted
    // when they are asked for, or when a block is left, many bytes at a time.
    std::int64_t Line() const {
        if (!stmtLineKnown_) {
            CountLinesTo(stmtBegin_);
            stmtLine_ = line_;
            stmtLineKnown_ = true;
        }
        return stmtLine_;
    }
    // Statements handed out since the file was opened (or rewound).
    std::int64_t Statements() const { return statements_; }
    // The first line (1-based) that held a NUL or a control byte other than
    // tab, vertical tab, form feed, ETX (ends a plotter label) and ESC (starts
    // a device-control sequence); 0 when none has been read so far.
    std::int64_t BinaryLine() const { return binaryLine_; }
    // Non-empty after a read failure, or when the file shrank while being read.
    const std::string& Error() const { return error_; }
    // The most memory a statement being collected has held so far (bytes,
    // besides the fixed block buffer).
    std::size_t PeakStatementMemory() const { return peakHeld_; }

private:
    // Lines end with LF, CR or CR LF: a CR counts, and so does an LF that
    // does not follow one. Counts the line ends of the block from where the
    // count stands up to `pos`.
    void CountLinesTo(std::size_t pos) const;
    // The statement that begins at `pos` of the block; its line is counted
    // only when asked for.
    void BeginStatement(std::size_t pos) {
        stmtBegin_ = pos;
        stmtLineKnown_ = false;
    }
    bool Refill();
    void Restart();
    // A statement of the machine's cut longer than kCondenseAt is condensed
    // (long numbers written short, runs of one byte cut to what the machine's
    // readings can tell apart), and so is everything added to it; one still
    // longer than kMaxStatement is refused (Error() set): false then. The
    // standard cuts keep every byte and refuse a statement past kCondenseAt.
    static constexpr std::size_t kCondenseAt = 16 << 20, kMaxStatement = 8 << 20;
    bool Condense();
    bool Refuse(std::size_t limit);
    // Adds [p, p + n) to the statement being collected.
    void Keep(const char* p, std::size_t n) {
        if (condensing_)
            numbers_.Feed(p, p + n, scratch_);
        else
            scratch_.append(p, n);
        peakHeld_ = std::max(peakHeld_, scratch_.capacity());
    }
    template <ReaderMode M>
    bool CollectSlowly(std::string_view& statement);
    void NoteBinary(std::size_t pos) {
        if (binaryLine_ != 0) return;
        CountLinesTo(pos);
        binaryLine_ = line_;
    }

    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t len_ = 0;              // valid bytes in buf_
    std::size_t pos_ = 0;              // next byte to look at
    std::int64_t consumedBefore_ = 0;  // file offset of buf_[0]
    std::int64_t fileSize_ = 0;
    // Line ends are counted up to `counted_` of the block: the line there
    // is line_, and afterCr_ tells whether the byte before it was a CR.
    mutable std::int64_t line_ = 1;
    mutable std::size_t counted_ = 0;
    mutable bool afterCr_ = false;
    mutable std::int64_t stmtLine_ = 1;
    mutable bool stmtLineKnown_ = true;
    std::size_t stmtBegin_ = 0;  // where the last statement began in the block
    std::int64_t statements_ = 0;
    std::int64_t binaryLine_ = 0;
    bool eof_ = false;
    bool sized_ = false;      // a regular file: its size is known
    bool linesCounted_ = true;
    bool cancelled_ = false;  // the cancel flag ended the reading
    const std::atomic<bool>* cancel_ = nullptr;
    ReaderMode mode_ = ReaderMode::Machine;
    std::string scratch_;  // statements that cross a block or contain 'B'
    NumberCondenser numbers_;
    bool condensing_ = false;  // the statement in scratch_ is being condensed
    std::size_t peakHeld_ = 0;
    std::string error_;
};

}  // namespace kervia
