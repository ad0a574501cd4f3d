#include "settings/DialogTemplate.h"

#include <algorithm>

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Rounds a * b / c to the nearest integer, halves away from zero.
int MulDivRound(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the Latin letters, rounded the way the classic
    // dialog manager rounds it.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = std::max(1, (letters / 26 + 1) / 2);
    m_nBaseY = std::max(1, metrics.height());
}

int DialogUnits::ToPixelsX(int units) const { return MulDivRound(units, m_nBaseX, 4); }

int DialogUnits::ToPixelsY(int units) const { return MulDivRound(units, m_nBaseY, 8); }

QSize DialogUnits::Size(int width, int height) const {
    return QSize(ToPixelsX(width), ToPixelsY(height));
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

OkCancelButtons CreateOkCancelButtons(QDialog* dialog, const QRect& ok, const QRect& cancel) {
    OkCancelButtons buttons{new QPushButton(QStringLiteral("OK"), dialog),
                            new QPushButton(QStringLiteral("Cancel"), dialog)};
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
