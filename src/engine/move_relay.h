// The hand-over between the two halves of pass 1 on two processors: a reader
// thread reads and interprets the statements and passes each move they ask
// for (target, motion, arc, statement) to the pass, which writes and groups
// the commands.
// Moves go over in blocks, a few at a time in flight, so that neither side
// takes a lock per move; the reader's last word (the end of the data, a
// failure, a cancel) follows its last move.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kervia {

struct RelayedMove {
    double x, y, z;          // the target, mm
    double i, j, r;          // an arc's centre offsets and radius, mm
    std::int64_t statement;  // which statement asked for it (1 the first)
    std::int64_t wordMask;   // the words the statement held
    int motion;              // 0 rapid (pen up), 1 feed (pen down), 2 and 3 arcs
    bool centreFromIJ;       // the arc's centre from I and J
};

class MoveRelay {
public:
    static constexpr std::size_t kBlock = 2048;  // moves per block
    static constexpr std::size_t kBlocks = 8;    // blocks in flight at most

    MoveRelay();
    MoveRelay(const MoveRelay&) = delete;
    MoveRelay& operator=(const MoveRelay&) = delete;

    // Reader: one move more; false once the pass has stopped taking them.
    bool Push(const RelayedMove& m) {
        fill_->push_back(m);
        return fill_->size() < kBlock || Publish();
    }
    // Reader: its progress steps so far, handed on with the next block.
    void Step() { steps_.fetch_add(1, std::memory_order_relaxed); }
    // Reader: the last word after the last move; `failure` is empty unless
    // the reading failed (then it is the run's message).
    void Finish(bool cancelled, std::string failure);

    // Pass: the next block of moves, empty once the reader has finished (a
    // block it hands over is never empty); waits for the reader, null when
    // `wait` passed first.
    const std::vector<RelayedMove>* Next(std::chrono::milliseconds wait);
    bool Cancelled() const { return cancelled_; }
    const std::string& Failure() const { return failure_; }
    // Pass: the reader's progress steps not yet passed on.
    std::int64_t TakeSteps();
    // Pass: no more moves are wanted (a failure or a cancel); the reader
    // stops at its next statement (StopFlag) or its next block.
    void Stop();
    const std::atomic<bool>& StopFlag() const { return stop_; }

private:
    bool Publish();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<RelayedMove>> blocks_;  // a ring of kBlocks + 2
    const std::vector<RelayedMove> none_;           // what Next gives at the end
    std::size_t published_ = 0, taken_ = 0;         // blocks, counted on
    std::vector<RelayedMove>* fill_ = nullptr;      // the reader's block
    bool finished_ = false;
    bool cancelled_ = false;
    std::string failure_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> steps_{0};
    std::int64_t stepsPassed_ = 0;
};

}  // namespace kervia
