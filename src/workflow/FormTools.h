// Small pieces of the form that need no window: the elapsed-time text, the
// progress scale, and the dialog units and the message box that every window
// of the program uses.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

#include "engine/language.h"

class QWidget;

// The language the interface shows (Chinese until the program's start says
// otherwise): the engine's messages are put into it.
void SetInterfaceLanguageInUse(kervia::Language language);
kervia::Language InterfaceLanguageInUse();

// Elapsed seconds as HH:MM:SS; hours are not limited to two digits.
QString FormatElapsed(int seconds);

// One bar over both passes of a run, in tenths of a percent of the whole.
// Each pass announces the 4096-byte chunks it reads (pass 1 the input's; pass
// 2, which groups the commands as pass 1 forms them, only puts the job file
// together: one step) and steps through them; pass 1 fills the bar up to its
// share, pass 2 the rest, each in proportion to what it has done, so the bar
// never runs twice, never waits full, and its range does not depend on the
// file's size.
//
// Pass 1's share is its part of the run's work: what is left after it is the
// copy of the grouped commands behind the extents record and the flush to
// disk (measured: pass 1 took 89 % of the run on 10 MB inputs of HPGL points
// and of G-code lines, 98 % on mixed carving with arcs): 92 %.
class CProgressScale {
public:
    static constexpr int kBarMaximum = 1000;
    static constexpr int kFirstPassShare = 920;  // of kBarMaximum

    // A pass starts reading `chunks` chunks (at least 1 is assumed).
    void SetRange(std::int64_t chunks);
    // One more chunk read; steps past the pass's end are ignored.
    void Step();
    // Back to an empty bar before the first pass.
    void Reset();

    int BarMaximum() const { return kBarMaximum; }
    int BarValue() const;

private:
    int m_nPasses = 0;           // passes announced so far
    std::int64_t m_nChunks = 1;  // chunks of the current pass
    std::int64_t m_nDone = 0;    // chunks of the current pass read
    int m_nPassStart = 0;        // the bar's value where the current pass starts
    int m_nPassEnd = 0;          // and where it ends
};

// Dialog-template units to pixels, for the form and every dialog. A
// horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height, so the windows keep their
// proportions with whatever font they are shown in.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    // Base units given in pixels: average character width and height.
    DialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}

    QRect Rect(int x, int y, int width, int height) const;
    QRect Rect(const QRect& units) const { return Rect(units.x(), units.y(), units.width(), units.height()); }
    QSize Size(int width, int height) const { return Rect(0, 0, width, height).size(); }

private:
    int m_nBaseX;
    int m_nBaseY;
};

// Tells the operator `text`: a warning box captioned "Kervia" with an OK
// button only, over `parent`. Every message of the program goes through here.
void ShowKerviaMessage(QWidget* parent, const QString& text);
