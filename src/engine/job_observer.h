// The engine's one window onto whoever drives it: the desktop form, the
// command-line converter or a test. The engine never blocks on it for long and
// calls it only from the thread that runs the conversion.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kervia {

class IJobObserver {
public:
    virtual ~IJobObserver() = default;

    // A pass starts reading a file of `chunks` 4096-byte chunks (at least 1;
    // 0 when the size is not known, as for a pipe: progress without a total).
    // Each pass sets its own range; the second pass steps on from where the
    // first left the bar.
    virtual void OnProgressRange(std::int64_t chunks) = 0;
    // One more look found that further chunks were read (one step per look).
    virtual void OnProgressStep() = 0;
    // Pass 1 has opened its files and set the range: the run has begun.
    virtual void OnJobStarted() = 0;
    // A failure the operator must be told about (file not opened, bad
    // settings, a value out of range). The run ends as failed after it.
    virtual void OnError(const std::string& message) = 0;
    // The cancel flag, read (relaxed) once before every statement.
    virtual const std::atomic<bool>& CancelFlag() const = 0;
};

// Reports nothing and is never cancelled: for callers that need only the
// outcome of RunConversion (benchmarks, batch tools).
class SilentObserver : public IJobObserver {
public:
    void OnProgressRange(std::int64_t) override {}
    void OnProgressStep() override {}
    void OnJobStarted() override {}
    void OnError(const std::string&) override {}
    const std::atomic<bool>& CancelFlag() const override { return m_cancel; }

private:
    std::atomic<bool> m_cancel{false};
};

}  // namespace kervia
