// Controls of a dialog placed at their template measures: labels, edits, OK and Cancel.

#include "settings/DialogTemplate.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Both buttons are children of dialog, which owns and deletes them; OK's clicked calls accept and
// Cancel's calls reject through their virtual slots, so a dialog that overrides accept runs its
// own check on OK.
OkCancelButtons CreateOkCancelButtons(QDialog* dialog, const QRect& ok, const QRect& cancel) {
    OkCancelButtons buttons{new QPushButton(QStringLiteral("OK"), dialog),
                            new QPushButton(QStringLiteral("Cancel"), dialog)};
    // Object names carry the template's control ids, 1 for OK and 2 for Cancel, as CreateEdit does
    // for the edits.
    buttons.ok->setObjectName(QStringLiteral("1"));
    buttons.ok->setGeometry(ok);
    buttons.ok->setDefault(true);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons.cancel->setObjectName(QStringLiteral("2"));
    buttons.cancel->setGeometry(cancel);
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

QLabel* CreateStatic(QDialog* dialog, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, dialog);
    label->setGeometry(rect);
    return label;
}

QLineEdit* CreateEdit(QDialog* dialog, int id, const QRect& rect) {
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QString::number(id));
    edit->setGeometry(rect);
    return edit;
}
