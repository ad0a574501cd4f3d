// Small pieces of the form that need no window: the elapsed-time text, the
// progress scale, and the dialog units and the message box that every window
// of the program uses.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

class QWidget;

// Elapsed seconds as HH:MM:SS; hours are not limited to two digits.
QString FormatElapsed(int seconds);

// The engine counts in 4096-byte chunks, as many as the input has. The bar
// keeps the classic 16-bit range, so larger counts are scaled down and the bar
// still runs from empty to full.
class CProgressScale {
public:
    static constexpr int kBarLimit = 65535;

    // A pass announces its chunk count. The position is kept (clamped), so the
    // second pass steps on from where the first one left the bar.
    void SetRange(std::int64_t chunks);
    void Step();
    void Reset() { m_nPos = 0; }

    int BarMaximum() const;
    int BarValue() const;

private:
    std::int64_t m_nMax = 100;  // a fresh bar runs 0..100
    std::int64_t m_nPos = 0;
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
