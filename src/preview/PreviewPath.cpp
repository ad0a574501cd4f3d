// The preview's path (see PreviewPath.h): the input converted by the engine, its
// commands decoded as they are written, and the vertices with their extents and
// lengths; a job file decoded as it stands.

#include "preview/PreviewPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "engine/job_converter.h"
#include "engine/job_observer.h"

namespace kervia::preview {

void Box::Widen(float x, float y, float z) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
}

bool IsJobFile(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && std::tolower(ext[1]) == 'k' && std::tolower(ext[2]) == 'v' &&
           std::tolower(ext[3]) == 'j';
}

PathCollector::PathCollector(const MachineSettings& s)
    : mmX_(1.0 / s.xPulse), mmY_(1.0 / s.yPulse), mmZ_(1.0 / s.zPulse) {
    path_.vertices.push_back(last_);  // the tool starts at the origin
}

void PathCollector::OnPoint(std::int64_t x, std::int64_t y, std::int64_t z, bool travel, bool end) {
    const Vertex v{static_cast<float>(x * mmX_), static_cast<float>(y * mmY_), static_cast<float>(z * mmZ_),
                   travel ? 1.0f : 0.0f};
    const double dx = static_cast<double>(v.x) - last_.x, dy = static_cast<double>(v.y) - last_.y,
                 dz = static_cast<double>(v.z) - last_.z;
    (travel ? path_.travelLength : path_.cutLength) += std::sqrt(dx * dx + dy * dy + dz * dz);
    if (last_.travel != v.travel) {
        Vertex turn = last_;  // the segment before stays of its own kind
        turn.travel = v.travel;
        path_.vertices.push_back(turn);
    }
    path_.vertices.push_back(v);
    path_.extents.Widen(v.x, v.y, v.z);
    if (end) ends_.Widen(v.x, v.y, 0.0f);
    last_ = v;
}

