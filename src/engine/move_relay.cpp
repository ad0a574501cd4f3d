// The move relay (see move_relay.h): a ring of blocks, the reader filling one
// while the pass works through another; the reader waits while kBlocks full
// blocks are not taken yet, the pass while none is.

#include "move_relay.h"

namespace kervia {

namespace {
// The blocks in flight, the one the pass works on and the one being filled.
constexpr std::size_t kRing = MoveRelay::kBlocks + 2;
}  // namespace

MoveRelay::MoveRelay() : blocks_(kRing) {
    for (std::vector<RelayedMove>& b : blocks_) b.reserve(kBlock);
    fill_ = &blocks_[0];
}

bool MoveRelay::Publish() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++published_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stop_.load(std::memory_order_relaxed) || published_ - taken_ < kBlocks; });
    fill_ = &blocks_[published_ % kRing];
    fill_->clear();
    return !stop_.load(std::memory_order_relaxed);
}

void MoveRelay::Finish(bool cancelled, std::string failure) {
    if (!fill_->empty()) Publish();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    cancelled_ = cancelled;
    failure_ = std::move(failure);
    changed_.notify_all();
}

const std::vector<RelayedMove>* MoveRelay::Next(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return taken_ < published_ || finished_; })) return nullptr;
    if (taken_ < published_) {
        // The block taken before this one is done with: the reader may fill
        // it again, and may be waiting for that.
        const std::vector<RelayedMove>* block = &blocks_[taken_++ % kRing];
        changed_.notify_all();
        return block;
    }
    return &none_;
}

std::int64_t MoveRelay::TakeSteps() {
    const std::int64_t now = steps_.load(std::memory_order_relaxed);
    const std::int64_t n = now - stepsPassed_;
    stepsPassed_ = now;
    return n;
}

void MoveRelay::Stop() {
    stop_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

}  // namespace kervia
