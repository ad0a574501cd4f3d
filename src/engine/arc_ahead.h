// Arcs counted ahead of the conversion, on every core.
//
// An arc's step count and stop point depend only on the arc (start, centre,
// end, pace radius, direction), but where an arc starts depends on where the
// machine stopped after the moves before it, so pass 1 cannot simply hand
// its arcs away. Instead a scout reads the same input a little ahead of the
// pass, works out every arc as the pass will see it (assuming the moves
// before it ended on their targets, which after a straight move they do to
// the pulse), and queues it; worker threads count the queued arcs. When the
// pass reaches an arc it takes the queued result only if the scout's arc is
// exactly the pass's own, and otherwise counts the arc itself: the job stays
// the same byte for byte whatever the scout guessed.
//
// Memory is bounded by the queue (the scout waits when it is full); Stop()
// ends the scout and the workers promptly. The pass thread is the only one
// that calls Take and Stop; the scout is the only one that calls Submit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "arc.h"

namespace kervia {

// One arc of the machine's walk, in pulses, as pass 1 hands it to the walk.
struct ArcWalk {
    std::int32_t x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0, r = 0;
    int direction = arc::kClockwise;
    bool wholeCircle = false;  // counted as a whole circle from the start
    std::int64_t limit = INT32_MAX;

    bool operator==(const ArcWalk&) const = default;
};

struct ArcWalkResult {
    std::int64_t steps = 0;  // -1: more than the limit
    arc::Displacement stop;  // where the machine stops, from the start
};

// The walk itself: the step count and the stop of one arc; steps
// arc::kAbandoned when `abandon` was set before it finished.
ArcWalkResult WalkArc(const ArcWalk& a, const std::atomic<bool>* abandon = nullptr);

// The number of threads the conversion may count arcs on: the processors
// this process may run on (its affinity), at least 1.
int UsableProcessors();

class ArcAhead {
public:
    // `workers` counting threads (at least 1) behind a queue of `capacity` arcs.
    explicit ArcAhead(int workers, std::size_t capacity = 4096);
    ~ArcAhead();  // stops and joins every thread
    ArcAhead(const ArcAhead&) = delete;
    ArcAhead& operator=(const ArcAhead&) = delete;

    // Runs the scout on a thread of its own; it should stop soon after
    // StopFlag() is set, and call Submit for every arc it finds.
    void StartScout(std::function<void()> scout);

    // Scout: queue the arc of move number `key` (increasing), to be counted
    // by a worker, or already counted when `counted` is given. Waits while
    // the queue is full; false once stopped.
    bool Submit(std::uint64_t key, const ArcWalk& a, const ArcWalkResult* counted = nullptr);
    // Scout: every move up to `key` has been decided (its arc queued or not).
    void Passed(std::uint64_t key);
    // Scout: no more arcs come (the scout goes on with other work, or ends).
    void EndScouting();

    // Pass: the result for move `key`, if the scout queued exactly this arc
    // for it (waiting for a worker to finish it, or for the scout when it has
    // not got that far yet). Queued arcs of earlier moves are dropped. False
    // when the pass must walk the arc itself. Once `cancel` (when given) is
    // set the pass waits no longer: true with steps kAbandoned when it was
    // waiting for a worker.
    bool Take(std::uint64_t key, const ArcWalk& a, ArcWalkResult& result, const std::atomic<bool>* cancel = nullptr);

    // Ends the scout and the workers; Take then always returns false.
    void Stop();
    const std::atomic<bool>& StopFlag() const { return stop_; }

    // How the pass fared: arcs taken from the queue, arcs walked itself.
    std::int64_t Taken() const { return taken_; }
    std::int64_t Missed() const { return missed_; }

private:
    enum : int { kQueued = 1, kDone = 2 };
    // The pass, waiting for a worker, is woken only once the next kPassBatch
    // queued arcs are done, not at every arc: a thread that sleeps and wakes
    // costs the machine tens of microseconds. Likewise the scout, waiting
    // for room, is woken once a quarter of the queue is free.
    static constexpr std::uint64_t kPassBatch = 64;
    struct Slot {
        std::uint64_t key = 0;
        ArcWalk arc;
        ArcWalkResult result;
        int state = 0;
    };
    void Work();
    // How many of the slots [from, to) are not counted yet (under the lock).
    std::uint64_t NotDone(std::uint64_t from, std::uint64_t to) const;

    // The counters and the slots' states change under the lock; the walks
    // run outside it. Slots are used in turn: the scout fills slot
    // produced_, the workers take them in order (claimed_), the pass is done
    // with them in order (consumed_), and a slot is filled again only after
    // the pass is done with it. The pass may also take a slot no worker has
    // claimed yet; it then moves claimed_ past it.
    std::mutex mutex_;
    std::condition_variable work_, space_, done_;
    std::vector<Slot> slots_;
    std::uint64_t produced_ = 0, claimed_ = 0, consumed_ = 0;
    // Whether the scout has ended.
    bool scoutDone_ = false;
    // The pass waits for the workers' results of the slots [waitFrom_,
    // waitTo_) (waitTo_ 0: it does not), waitLeft_ of them still to come;
    // the scout waits for room.
    std::uint64_t waitFrom_ = 0, waitTo_ = 0, waitLeft_ = 0;
    bool scoutWaits_ = false;
    // How far the scout has got (Passed, at every move) and whether the pass
    // waits for it (the scout then wakes it): a line of memory of their
    // own, so that the scout's stores do not take the one of the counters
    // above from the other processors each time. The stop flag, which the
    // walks look at, likewise.
    alignas(64) std::atomic<std::uint64_t> passed_{0};
    std::atomic<bool> passWaits_{false};
    alignas(64) std::atomic<bool> stop_{false};
    alignas(64) std::vector<std::thread> workers_;
    std::thread scout_;
    std::int64_t taken_ = 0, missed_ = 0;
};

}  // namespace kervia