namespace {

// The conversion's progress, as thousandths of the share it is given, and
// the load's cancel as the conversion's.
class ConversionProgress : public IJobObserver {
public:
    ConversionProgress(const LoadProgress& progress, int share) : progress_(progress), share_(share) {}
    void OnProgressRange(std::int64_t chunks) override {
        if (range_ == 0) range_ = std::max<std::int64_t>(1, chunks);
    }
    void OnProgressStep() override {
        if (!progress_ || range_ == 0) return;
        const int now = static_cast<int>(std::min<std::int64_t>(++steps_, range_) * share_ / range_);
        if (now != shown_) {
            shown_ = now;
            if (!progress_(now)) cancel_.store(true, std::memory_order_relaxed);
        }
    }
    void OnJobStarted() override {}
    void OnError(const std::string&) override {}
    const std::atomic<bool>& CancelFlag() const override { return cancel_; }

private:
    const LoadProgress& progress_;
    int share_;
    std::int64_t range_ = 0, steps_ = 0;
    int shown_ = -1;
    std::atomic<bool> cancel_{false};
};

struct DecodeProgress {
    const LoadProgress* progress;
    int from;
    static bool Call(void* context, std::int64_t done, std::int64_t total) {
        auto* self = static_cast<DecodeProgress*>(context);
        if (!*self->progress) return true;
        const int span = 1000 - self->from;
        return (*self->progress)(self->from + static_cast<int>(total > 0 ? done * span / total : span));
    }
};

// The extents record holds the targets of the input, two decimals; the
// commands end within the 10 pulses an arc may end beside its target. So
// in X and Y the ends of the commands span the record, give or take that.
std::string CheckExtents(const JobExtentsRecord& r, const Box& b, const MachineSettings& s) {
    if (!r.present) return "作业文件没有范围记录";
    const double t = 0.006 + 11.0 / std::min(s.xPulse, s.yPulse);
    const bool same = std::fabs(b.minX - r.minX) <= t && std::fabs(b.maxX - r.maxX) <= t &&
                      std::fabs(b.minY - r.minY) <= t && std::fabs(b.maxY - r.maxY) <= t;
    if (same) return {};
    char text[256];
    std::snprintf(text, sizeof text,
                  "作业文件的范围记录 X %.2f~%.2f, Y %.2f~%.2f 与其命令走到的范围 X %.2f~%.2f, Y %.2f~%.2f 不符",
                  r.minX, r.maxX, r.minY, r.maxY, b.minX, b.maxX, b.minY, b.maxY);
    return text;
}

// Arcs drawn with chords that stray at most 0.02 mm from the machine's
// walk (every vertex on it): a path of millions of arcs stays drawable.
double ArcTolerance(const MachineSettings& settings) { return 0.02 * std::min({settings.xPulse, settings.yPulse}); }

LoadResult DecodeInto(const std::string& jobPath, const MachineSettings& settings, const LoadProgress& progress,
                      int from) {
    LoadResult result;
    PathCollector collector(settings);
    JobExtentsRecord record;
    std::int64_t moves = 0;
    DecodeProgress context{&progress, from};
    const double tolerance = ArcTolerance(settings);
    if (!DecodeJobFile(jobPath, collector, record, moves, result.message, &DecodeProgress::Call, &context, tolerance)) {
        result.status = result.message.empty() ? LoadResult::Status::Cancelled : LoadResult::Status::Failed;
        return result;
    }
    const std::string warning = CheckExtents(record, collector.Ends(), settings);
    result.path = collector.Take();
    result.path.moves = moves;
    result.path.warning = warning;
    result.status = LoadResult::Status::Loaded;
    return result;
}

// The conversion's first pass alone: the device commands it writes are
// decoded as they are written, from a pipe the writer copies them into, on a
// thread of its own. The job file's pass would only move the extents record
// to the front and add group headers, which carry no motion: the positions
// are the job's. The reader always reads the pipe to its end, so the pass
// never waits on it.
LoadResult ConvertAndDecode(const JobContext& context, const std::string& inputPath, const MachineSettings& settings,
                            const LoadProgress& progress) {
    LoadResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.message = std::string("无法建立预览的管道 (") + std::strerror(errno) + ")";
        return result;
    }
    (void)::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer turns between the two threads
    PathCollector collector(settings);
    JobDecoder decoder(collector);
    decoder.SetArcTolerance(ArcTolerance(settings));
    constexpr int kConversionShare = 1000;
    ConversionProgress observer(progress, kConversionShare);
    bool decoded = true;
    // Once the load is cancelled the rest is only drained, so that the pass
    // sees the cancel at its next look instead of after the decoding.
    std::thread reader([&decoded, &decoder, &cancel = observer.CancelFlag(), in = fds[0]] {
        std::string buffer(std::size_t{1} << 16, '\0');
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                decoded = false;
                break;
            }
            if (decoded && !cancel.load(std::memory_order_relaxed))
                decoded = decoder.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
    });
    std::string temp;
    std::string error;
    {
        CJobConverter converter(context, observer);
        converter.Output().TeeTo(fds[1]);
        temp = converter.ConvertToTemp(inputPath);
        if (converter.Failed()) error = converter.Error();
        ::close(fds[1]);  // the reader sees the end of the commands
        reader.join();
        ::close(fds[0]);
        if (!converter.TempPath().empty()) ::unlink(converter.TempPath().c_str());
    }
    if (!error.empty()) {
        result.message = error;
        return result;
    }
    if (temp == CJobConverter::kNull || observer.CancelFlag().load()) {
        result.status = LoadResult::Status::Cancelled;
        return result;
    }
    if (decoded) decoded = decoder.Finish();
    if (!decoded) {
        result.message = decoder.Error().empty() ? "预览读不到转换的命令" : decoder.Error();
        return result;
    }
    result.path = collector.Take();
    result.path.moves = decoder.Moves();
    result.status = LoadResult::Status::Loaded;
    return result;
}

}  // namespace

LoadResult LoadToolPath(const PreviewRequest& request, const LoadProgress& progress) {
    LoadResult result;
    MachineSettings settings;
    if (!ReadMachineSettings(request.settingsPath, false, settings, result.message)) return result;
    if (const auto bad = CheckMachineSettings(settings)) {
        result.message = *bad;
        return result;
    }
    if (IsJobFile(request.filePath)) return DecodeInto(request.filePath, settings, progress, 0);

    JobContext job;
    job.inputTitle = "preview";
    if (!InputKindFromPath(request.filePath, job.kind, request.dialect)) {
        result.message = "无法预览此类文件：" + request.filePath;
        return result;
    }
    job.dialect = request.dialect;
    job.depthMm = request.depthMm;
    job.settingsPath = request.settingsPath;
    job.settings = settings;
    // A folder of its own, so that nothing the operator keeps is touched.
    std::error_code ec;
    const std::filesystem::path base = request.scratchDir.empty() ? std::filesystem::temp_directory_path(ec)
                                                                  : std::filesystem::path(request.scratchDir);
    std::string folder = (base / "kervia-preview-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        result.message = "无法建立预览的临时文件夹 " + folder;
        return result;
    }
    job.dataDir = folder;
    result = ConvertAndDecode(job, request.filePath, settings, progress);
    std::filesystem::remove_all(folder, ec);
    return result;
}

}  // namespace kervia::preview
