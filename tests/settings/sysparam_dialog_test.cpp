// The machine-parameters dialog: what it shows, what OK saves or refuses,
// and that the next conversion uses what was saved.
#include <sys/stat.h>

#include <atomic>
#include <regex>

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "engine/job_observer.h"
#include "engine/job_run.h"
#include "settings/SysParamDlg.h"
#include "settings_test_support.h"

namespace {

// A settings file with a comment, the four values and a section of its own
// that must outlive every save.
const std::string kSettingsText =
    "; machine parameters\n"
    "[SYSTEM]\n"
    "XPulse=300\n"
    "YPulse=250\n"
    "ZPulse=200\n"
    "PlotResolution=2032\n"
    "\n"
    "[Operator]\n"
    "Name=Li\n";

// Each test gets its own temporary folder and a MessageLog that gathers the messages the dialogs
// report.
class SysParamDialog : public ::testing::Test {
protected:
    // The same settings path as a std::string, for the file helpers and POSIX calls, and as a
    // QString for the dialog.
    std::string SettingsPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Kestro.ini")).toStdString(); }
    QString SettingsPathQ() const { return QString::fromStdString(SettingsPath()); }

    QTemporaryDir m_dir;
    MessageLog m_log;
};

// With no file present the fields show the defaults, and OK writes a new file holding only the
// [SYSTEM] section with its four keys in this order.
TEST_F(SysParamDialog, WithoutAFileShowsTheDefaultsAndOkCreatesTheFile) {
    CSysParamDlg dlg(SettingsPathQ());
    dlg.show();
    EXPECT_EQ(Control<QLineEdit>(dlg, "1132")->text(), QStringLiteral("320"));
    EXPECT_EQ(Control<QLineEdit>(dlg, "1133")->text(), QStringLiteral("320"));
    EXPECT_EQ(Control<QLineEdit>(dlg, "1134")->text(), QStringLiteral("320"));
    EXPECT_EQ(Control<QLineEdit>(dlg, "1136")->text(), QStringLiteral("1016"));

    ClickButton(dlg, "1");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(m_log.messages.isEmpty());
    EXPECT_EQ(ReadWholeFile(SettingsPath()), "[SYSTEM]\nXPulse=320\nYPulse=320\nZPulse=320\nPlotResolution=1016\n");
}

// A changed value rewrites only its own line: the comment, the other keys, the blank line and the
// [Operator] section come back byte for byte.
TEST_F(SysParamDialog, OkChangingXKeepsEverythingElse) {
    WriteWholeFile(SettingsPath(), kSettingsText);
    CSysParamDlg dlg(SettingsPathQ());
    dlg.show();
    EXPECT_EQ(Control<QLineEdit>(dlg, "1136")->text(), QStringLiteral("2032"));
    ReplaceText(Control<QLineEdit>(dlg, "1132"), QStringLiteral("400"));
    ClickButton(dlg, "1");

    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(m_log.messages.isEmpty());
    std::string expected = kSettingsText;
    // 10 is the length of "XPulse=300", so only that text is swapped for the new value.
    expected.replace(expected.find("XPulse=300"), 10, "XPulse=400");
    EXPECT_EQ(ReadWholeFile(SettingsPath()), expected);
}

TEST_F(SysParamDialog, LeavingWithoutOkWritesNothing) {
    const std::vector<std::pair<const char*, std::function<void(CSysParamDlg&)>>> ways = {
        {"Cancel button", [](CSysParamDlg& d) { ClickButton(d, "2"); }},
        {"Esc key", [](CSysParamDlg& d) { QTest::keyClick(d.XPulseEdit(), Qt::Key_Escape); }},
        {"close box", [](CSysParamDlg& d) { d.close(); }},
    };
    // The file is written once: no way of leaving writes it, so every pass of the loop starts from
    // the same text.
    WriteWholeFile(SettingsPath(), kSettingsText);
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        CSysParamDlg dlg(SettingsPathQ());
        dlg.show();
        ReplaceText(dlg.XPulseEdit(), QStringLiteral("400"));
        // Two fields are changed before leaving, so a save of either one would show up in the
        // file.
        ReplaceText(dlg.PlotResolutionEdit(), QStringLiteral("1000"));
        leave(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(ReadWholeFile(SettingsPath()), kSettingsText);
    }
    EXPECT_TRUE(m_log.messages.isEmpty());
}

// While the operator types, each field holds what the settings file would
// read from the same text: its first nine characters, read like atoi.
TEST_F(SysParamDialog, FieldsTakeTheirValueAsTyped) {
    // Parsing is atoi-like: leading blanks are skipped, digits are read up to the first other
    // character, and text without digits gives 0. "1234567890" keeps only its first nine
    // characters, giving 123456789.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"400", 400}, {"400mm", 400}, {"abc", 0}, {"-5", -5}, {"", 0}, {" 12", 12}, {"1234567890", 123456789},
    };
    CSysParamDlg dlg(SettingsPathQ());
    dlg.show();
    for (const auto& [typed, value] : cases) {
        SCOPED_TRACE(typed);
        for (QLineEdit* edit : {dlg.XPulseEdit(), dlg.YPulseEdit(), dlg.ZPulseEdit(), dlg.PlotResolutionEdit()})
            ReplaceText(edit, QString::fromUtf8(typed));
        // Params() reads the fields as they stand, with no OK and no validation, which is why
        // "abc" and "-5" still come back as 0 and -5.
        const kervia::MachineSettings s = dlg.Params();
        EXPECT_EQ(s.xPulse, value);
        EXPECT_EQ(s.yPulse, value);
        EXPECT_EQ(s.zPulse, value);
        EXPECT_EQ(s.plotResolution, value);
    }
}

