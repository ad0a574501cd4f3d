// The form's small window-free pieces (see FormTools.h): elapsed-time text, progress
// scale, dialog units and the program's message box.

#include "workflow/FormTools.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <algorithm>
#include <cmath>

namespace {
kervia::Language g_interfaceLanguage = kervia::Language::Chinese;
}  // namespace

void SetInterfaceLanguageInUse(kervia::Language language) { g_interfaceLanguage = language; }
kervia::Language InterfaceLanguageInUse() { return g_interfaceLanguage; }

QString FormatElapsed(int seconds) {
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    const int secs = seconds % 60;
    auto part = [](int value) { return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value); };
    return part(hours) + u':' + part(minutes) + u':' + part(secs);
}

void CProgressScale::SetRange(std::int64_t chunks) {
    ++m_nPasses;
    // Pass 1 runs up to its share; a later pass from where the one before
    // ended to the full bar.
    m_nPassStart = m_nPasses == 1 ? 0 : m_nPassEnd;
    m_nPassEnd = m_nPasses == 1 ? kFirstPassShare : kBarMaximum;
    m_nChunks = std::max<std::int64_t>(1, chunks);
    m_nDone = 0;
}

void CProgressScale::Step() {
    if (m_nDone < m_nChunks) ++m_nDone;
}

void CProgressScale::Reset() { *this = CProgressScale(); }

int CProgressScale::BarValue() const {
    return m_nPassStart + static_cast<int>((m_nPassEnd - m_nPassStart) * m_nDone / m_nChunks);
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
