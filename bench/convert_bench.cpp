// Whole two-pass conversion throughput (bytes of input per second), the
// speed of the arc step interpolation (unit steps per second), and for each
// input a plain scan of its numbers with std::from_chars: the floor any
// reader of the file pays, to compare the conversion against.
//
//   build/bin/kervia_bench                      10 MB inputs (the mixed one 3 MB too)
//   KERVIA_BENCH_LARGE=1 build/bin/kervia_bench also 100 MB inputs
//   taskset -c 0 build/bin/kervia_bench ...     one core
//
// The generated inputs stay in /tmp/kervia-bench (KERVIA_BENCH_DIR) to be
// given to other programs, e.g. rs274 -g /tmp/kervia-bench/mixed-3M.nc /dev/null
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/arc.h"
#include "engine/job_run.h"
#include "inputs.h"

namespace kervia::bench {
namespace {

void BM_Convert(benchmark::State& state, Shape shape, std::int64_t megabytes, Dialect dialect) {
    const std::string input = Input(shape, megabytes << 20);
    JobRequest q;
    q.inputPath = input;
    q.inputTitle = "bench";
    q.kind = shape == Shape::HpglPoints || shape == Shape::HpglPolylines ? InputKind::Hpgl : InputKind::Gcode;
    q.dialect = dialect;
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

// Every number of the file read with std::from_chars, in 1 MiB blocks: the
// text between numbers is passed over byte by byte.
void BM_NumberScan(benchmark::State& state, Shape shape, std::int64_t megabytes) {
    const std::string input = Input(shape, megabytes << 20);
    std::vector<char> buf(1 << 20);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(input.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("cannot open the input");
            break;
        }
        double sum = 0;
        std::size_t kept = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data() + kept, buf.size() - kept);
            if (n <= 0) break;
            bytes += n;
            const char* p = buf.data();
            const char* const end = p + kept + static_cast<std::size_t>(n);
            // A number cut by the block's end waits for the next block.
            const char* last = end;
            while (last > p && (last[-1] == '.' || last[-1] == '-' || (last[-1] >= '0' && last[-1] <= '9'))) --last;
            while (p < last) {
                const char c = *p;
                if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
                    double v = 0;
                    const auto r = std::from_chars(p, last, v);
                    p = r.ptr == p ? p + 1 : r.ptr;
                    sum += v;
                } else {
                    ++p;
                }
            }
            kept = static_cast<std::size_t>(end - last);
            std::memmove(buf.data(), last, kept);
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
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
    } shapes[] = {{"GcodeLines", Shape::GcodeLines},
                  {"GcodeArcs", Shape::GcodeArcs},
                  {"Hpgl", Shape::HpglPoints},
                  {"GcodeMixed", Shape::GcodeMixed}};
    for (std::int64_t mb : {3, 10, 100}) {
        if (mb == 100 && !large) continue;
        for (const auto& s : shapes) {
            if (mb == 3 && s.shape != Shape::GcodeMixed) continue;
            const std::string suffix = std::string(s.name) + '/' + std::to_string(mb) + "MB";
            benchmark::RegisterBenchmark(("Convert/" + suffix).c_str(), BM_Convert, s.shape, mb, Dialect::Machine)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("NumberScan/" + suffix).c_str(), BM_NumberScan, s.shape, mb)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // The standard HPGL reading, on the same drawing as above and on
    // polylines as drawing programs write them.
    for (std::int64_t mb : {10, 100}) {
        if (mb == 100 && !large) continue;
        for (const auto& [name, shape] : {std::pair{"Hpgl", Shape::HpglPoints},
                                          {"HpglPolylines", Shape::HpglPolylines},
                                          {"GcodeLines", Shape::GcodeLines},
                                          {"GcodeArcs", Shape::GcodeArcs}}) {
            const std::string suffix = std::string(name) + '/' + std::to_string(mb) + "MB";
            benchmark::RegisterBenchmark(("ConvertStandard/" + suffix).c_str(), BM_Convert, shape, mb,
                                         Dialect::Standard)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (shape == Shape::HpglPolylines)
                benchmark::RegisterBenchmark(("NumberScan/" + suffix).c_str(), BM_NumberScan, shape, mb)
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