// The control to edit, the text typed into it, and the field's name as the refusal message must
// contain it.
struct RefusedCase {
    const char* field;  // control id
    const char* typed;
    const char* named;  // the field as the message names it
};

class SysParamRefusal : public SysParamDialog, public ::testing::WithParamInterface<RefusedCase> {};

// A refused OK keeps the dialog open and not accepted, reports exactly one message naming the
// field, puts the focus back into that field and leaves the file untouched.
TEST_P(SysParamRefusal, OkRefusesAndKeepsTheDialogAndTheFile) {
    WriteWholeFile(SettingsPath(), kSettingsText);
    CSysParamDlg dlg(SettingsPathQ());
    dlg.show();
    QLineEdit* edit = Control<QLineEdit>(dlg, GetParam().field);
    ReplaceText(edit, QString::fromUtf8(GetParam().typed));
    ClickButton(dlg, "1");

    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(m_log.messages.size(), 1);
    EXPECT_TRUE(m_log.messages[0].contains(QString::fromUtf8(GetParam().named))) << m_log.messages[0].toStdString();
    EXPECT_EQ(dlg.focusWidget(), edit);
    EXPECT_EQ(ReadWholeFile(SettingsPath()), kSettingsText);
}

// OK is stricter than Params(): zero, negatives, empty text, trailing text, non-digits, exponent
// notation and numbers of ten or more significant digits are refused, as are resolutions of 25 and
// 0, while 26 passes (see OkSavesEveryUsableNumber).
INSTANTIATE_TEST_SUITE_P(Values, SysParamRefusal,
                         ::testing::Values(RefusedCase{"1132", "0", "X 轴"}, RefusedCase{"1132", "-5", "X 轴"},
                                           RefusedCase{"1133", "", "Y 轴"}, RefusedCase{"1133", "400mm", "Y 轴"},
                                           RefusedCase{"1134", "abc", "Z 轴"}, RefusedCase{"1134", "1e3", "Z 轴"},
                                           RefusedCase{"1132", "1234567890", "X 轴"},
                                           RefusedCase{"1132", "99999999999999999999", "X 轴"},
                                           RefusedCase{"1136", "25", "绘图仪分辨率"},
                                           RefusedCase{"1136", "0", "绘图仪分辨率"}));

