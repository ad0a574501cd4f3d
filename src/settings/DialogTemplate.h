// Building dialogs from their template measures (in pixels: see DialogUnits).
#pragma once

#include <QRect>

#include "workflow/FormTools.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;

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
