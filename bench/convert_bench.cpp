// Whole two-pass conversion throughput (bytes of input per second) and the
// speed of the arc step interpolation (unit steps per second).
//
//   build/bin/kervia_bench                      10 MB inputs
//   KERVIA_BENCH_LARGE=1 build/bin/kervia_bench also 100 MB inputs
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "engine/arc.h"
#include "engine/job_run.h"
#include "inputs.h"

namespace kervia::bench {
namespace {

void BM_Convert(benchmark::State& state, Shape shape, std::int64_t megabytes) {
    const std::string input = Input(shape, megabytes << 20);
    JobRequest q;
    q.inputPath = input;
    q.inputTitle = "bench";
    q.kind = shape == Shape::HpglPoints ? InputKind::Hpgl : InputKind::Gcode;
    q.dataDir = input.substr(0, input.rfind('/')) + "/data";
    q.settingsPath = "/nonexistent/Kestro.ini";
    std::int64_t bytes = 0;
    for (auto _ : state) {
        SilentObserver observer;
        const JobOutcome r = RunConversion(q, observer);
        if (r.status != JobOutcome::Status::Completed) state.SkipWithError(r.message.c_str());
        bytes += megabytes << 20;
    }
    state.SetBytesProcessed(bytes);
}

// Arcs of radius 1 to 50 mm at 320 pulses per mm, quarter to three quarters
// of a turn: count the steps, then find where the machine stops.
void BM_ArcSteps(benchmark::State& state) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        for (int mm = 1; mm <= 50; ++mm) {
            const std::int32_t r = mm * 320;
            const std::int64_t n = arc::ArcStepCount(r, 0, 0, 0, -r, -1, r, arc::kCounterClockwise);
            const arc::Displacement d = arc::ArcDisplacement(r, 0, 0, 0, r, n, arc::kCounterClockwise);
            benchmark::DoNotOptimize(d);
            steps += 2 * n;
        }
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void Register() {
    const bool large = std::getenv("KERVIA_BENCH_LARGE") != nullptr;
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {{"GcodeLines", Shape::GcodeLines}, {"GcodeArcs", Shape::GcodeArcs}, {"Hpgl", Shape::HpglPoints}};
    for (std::int64_t mb : {10, 100}) {
        if (mb == 100 && !large) continue;
        for (const auto& s : shapes) {
            std::string name = "Convert/";
            name += s.name;
            name += '/';
            name += std::to_string(mb);
            name += "MB";
            benchmark::RegisterBenchmark(name.c_str(), BM_Convert, s.shape, mb)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("ArcSteps", BM_ArcSteps)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace kervia::bench

int main(int argc, char** argv) {
    kervia::bench::Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
