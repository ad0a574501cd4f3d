// The chosen input and where its job files go. One instance, owned by the
// form view for the life of the program; the frame, the preview and the
// conversion run read it through the view.
#pragma once

#include <QString>

#include "engine/job_run.h"

struct CJobState {
    QString programDir;   // folder of the running program, absolute
    QString dataDir;      // folder of <title>.tmp and <title>.kvj, absolute
    QString inputPath;    // the chosen input, by its full path
    QString inputName;    // file name with extension, without folder
    QString previewName;  // the input the preview shows (full path)
    QString inputTitle;   // file name without extension: names the job files
    kervia::InputKind inputKind = kervia::InputKind::Hpgl;
    bool fileLoaded = false;  // a file has been chosen; never reset
};
