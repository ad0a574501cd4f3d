#include "workflow/FormTools.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <algorithm>
#include <cmath>

QString FormatElapsed(int seconds) {
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    const int secs = seconds % 60;
    auto part = [](int value) { return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value); };
    return part(hours) + u':' + part(minutes) + u':' + part(secs);
}

void CProgressScale::SetRange(std::int64_t chunks) {
    m_nMax = std::max<std::int64_t>(1, chunks);
    m_nPos = std::min(m_nPos, m_nMax);
}

void CProgressScale::Step() {
    if (m_nPos < m_nMax) ++m_nPos;
}

int CProgressScale::BarMaximum() const {
    return static_cast<int>(std::min<std::int64_t>(m_nMax, kBarLimit));
}

int CProgressScale::BarValue() const {
    if (m_nMax <= kBarLimit) return static_cast<int>(m_nPos);
    return static_cast<int>(m_nPos * kBarLimit / m_nMax);
}

namespace {

// a * b / c rounded half away from zero, as dialog templates are mapped.
int MulDivRound(int a, int b, int c) {
    const double exact = static_cast<double>(a) * b / c;
    return static_cast<int>(std::lround(exact));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the Latin letters, rounded the way the classic
    // dialog manager rounds it.
    const int sample = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = std::max(1, (sample / 26 + 1) / 2);
    m_nBaseY = std::max(1, fm.height());
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    const auto px = [this](int units) { return MulDivRound(units, m_nBaseX, 4); };
    const auto py = [this](int units) { return MulDivRound(units, m_nBaseY, 8); };
    return QRect(px(x), py(y), px(width), py(height));
}

void ShowKerviaMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kervia"), text, QMessageBox::Ok, parent);
    box.exec();
}
