// Where a standard reading plugs into the conversion. The machine's own
// reading lives inside CJobConverter (InterpretHpgl, InterpretGcode); a
// standard reading is an object of its own that takes the input statement by
// statement, keeps its own modal state (units, absolute or relative, plane,
// pen), hands every move it finds to the sink, and tells the report what it
// passed over. It never writes device commands: the sink does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "moves.h"
#include "report.h"
#include "settings.h"
#include "statement_reader.h"

namespace kervia {

struct ReadingSetup {
    IMoveSink& sink;
    ConversionReport& report;
    MachineSettings settings;  // the run's machine parameters (plotter resolution)
    double depthMm = 0;        // pen-down cut depth below the work surface, mm (>= 0)
};

class IReading {
public:
    virtual ~IReading() = default;
    // How the input is to be cut into statements for this reading.
    virtual ReaderMode Mode() const = 0;
    // One statement that began on `line`; its moves go to the sink as they
    // are found. False stops the run: at the program's end with Error()
    // empty, or on a failure with Error() saying why and naming the line.
    virtual bool Read(std::string_view statement, std::int64_t line) = 0;
    // The end of the data: anything held back goes to the sink. False on a
    // failure (Error()).
    virtual bool Finish() { return true; }
    virtual const std::string& Error() const = 0;
};

// The standard readings (hpgl_standard.cpp, gcode_standard.cpp).
std::unique_ptr<IReading> MakeStandardHpglReading(const ReadingSetup& setup);
std::unique_ptr<IReading> MakeStandardGcodeReading(const ReadingSetup& setup);

}  // namespace kervia
