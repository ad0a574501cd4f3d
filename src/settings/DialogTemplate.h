// Building dialogs from their template measures.
#pragma once

#include <QRect>
#include <QSize>

class QDialog;
class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;

// Dialog-template units to pixels. A horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height,
// so the dialogs keep their proportions with whatever font they are shown in.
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

struct OkCancelButtons {
    QPushButton* ok;      // id 1, the default button: accepts
    QPushButton* cancel;  // id 2: rejects
};

// The "OK" and "Cancel" push buttons of a dialog at the given rectangles.
OkCancelButtons CreateOkCancelButtons(QDialog* dialog, const QRect& ok, const QRect& cancel);

// A static text of the dialog at `rect`.
QLabel* CreateStatic(QDialog* dialog, const QString& text, const QRect& rect);

// An empty single-line edit of the dialog with the control id as its object name.
QLineEdit* CreateEdit(QDialog* dialog, int id, const QRect& rect);
