// Small pieces of the form that need no window: the elapsed-time text, the
// progress scale, dialog units and the message box every part of the
// program uses.
#pragma once

#include <QFont>
#include <QRect>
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

// Dialog units of a form font: horizontal units are a quarter of the font's
// average character width, vertical units an eighth of its height.
struct DialogBaseUnits {
    int x = 6;
    int y = 13;
    static DialogBaseUnits ForFont(const QFont& font);
    QRect ToPixels(const QRect& dialogUnits) const;
    int X(int units) const;
    int Y(int units) const;
};

// A message box with an OK button only, captioned "Kervia".
void ShowKerviaMessage(QWidget* parent, const QString& text);
