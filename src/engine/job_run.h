// One conversion run: both passes, the clean-up of this run's files, and the
// atomic hand-over of the finished job file.
#pragma once

#include <cstdint>
#include <string>

#include "job_observer.h"
#include "report.h"

namespace kervia {

enum class InputKind { Hpgl = 1, Gcode = 2 };

// How the input is read: the machine's own dialect (the default, byte for
// byte as the machine's software always read it), or the standard languages
// as drawing programs and CAM post-processors write them.
enum class Dialect { Machine, Standard };

struct JobRequest {
    std::string inputPath;   // the input, by its full path
    std::string inputTitle;  // file name without extension: names the job files
    InputKind kind = InputKind::Hpgl;
    Dialect dialect = Dialect::Machine;
    double depthMm = 0;   // standard reading: pen-down cut depth below the work surface, mm
    std::string dataDir;  // folder of <title>.tmp and <title>.kvj; created when missing
    std::string settingsPath = "Kestro.ini";
    // The settings file was named by the user: when it cannot be read the run
    // fails (only the default file may be missing, for the built-in values).
    bool settingsRequired = false;
    bool keepTemp = false;  // keep <title>.tmp after a completed run
    bool strict = false;    // a report with warnings fails the run (no job written)
    // Most unit steps one arc may take; the machine counts them in 32 bits.
    // A smaller bound keeps a run over hostile input short.
    std::int64_t maxArcSteps = INT32_MAX;
    // Processors to count arcs on: 0 as many as this process may run on, 1
    // for no thread apart from the conversion's own (n >= 2 starts n + 1
    // counting threads). The job is the same.
    int arcThreads = 0;
};

struct JobOutcome {
    enum class Status { Completed, Cancelled, Failed };
    Status status = Status::Failed;
    std::string jobPath;      // full path of the job file (Completed only)
    std::string message;      // what went wrong (Failed only); already passed to OnError
    ConversionReport report;  // what the input held that the conversion did not use
};

// Runs pass 1, with pass 2 grouping its commands as they are formed, on the
// calling thread (arcs may be counted ahead on others), with the settings
// read once. The grouped commands, the intermediate file (only with
// keepTemp) and the job file are written under private names made for this
// run (so runs of the same title cannot mix their files). On Completed the
// job file exists under its final name and nothing else of the run is left
// (with keepTemp the intermediate file is <title>.tmp). On Cancelled or Failed,
// this run's files are gone and an earlier job file of the same title is
// untouched. An input that is <title>.kvj or <title>.tmp of the output
// folder itself is refused before anything is written.
JobOutcome RunConversion(const JobRequest& request, IJobObserver& observer);

// Kind by file extension (case-insensitive): .plt HPGL; .nc and .cnc G-code;
// for the standard reading also .hpgl and .hgl HPGL, .ngc, .gcode and .tap
// G-code. Returns false for any other extension.
bool InputKindFromPath(const std::string& path, InputKind& kind, Dialect dialect = Dialect::Machine);

// File name without folder and without its last extension.
std::string InputTitleFromPath(const std::string& path);

}  // namespace kervia
