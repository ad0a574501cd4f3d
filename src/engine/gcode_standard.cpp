// G-code as CAM post-processors write it (RS274/NGC core). Not built
// yet: the run fails with a message saying so.
#include "reading.h"

namespace kervia {
namespace {

class NotYetReading : public IReading {
public:
    ReaderMode Mode() const override { return ReaderMode::Lines; }
    bool Read(std::string_view, std::int64_t) override { return false; }
    const std::string& Error() const override { return error_; }

private:
    std::string error_ = "标准 G 代码读法尚未提供";
};

}  // namespace

std::unique_ptr<IReading> MakeStandardGcodeReading(const ReadingSetup&) { return std::make_unique<NotYetReading>(); }

}  // namespace kervia
