// Dialog-template units to pixels. A horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height,
// so the dialogs keep their proportions with whatever font they are shown in.
#pragma once

#include <QRect>
#include <QSize>

class QFont;

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QSize Size(int width, int height) const;
    QRect Rect(int x, int y, int width, int height) const;

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

private:
    int m_nBaseX;  // average character width in pixels
    int m_nBaseY;  // character height in pixels
};
