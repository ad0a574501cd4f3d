// The machine-parameters dialog (see SysParamDlg.h): the four values checked, shown
// and saved to the settings file.

#include "settings/SysParamDlg.h"

#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "settings/DialogTemplate.h"

namespace {

// Template control ids of the four edits, which CreateEdit sets as their object names.
constexpr int kIdXPulse = 1132;
constexpr int kIdYPulse = 1133;
constexpr int kIdZPulse = 1134;
constexpr int kIdPlotResolution = 1136;

// The settings file keeps this many characters of a value.
constexpr int kMaxValueChars = 9;
// Smallest values TakeUpFields accepts: one pulse per millimetre on each axis and 26 dots per inch
// for the plotter; a lower value is refused with its minimum and unit in the message.
constexpr std::int32_t kMinPulses = 1;
constexpr std::int32_t kMinPlotResolution = 26;

// What the operator sees as the name of each field.
const char* const kNameXPulse = QT_TRANSLATE_NOOP("Kervia", "X 轴");
const char* const kNameYPulse = QT_TRANSLATE_NOOP("Kervia", "Y 轴");
const char* const kNameZPulse = QT_TRANSLATE_NOOP("Kervia", "Z 轴");
const char* const kNamePlotResolution = QT_TRANSLATE_NOOP("Kervia", "绘图仪分辨率");

// The path as the file system spells it.
std::string EncodedPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// Trims whitespace, then takes one optional sign and only decimal digits; empty text, a lone sign
// or any other character returns {}.
ParamFieldValue ReadParamField(const QString& text) {
    const QString trimmed = text.trimmed();
    int pos = 0;
    bool negative = false;
    if (pos < trimmed.size() && (trimmed[pos] == u'+' || trimmed[pos] == u'-')) {
        negative = trimmed[pos] == u'-';
        ++pos;
    }
    if (pos == trimmed.size()) return {};
    // Ten significant digits are already more than the file can hold; stop
    // accumulating there so that nothing overflows.
    long long magnitude = 0;
    bool huge = false;
    for (; pos < trimmed.size(); ++pos) {
        const QChar c = trimmed[pos];
        if (c < u'0' || c > u'9') return {};
        if (!huge) {
            magnitude = magnitude * 10 + (c.unicode() - u'0');
            // Once the magnitude reaches ten to the tenth (eleven digits), later characters are
            // still checked as digits but no longer added; leading zeros add nothing, so "0007"
            // reads as 7.
            huge = magnitude >= 10'000'000'000LL;
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    // The printed value, minus sign included, must fit nine characters, so negatives get one digit
    // less: "999999999" and "-99999999" are Numbers, "1234567890" and "-123456789" are TooLarge,
    // and every Number fits an int32.
    if (huge || QString::number(value).size() > kMaxValueChars) return {ParamFieldValue::Kind::TooLarge, 0};
    return {ParamFieldValue::Kind::Number, static_cast<std::int32_t>(value)};
}

// Value kept while typing: only the first nine characters, the length the file keeps, go to
// ProfileAtoi, and this function adds no check of its own; TakeUpFields replaces the values with
// checked ones on OK.
std::int32_t FieldValueAsTyped(const QString& text) {
    return kervia::ProfileAtoi(text.left(kMaxValueChars).toStdString());
}

// The edits must exist before OnInitDialog fills them, and because CreateControls already connects
// textChanged, each setText in LoadParams runs the matching handler, which rereads the shown text
// into the member.
CSysParamDlg::CSysParamDlg(const QString& settingsPath, QWidget* parent)
    : QDialog(parent), m_strSettingsPath(settingsPath) {
    setObjectName(QStringLiteral("149"));
    setWindowTitle(QCoreApplication::translate("Kervia", "系统参数"));
    CreateControls();
    OnInitDialog();
}

// Sizes and positions are dialog units converted from the dialog's font, so the 181 by 181 layout
// scales with that font.
void CSysParamDlg::CreateControls() {
    const DialogUnits du(font());
    setFixedSize(du.Size(181, 181));

    const OkCancelButtons buttons = CreateOkCancelButtons(this, du.Rect(20, 140, 50, 14), du.Rect(108, 139, 50, 14));
    m_btnOk = buttons.ok;
    m_btnCancel = buttons.cancel;

    auto* group = new QGroupBox(QCoreApplication::translate("Kervia", "参数设置"), this);
    group->setGeometry(du.Rect(7, 7, 167, 167));
    // Lowering the group box puts it beneath the buttons created before it; as the later sibling
    // it would otherwise be stacked over them.
    group->lower();

    const auto addLabel = [this, &du](const QString& text, int x, int y, int w, int h) {
        CreateStatic(this, text, du.Rect(x, y, w, h));
    };
    addLabel(QCoreApplication::translate("Kervia", "X 轴:"), 28, 69, 18, 8);
    addLabel(QCoreApplication::translate("Kervia", "Y 轴:"), 28, 86, 18, 8);
    addLabel(QCoreApplication::translate("Kervia", "Z 轴:"), 29, 103, 18, 8);
    m_editXPulse = CreateEdit(this, kIdXPulse, du.Rect(62, 68, 41, 12));
    m_editYPulse = CreateEdit(this, kIdYPulse, du.Rect(62, 84, 41, 12));
    m_editZPulse = CreateEdit(this, kIdZPulse, du.Rect(62, 101, 41, 12));
    addLabel(QCoreApplication::translate("Kervia", "脉冲/毫米"), 115, 69, 35, 8);
    addLabel(QCoreApplication::translate("Kervia", "绘图仪分辨率:"), 26, 36, 51, 8);
    m_editPlotResolution = CreateEdit(this, kIdPlotResolution, du.Rect(82, 34, 37, 12));
    addLabel(QCoreApplication::translate("Kervia", "点/英寸"), 125, 35, 27, 8);
    addLabel(QCoreApplication::translate("Kervia", "脉冲/毫米"), 115, 85, 35, 8);
    addLabel(QCoreApplication::translate("Kervia", "脉冲/毫米"), 114, 102, 35, 8);

    // Which file OK writes: the working directory's Kestro.ini or the user's
    // configuration folder (or --settings). Long paths keep both ends.
    const QRect fileRect = du.Rect(14, 120, 153, 10);
    const QString file = QDir::toNativeSeparators(m_strSettingsPath);
    m_labelSettingsFile = CreateStatic(this, QString(), fileRect);
    m_labelSettingsFile->setObjectName(QStringLiteral("settingsFile"));
    // The text is cut in the middle to the label's width in pixels, so both the start and the file
    // name stay visible; the tooltip holds the whole path.
    m_labelSettingsFile->setText(QFontMetrics(m_labelSettingsFile->font())
                                     .elidedText(QCoreApplication::translate("Kervia", "设置文件：%1").arg(file),
                                                 Qt::ElideMiddle, fileRect.width()));
    m_labelSettingsFile->setToolTip(file);

    connect(m_editXPulse, &QLineEdit::textChanged, this, &CSysParamDlg::OnChangeXPulse);
    connect(m_editYPulse, &QLineEdit::textChanged, this, &CSysParamDlg::OnChangeYPulse);
    connect(m_editZPulse, &QLineEdit::textChanged, this, &CSysParamDlg::OnChangeZPulse);
    connect(m_editPlotResolution, &QLineEdit::textChanged, this, &CSysParamDlg::OnChangePlotResolution);

    // Tab goes OK, Cancel, then X, Y, Z and the plotter resolution, and OK starts with the focus,
    // so Enter at once submits the values as loaded.
    setTabOrder(m_btnOk, m_btnCancel);
    setTabOrder(m_btnCancel, m_editXPulse);
    setTabOrder(m_editXPulse, m_editYPulse);
    setTabOrder(m_editYPulse, m_editZPulse);
    setTabOrder(m_editZPulse, m_editPlotResolution);
    m_btnOk->setFocus();
}

void CSysParamDlg::OnInitDialog() { LoadParams(); }

// Loaded values are shown without the checks of TakeUpFields, so one below its minimum is refused
// only when OK is pressed.
void CSysParamDlg::LoadParams() {
    const kervia::MachineSettings s = kervia::LoadMachineSettings(EncodedPath(m_strSettingsPath));
    m_nXPulse = s.xPulse;
    m_editXPulse->setText(QString::number(m_nXPulse));
    m_nYPulse = s.yPulse;
    m_editYPulse->setText(QString::number(m_nYPulse));
    m_nZPulse = s.zPulse;
    m_editZPulse->setText(QString::number(m_nZPulse));
    m_nPlotResolution = s.plotResolution;
    m_editPlotResolution->setText(QString::number(m_nPlotResolution));
}

// Each handler keeps its member in step with the edit as typed, so Params reflects the current
// text even before OK.
void CSysParamDlg::OnChangeXPulse() { m_nXPulse = FieldValueAsTyped(m_editXPulse->text()); }
void CSysParamDlg::OnChangeYPulse() { m_nYPulse = FieldValueAsTyped(m_editYPulse->text()); }
void CSysParamDlg::OnChangeZPulse() { m_nZPulse = FieldValueAsTyped(m_editZPulse->text()); }
void CSysParamDlg::OnChangePlotResolution() { m_nPlotResolution = FieldValueAsTyped(m_editPlotResolution->text()); }

// Collects the four members into a settings record; any other fields of MachineSettings keep what
// its default construction gives them.
kervia::MachineSettings CSysParamDlg::Params() const {
    kervia::MachineSettings s;
    s.xPulse = m_nXPulse;
    s.yPulse = m_nYPulse;
    s.zPulse = m_nZPulse;
    s.plotResolution = m_nPlotResolution;
    return s;
}

// Shows the message, then focuses the refused edit and selects its text so the operator's next
// keystrokes replace it.
void CSysParamDlg::RefuseField(QLineEdit* edit, const QString& message) {
    ShowKerviaMessage(this, message);
    edit->setFocus();
    edit->selectAll();
}

// Checks the fields in the order X, Y, Z, plotter resolution and stops at the first bad one,
// naming it. Example: X "0" reads as Number 0, below the minimum 1, so the message gives minimum
// 1, the unit and the value 0.
bool CSysParamDlg::TakeUpFields() {
    struct Field {
        QLineEdit* edit;
        const char* name;
        // A reference to the dialog's own member, so the final loop writes through it.
        std::int32_t& member;
        std::int32_t minimum;
        QString unit;
    };
    const Field fields[] = {
        {m_editXPulse, kNameXPulse, m_nXPulse, kMinPulses, QCoreApplication::translate("Kervia", "脉冲/毫米")},
        {m_editYPulse, kNameYPulse, m_nYPulse, kMinPulses, QCoreApplication::translate("Kervia", "脉冲/毫米")},
        {m_editZPulse, kNameZPulse, m_nZPulse, kMinPulses, QCoreApplication::translate("Kervia", "脉冲/毫米")},
        {m_editPlotResolution, kNamePlotResolution, m_nPlotResolution, kMinPlotResolution,
         QCoreApplication::translate("Kervia", "点/英寸")},
    };
    // Every field is checked before any member changes, so a refusal leaves
    // the dialog's values as they were.
    std::int32_t values[std::size(fields)] = {};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const Field& f = fields[i];
        const QString text = f.edit->text();
        const ParamFieldValue read = ReadParamField(text);
        switch (read.kind) {
            case ParamFieldValue::Kind::NotANumber:
                RefuseField(f.edit, QCoreApplication::translate("Kervia", "“%1”的值“%2”不是整数。")
                                        .arg(QCoreApplication::translate("Kervia", f.name), text));
                return false;
            case ParamFieldValue::Kind::TooLarge:
                RefuseField(f.edit, QCoreApplication::translate("Kervia", "“%1”的值“%2”太大，最多 %3 位数字。")
                                        .arg(QCoreApplication::translate("Kervia", f.name), text.trimmed())
                                        .arg(kMaxValueChars));
                return false;
            case ParamFieldValue::Kind::Number: break;
        }
        if (read.value < f.minimum) {
            RefuseField(f.edit, QCoreApplication::translate("Kervia", "“%1”必须至少为 %2 %3（现为 %4）。")
                                    .arg(QCoreApplication::translate("Kervia", f.name))
                                    .arg(f.minimum)
                                    .arg(f.unit)
                                    .arg(read.value));
            return false;
        }
        values[i] = read.value;
    }
    for (std::size_t i = 0; i < std::size(fields); ++i) fields[i].member = values[i];
    return true;
}

// A missing path or a directory is not reported here; saving is then attempted and any failure
// comes back from SaveMachineSettings.
bool SettingsFileIsReadOnly(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return false;
    // A file without any write permission counts as read-only even for a
    // user (such as root) whom the system would let write it: the new file
    // is renamed over the old one, which would otherwise replace it silently.
    constexpr QFile::Permissions kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & kAnyWrite);
}

// A read-only file is reported without trying to write, a good write returns true with no message,
// and a failed write is reported with the system's reason; both failures show one message naming
// the path.
bool CSysParamDlg::SaveParams() {
    std::string error;
    if (SettingsFileIsReadOnly(m_strSettingsPath))
        error = QCoreApplication::translate("Kervia", "只读文件").toStdString();
    else if (kervia::SaveMachineSettings(EncodedPath(m_strSettingsPath), Params(), error))
        return true;
    else
        error = QCoreApplication::translate("Kervia", "系统原因: %1").arg(QString::fromStdString(error)).toStdString();
    ShowKerviaMessage(this, QCoreApplication::translate("Kervia", "无法保存设置文件“%1”：%2")
                                .arg(m_strSettingsPath, QString::fromStdString(error)));
    return false;
}

// Each refusal returns before QDialog::accept, leaving the dialog open with the operator's text:
// field checks first, then the settings check on the taken values, then the save.
void CSysParamDlg::accept() {
    if (!TakeUpFields()) return;
    // The conversion's own check has the last word, so the dialog never
    // saves what a conversion would refuse.
    if (const std::optional<std::string> refusal = kervia::CheckMachineSettings(Params())) {
        ShowKerviaMessage(this, QString::fromStdString(*refusal));
        return;
    }
    if (!SaveParams()) return;
    QDialog::accept();
}
