// The preview's load time and frame time for a path of one million vertices,
// against the conversion of the same file, plus the load of a 50 MB input.
// Needs a display with OpenGL (xvfb-run -a gives Mesa's software renderer):
//
//   xvfb-run -a build/bin/kervia_preview_bench
//
// The "load/convert" counter of BM_PreviewLoad is the load time divided by
// the conversion time of BM_ConvertSameFile (measured once, first).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/job_run.h"
#include "inputs.h"
#include "preview/CShow3DView.h"
#include "preview/PreviewPath.h"

namespace {

namespace kp = kervia::preview;
constexpr int kVertices = 1'000'000;

// One million straight G-code moves zig-zagging over a 400 x 300 mm sheet:
// one vertex each.
const std::string& MillionVertexFile() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / "kervia-preview-bench";
        std::filesystem::create_directories(dir);
        const auto file = dir / "million.nc";
        if (!std::filesystem::exists(file)) {
            std::ofstream out(file, std::ios::binary);
            out << "G0 X0 Y0\n";
            for (int i = 1; i < kVertices; ++i) {
                const int row = i / 1000, col = i % 1000;
                out << "G1 X" << (row % 2 ? 1000 - col : col) * 0.4 << " Y" << row * 0.3 << "\n";
            }
        }
        return file.string();
    }();
    return path;
}

double g_convertSeconds = 0.0;

kp::PreviewRequest Request(const std::string& file) {
    kp::PreviewRequest r;
    r.filePath = file;
    r.settingsPath = "/nonexistent/Kestro.ini";
    return r;
}

double Convert(const std::string& input) {
    kervia::JobRequest q;
    q.inputPath = input;
    q.inputTitle = "million";
    q.kind = kervia::InputKind::Gcode;
    q.dataDir = input.substr(0, input.rfind('/')) + "/data";
    q.settingsPath = "/nonexistent/Kestro.ini";
    kervia::SilentObserver observer;
    const auto t0 = std::chrono::steady_clock::now();
    kervia::RunConversion(q, observer);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ConvertSameFile(benchmark::State& state) {
    const std::string& file = MillionVertexFile();
    double total = 0;
    for (auto _ : state) total += Convert(file);
    g_convertSeconds = total / static_cast<double>(state.iterations());
}

void BM_PreviewLoad(benchmark::State& state) {
    const std::string& file = MillionVertexFile();
    std::size_t vertices = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kp::LoadResult r = kp::LoadToolPath(Request(file));
        vertices = r.path.vertices.size();
        benchmark::DoNotOptimize(r);
    }
    const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["bytes/vertex"] = sizeof(kp::Vertex);
    if (g_convertSeconds > 0) state.counters["load/convert"] = load / g_convertSeconds;
}

// A 50 MB G-code input of straight moves and one of arcs (inputs shared with
// the conversion benchmarks).
void BM_PreviewLoadLarge(benchmark::State& state, kervia::bench::Shape shape) {
    const std::string file = kervia::bench::Input(shape, std::int64_t{50} << 20);
    std::size_t vertices = 0;
    for (auto _ : state) {
        kp::LoadResult r = kp::LoadToolPath(Request(file));
        vertices = r.path.vertices.size();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["bytes/vertex"] = sizeof(kp::Vertex);
    state.SetBytesProcessed(state.iterations() * (std::int64_t{50} << 20));
}

class BenchView : public CShow3DView {
public:
    using CShow3DView::paintGL;
};

// Show a file in the view (worker thread, then upload) while a 10 ms timer
// records the longest stall of the UI thread, then draw frames.
void BM_PreviewShow(benchmark::State& state, bool large) {
    const std::string file =
        large ? kervia::bench::Input(kervia::bench::Shape::GcodeArcs, std::int64_t{50} << 20) : MillionVertexFile();
    BenchView view;
    view.SetReading(QStringLiteral("/nonexistent/Kestro.ini"), kervia::Dialect::Machine, 0.0);
    view.resize(800, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("no window");
        return;
    }
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    const auto t0 = std::chrono::steady_clock::now();
    view.OnInitialUpdate(QString::fromStdString(file));
    sinceTick.start();
    ticker.start();
    if (!QTest::qWaitFor([&] { return !view.IsLoading(); }, 600000)) {
        state.SkipWithError("load did not finish");
        return;
    }
    QTest::qWait(50);
    ticker.stop();
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    view.OnViewIsometric();
    view.makeCurrent();
    for (auto _ : state) {
        view.paintGL();
        view.context()->functions()->glFinish();
    }
    view.doneCurrent();
    state.counters["vertices"] = static_cast<double>(view.VertexCount());
    state.counters["load+upload s"] = shown;
    state.counters["longest UI stall ms"] = static_cast<double>(longestStall);
}

}  // namespace

BENCHMARK(BM_ConvertSameFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewLoadLarge, gcode_lines, kervia::bench::Shape::GcodeLines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewLoadLarge, gcode_arcs, kervia::bench::Shape::GcodeArcs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PreviewShow, million_vertices, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_PreviewShow, gcode_arcs_50MB, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
