// The arc look-ahead (see arc_ahead.h): the scout that runs pass 1 ahead, the bounded
// queue of arcs, and the workers that count them.

#include "arc_ahead.h"

#include <algorithm>
#include <chrono>
#include <sched.h>

namespace kervia {

ArcWalkResult WalkArc(const ArcWalk& a, const std::atomic<bool>* abandon) {
    ArcWalkResult r;
    if (a.wholeCircle) {
        r.steps = arc::CircleStepCount(a.r, a.limit, abandon);
        if (r.steps >= 0) r.stop = arc::ArcDisplacement(a.x0, a.y0, a.cx, a.cy, a.r, r.steps, a.direction, abandon);
        if (abandon && abandon->load(std::memory_order_relaxed)) r.steps = arc::kAbandoned;
    } else {
        r.steps = arc::ArcStepCount(a.x0, a.y0, a.cx, a.cy, a.x1, a.y1, a.r, a.direction, a.limit, &r.stop, abandon);
    }
    return r;
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

ArcAhead::ArcAhead(int workers, std::size_t capacity) : slots_(capacity) {
    for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) workers_.emplace_back([this] { Work(); });
}

ArcAhead::~ArcAhead() { Stop(); }

void ArcAhead::StartScout(std::function<void()> scout) {
    scout_ = std::thread([this, scout = std::move(scout)] {
        scout();
        EndScouting();
    });
}

void ArcAhead::EndScouting() {
    std::lock_guard<std::mutex> lock(mutex_);
    scoutDone_ = true;
    done_.notify_all();
}

void ArcAhead::Passed(std::uint64_t key) {
    passed_.store(key);
    if (passWaits_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_all();
    }
}

void ArcAhead::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    work_.notify_all();
    space_.notify_all();
    done_.notify_all();
    if (scout_.joinable()) scout_.join();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
}

void ArcAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_.load(std::memory_order_relaxed) || claimed_ < produced_; });
        if (stop_.load(std::memory_order_relaxed)) return;
        const std::uint64_t index = claimed_++;
        Slot& slot = slots_[index % slots_.size()];
        if (slot.state == kDone) continue;  // counted by the scout
        const ArcWalk a = slot.arc;
        lock.unlock();
        const ArcWalkResult result = WalkArc(a, &stop_);
        lock.lock();
        slot.result = result;
        slot.state = kDone;
        // The last of the slots the pass waits for wakes it.
        if (waitTo_ != 0 && index >= waitFrom_ && index < waitTo_ && --waitLeft_ == 0) done_.notify_all();
    }
}

std::uint64_t ArcAhead::NotDone(std::uint64_t from, std::uint64_t to) const {
    std::uint64_t n = 0;
    for (std::uint64_t i = from; i < to; ++i) n += slots_[i % slots_.size()].state != kDone;
    return n;
}

bool ArcAhead::Submit(std::uint64_t key, const ArcWalk& a, const ArcWalkResult* counted) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (produced_ - consumed_ >= slots_.size()) {
        scoutWaits_ = true;
        space_.wait(lock, [&] {
            return stop_.load(std::memory_order_relaxed) || produced_ - consumed_ <= slots_.size() * 3 / 4;
        });
        scoutWaits_ = false;
    }
    if (stop_.load(std::memory_order_relaxed)) return false;
    Slot& slot = slots_[produced_++ % slots_.size()];
    slot.key = key;
    slot.arc = a;
    slot.state = counted ? kDone : kQueued;
    if (counted) slot.result = *counted;
    work_.notify_one();
    if (passWaits_.load()) done_.notify_all();
    return true;
}

bool ArcAhead::Take(std::uint64_t key, const ArcWalk& a, ArcWalkResult& result, const std::atomic<bool>* cancel) {
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.load(std::memory_order_relaxed)) {
        if (consumed_ == produced_) {
            // Nothing queued: the pass is ahead of the scout. Rather than walk
            // an arc the scout or a worker is about to count as well, it waits
            // until the scout has decided this move (or has ended).
            auto decided = [&] {
                return stop_.load(std::memory_order_relaxed) || consumed_ < produced_ || scoutDone_ ||
                       passed_.load() >= key;
            };
            if (decided()) {
                if (consumed_ == produced_) break;
                continue;
            }
            if (cancelled()) break;  // the pass walks it, and gives up at once
            passWaits_.store(true);
            done_.wait_for(lock, std::chrono::milliseconds(2), decided);
            passWaits_.store(false);
            continue;
        }
        Slot& slot = slots_[consumed_ % slots_.size()];
        if (slot.key > key) break;  // the scout has nothing for this move
        bool ready = slot.state == kDone;
        if (ready) {
            claimed_ = std::max(claimed_, consumed_ + 1);
        } else if (claimed_ <= consumed_) {
            claimed_ = consumed_ + 1;  // no worker has it: dropped, or walked here
        } else {
            // A worker has it: wait for it, and for the queued arcs after
            // it up to a batch (the workers count them on meanwhile), looking
            // at the cancel flag now and then (a long arc takes the worker a
            // while). Waiting only for the arcs the workers hold right now
            // would wake the pass at nearly every arc once it has caught up.
            waitFrom_ = consumed_;
            waitTo_ = std::min(consumed_ + kPassBatch, produced_);
            waitLeft_ = NotDone(waitFrom_, waitTo_);
            const bool timedOut = !done_.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return stop_.load(std::memory_order_relaxed) || waitLeft_ == 0;
            });
            waitTo_ = 0;
            if (timedOut) {
                if (cancelled()) {
                    result.steps = arc::kAbandoned;
                    return true;
                }
                continue;  // looked at again from the top
            }
            if (stop_.load(std::memory_order_relaxed)) break;
            ready = true;
        }
        const bool mine = slot.key == key;
        const bool same = mine && ready && slot.arc == a;
        if (same) result = slot.result;
        ++consumed_;
        if (scoutWaits_ && produced_ - consumed_ <= slots_.size() * 3 / 4) space_.notify_one();
        if (same) {
            ++taken_;
            return true;
        }
        if (mine) break;
    }
    ++missed_;
    return false;
}

}  // namespace kervia
