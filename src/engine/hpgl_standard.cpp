// HP-GL and HP-GL/2 as plotters and drawing programs write them. Not built
// yet: the run fails with a message saying so.
#include "reading.h"

namespace kervia {
namespace {

class NotYetReading : public IReading {
public:
    ReaderMode Mode() const override { return ReaderMode::Semicolons; }
    bool Read(std::string_view, std::int64_t) override { return false; }
    const std::string& Error() const override { return error_; }

private:
    std::string error_ = "标准 HP-GL 读法尚未提供";
};

}  // namespace

std::unique_ptr<IReading> MakeStandardHpglReading(const ReadingSetup&) { return std::make_unique<NotYetReading>(); }

}  // namespace kervia