// The smallest usable values and numbers written in other ways are saved as
// plain "%d".
TEST_F(SysParamDialog, OkSavesEveryUsableNumber) {
    struct Case {
        const char* x;
        const char* res;
        const char* savedX;
        const char* savedRes;
    };
    // 1 and 26 are the smallest accepted values; surrounding blanks, a plus sign and leading zeros
    // are accepted even past nine characters, as long as the value itself has at most nine digits.
    const Case cases[] = {
        {"1", "26", "1", "26"},
        {" 400 ", "+1016", "400", "1016"},
        {"0000000400", "999999999", "400", "999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Removing the file makes every case start from the defaults, so the whole expected file
        // text can be written out here.
        QFile::remove(SettingsPathQ());
        CSysParamDlg dlg(SettingsPathQ());
        dlg.show();
        ReplaceText(dlg.XPulseEdit(), QString::fromUtf8(c.x));
        ReplaceText(dlg.PlotResolutionEdit(), QString::fromUtf8(c.res));
        ClickButton(dlg, "1");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(ReadWholeFile(SettingsPath()), std::string("[SYSTEM]\nXPulse=") + c.savedX +
                                                     "\nYPulse=320\nZPulse=320\nPlotResolution=" + c.savedRes + "\n");
    }
    EXPECT_TRUE(m_log.messages.isEmpty());
}

// A read-only file and a path whose folder does not exist: the save fails, one message naming the
// path is reported, and the dialog stays open.
TEST_F(SysParamDialog, AFailedSaveIsReportedAndTheDialogStaysOpen) {
    const QString missingDir = QDir(m_dir.path()).filePath(QStringLiteral("gone/Kestro.ini"));
    const std::vector<std::pair<const char*, QString>> cases = {
        {"read-only file", SettingsPathQ()},
        {"folder missing", missingDir},
    };
    WriteWholeFile(SettingsPath(), kSettingsText);
    ASSERT_EQ(::chmod(SettingsPath().c_str(), 0444), 0);
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        // The log is cleared for each case so the message count applies to that case alone.
        m_log.messages.clear();
        CSysParamDlg dlg(path);
        dlg.show();
        ReplaceText(dlg.XPulseEdit(), QStringLiteral("400"));
        ClickButton(dlg, "1");
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(m_log.messages.size(), 1);
        EXPECT_TRUE(m_log.messages[0].contains(path)) << m_log.messages[0].toStdString();
    }
    // After both cases the file is unchanged, it is still read-only, and the missing folder was
    // not created.
    EXPECT_EQ(ReadWholeFile(SettingsPath()), kSettingsText);
    struct stat st {};
    ASSERT_EQ(::stat(SettingsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(QFileInfo::exists(missingDir));
}

TEST_F(SysParamDialog, LooksLikeItsTemplate) {
    CSysParamDlg dlg(SettingsPathQ());
    dlg.show();
    EXPECT_EQ(dlg.objectName(), QStringLiteral("149"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("系统参数"));
    const QGroupBox* group = dlg.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("参数设置"));

    QStringList labels;
    // Every label except the settings-file label is collected in order; each label, that one
    // included, must fit its text and lie inside the group box.
    for (const QLabel* label : dlg.findChildren<QLabel*>()) {
        if (label != dlg.SettingsFileLabel()) labels << label->text();
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << label->text().toStdString();
        EXPECT_TRUE(group->geometry().contains(label->geometry()));
    }
    // The order is findChildren order, and it contains the units label for pulses per millimetre
    // three times, once per axis.
    EXPECT_EQ(labels, (QStringList{"X 轴:", "Y 轴:", "Z 轴:", "脉冲/毫米", "绘图仪分辨率:", "点/英寸", "脉冲/毫米",
                                   "脉冲/毫米"}));

    // The file that OK writes is named, whole in the tooltip.
    ASSERT_NE(dlg.SettingsFileLabel(), nullptr);
    // The tooltip carries the whole path, while the label text starts with its prefix and ends
    // with the file name.
    EXPECT_EQ(dlg.SettingsFileLabel()->toolTip(), SettingsPathQ());
    EXPECT_TRUE(dlg.SettingsFileLabel()->text().startsWith(QStringLiteral("设置文件：")))
        << dlg.SettingsFileLabel()->text().toStdString();
    EXPECT_TRUE(dlg.SettingsFileLabel()->text().endsWith(QStringLiteral("Kestro.ini")));

    // Tab order OK, Cancel, X, Y, Z, resolution; the OK button has the focus first.
    EXPECT_EQ(dlg.focusWidget(), Control<QWidget>(dlg, "1"));
    // Unlike the password dialog, OK starts with the focus here; Tab then goes through Cancel and
    // the four fields in order.
    EXPECT_EQ(TabOrder(dlg, "1"), (QStringList{"1", "2", "1132", "1133", "1134", "1136"}));
    for (const char* id : {"1132", "1133", "1134", "1136"})
        EXPECT_TRUE(group->geometry().contains(Control<QWidget>(dlg, id)->geometry())) << id;
}

// A path far longer than the label is shortened in the middle: the label keeps its prefix and the
// start of the path, ends with the file name and still fits its width; the tooltip keeps the full
// path.
TEST(SysParamDialogFile, ALongPathKeepsBothEndsAndFitsTheDialog) {
    const QString path = QStringLiteral("/home/operator/") + QString(120, u'x') + QStringLiteral("/kervia/Kestro.ini");
    CSysParamDlg dlg(path);
    dlg.show();
    const QLabel* label = dlg.SettingsFileLabel();
    EXPECT_EQ(label->toolTip(), path);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("设置文件：/home/"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("Kestro.ini"))) << label->text().toStdString();
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
}

// Records what a conversion reports; nothing here cancels it.
class QuietObserver : public kervia::IJobObserver {
public:
    void OnProgressRange(std::int64_t) override {}
    void OnProgressStep() override {}
    void OnJobStarted() override {}
    void OnError(const std::string& message) override { errors.push_back(message); }
    // The flag is never set, so the conversion always runs to the end.
    const std::atomic<bool>& CancelFlag() const override { return m_cancel; }

    std::vector<std::string> errors;

private:
    std::atomic<bool> m_cancel{false};
};

TEST_F(SysParamDialog, TheNextConversionUsesTheSavedValues) {
    const QDir dir(m_dir.path());
    const std::string input = dir.filePath(QStringLiteral("line.plt")).toStdString();
    // A single pen-down stroke of 400 plotter units along X.
    WriteWholeFile(input, "IN;SP1;PU0,0;PD400,0;PU;SP0;");
    kervia::JobRequest request;
    request.inputPath = input;
    request.inputTitle = "line";
    request.kind = kervia::InputKind::Hpgl;
    request.dataDir = dir.filePath(QStringLiteral("data")).toStdString();
    request.settingsPath = SettingsPath();
    // Runs one conversion, checks that it completed without errors and returns the text of the job
    // file it wrote.
    const auto convert = [&request] {
        QuietObserver observer;
        const kervia::JobOutcome outcome = kervia::RunConversion(request, observer);
        EXPECT_EQ(outcome.status, kervia::JobOutcome::Status::Completed) << outcome.message;
        EXPECT_TRUE(observer.errors.empty());
        return ReadWholeFile(outcome.jobPath);
    };
    // 400 plotter units are 10 mm at 1016 dots per inch, 5 mm at 2032.
    const std::regex defaultFeed("C1X3200[^0-9]");
    const std::regex savedFeed("C1X2000[^0-9]");

    // No settings file exists yet, so this first run uses the defaults.
    const std::string before = convert();
    EXPECT_TRUE(std::regex_search(before, defaultFeed)) << before;

    CSysParamDlg dlg(SettingsPathQ());
    dlg.show();
    ReplaceText(dlg.XPulseEdit(), QStringLiteral("400"));
    ReplaceText(dlg.PlotResolutionEdit(), QStringLiteral("2032"));
    ClickButton(dlg, "1");
    ASSERT_EQ(dlg.result(), QDialog::Accepted);

    const std::string after = convert();
    EXPECT_TRUE(std::regex_search(after, savedFeed)) << after;
    // The old feed must be gone, so the saved values replace the defaults rather than adding to
    // them.
    EXPECT_FALSE(std::regex_search(after, defaultFeed)) << after;
}

}  // namespace
