// The form driven through its real buttons: choosing the input, a completed
// run, a cancel during the first pass, a failed run, and the clock.
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

// A missing or unreadable file gives an empty array, so the callers' isEmpty checks also catch a
// job that was never written.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are created first, so nested paths under the temporary directory work; a failed
// ASSERT returns only from this helper.
void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// An HPGL drawing of about `bytes` bytes: many short pen-down moves.
QByteArray LargeHpgl(qint64 bytes) {
    // Pen-down moves are appended until the size reaches bytes, so the result overshoots by at
    // most one move plus the closing pen-up; coordinates wrap at 4000, for example i = 600 gives
    // "PD600,200;" because 600 * 7 = 4200 and 4200 % 4000 = 200.
    QByteArray data("IN;PU0,0;");
    // 64 spare bytes cover the final move and the closing pen-up without a reallocation.
    data.reserve(bytes + 64);
    int i = 0;
    while (data.size() < bytes) {
        data += "PD" + QByteArray::number(i % 4000) + "," + QByteArray::number((i * 7) % 4000) + ";";
        ++i;
    }
    data += "PU0,0;";
    return data;
}

// The form with the operator's answer to its file dialog given beforehand.
class FormWithChosenFiles : public CKerviaView {
public:
    // ChooseFile returns nextFile in place of a dialog and records each filter it was asked with;
    // an empty nextFile acts as a cancelled dialog.
    QString nextFile;
    QStringList filters;

protected:
    QString ChooseFile(const QString& filter) override {
        filters << filter;
        return nextFile;
    }

public:
    QStringList openedFolders;

protected:
    // Records the folder instead of opening one, so a test can check which folder the result
    // button asks for.
    void OpenFolder(const QString& folder) override { openedFolders << folder; }
};

class ConversionRun : public ::testing::Test {
protected:
    // The environment variable is set and the signals are connected before OnInitialUpdate, so
    // JobState picks up m_dataDir and m_panes already holds the first port text; m_panes keeps
    // only the last text per pane.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_dataDir = m_tmp.filePath(QStringLiteral("data"));
        qputenv("KERVIA_DATA_DIR", QFile::encodeName(m_dataDir));
        QObject::connect(&m_view, &CKerviaView::paneTextChanged,
                         [this](int pane, const QString& text) { m_panes[pane] = text; });
        QObject::connect(&m_view, &CKerviaView::messageRequested, [this](const QString& m) { m_messages << m; });
        // The settings file lives in this test's temporary directory, so remembered choices start
        // empty for each test.
        m_view.SetSettingsPath(m_tmp.filePath(QStringLiteral("Kestro.ini")));
        m_view.OnInitialUpdate();
        m_view.show();
    }
    void TearDown() override { qunsetenv("KERVIA_DATA_DIR"); }

    // Buttons are found by an objectName that is their control id written in decimal.
    QPushButton* Button(int id) { return m_view.findChild<QPushButton*>(QString::number(id)); }
    QProgressBar* Progress() { return m_view.findChild<QProgressBar*>(QString::number(IDC_PROGRESS)); }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }

    // Enabled state of 1001, 1006, 1013, 1012.
    std::string ButtonStates() {
        std::string s;
        for (int id : {IDC_OPEN_PLT, IDC_IMPORT_NC, IDC_CONVERT, IDC_CANCEL_CONVERT})
            s += Button(id)->isEnabled() ? '1' : '0';
        return s;
    }

    void Choose(int buttonId, const QString& path) {
        m_view.nextFile = path;
        Click(buttonId);
    }

    // Polls IsConverting with events processed, for up to 60 s to allow the 2 MiB inputs.
    bool WaitForEnd() {
        return QTest::qWaitFor([this] { return !m_view.IsConverting(); }, 60000);
    }

    QTemporaryDir m_tmp;
    QString m_dataDir;
    FormWithChosenFiles m_view;
    QMap<int, QString> m_panes;
    QStringList m_messages;
};

// A single OnTimer tick with no run leaves the clock at zero.
TEST_F(ConversionRun, StartsIdleWithPortClosedAndClockAtZero) {
    EXPECT_EQ(ButtonStates(), "1100");
    EXPECT_FALSE(m_view.IsPreviewEnabled());
    EXPECT_FALSE(m_view.JobState().fileLoaded);
    EXPECT_EQ(m_panes.value(CKerviaView::PanePort), QStringLiteral("端口关闭"));
    m_view.OnTimer();
    EXPECT_EQ(m_panes.value(CKerviaView::PaneClock), QStringLiteral("00:00:00"));
    EXPECT_TRUE(QDir::isAbsolutePath(m_view.JobState().programDir));
    EXPECT_EQ(m_view.JobState().dataDir, m_dataDir);
}

TEST_F(ConversionRun, ChoosingAFileRecordsItAndACancelledDialogChangesNothing) {
    const QString plt = m_tmp.filePath(QStringLiteral("in/Part One.plt"));
    WriteFile(plt, "IN;PU0,0;PD100,100;");
    Choose(IDC_OPEN_PLT, plt);
    EXPECT_EQ(m_view.filters.last(), QStringLiteral("PLT Files(*.plt)"));

    const CJobState& state = m_view.JobState();
    EXPECT_TRUE(state.fileLoaded);
    EXPECT_EQ(state.inputPath, plt);
    EXPECT_EQ(state.inputName, QStringLiteral("Part One.plt"));
    EXPECT_EQ(state.inputTitle, QStringLiteral("Part One"));
    EXPECT_EQ(state.inputKind, kervia::InputKind::Hpgl);
    EXPECT_EQ(m_panes.value(CKerviaView::PaneInput), QStringLiteral("Part One.plt"));
    EXPECT_EQ(m_view.window()->windowTitle(), QStringLiteral("Part One.plt"));
    EXPECT_EQ(ButtonStates(), "1110");
    EXPECT_TRUE(m_view.IsPreviewEnabled());

    // The NC button asks with its own filter, yet the cancelled dialog leaves the earlier PLT
    // input, its kind and the buttons untouched.
    Choose(IDC_IMPORT_NC, QString());  // the operator cancels the dialog
    EXPECT_EQ(m_view.filters.last(), QStringLiteral("NC Files(*.nc);;CNC Files(*.cnc)"));
    EXPECT_EQ(state.inputPath, plt);
    EXPECT_EQ(state.inputKind, kervia::InputKind::Hpgl);
    EXPECT_EQ(ButtonStates(), "1110");

    // Choosing by extension (command line, drop, Ctrl+O) refuses unknown kinds and missing files.
    const QString txt = m_tmp.filePath(QStringLiteral("in/notes.txt"));
    WriteFile(txt, "x");
    // Each refusal, for the unknown extension and for the missing file, adds one message, hence
    // the count of 2; the input chosen before is kept.
    EXPECT_FALSE(m_view.ChooseInputByExtension(txt));
    EXPECT_FALSE(m_view.ChooseInputByExtension(m_tmp.filePath(QStringLiteral("in/missing.nc"))));
    EXPECT_EQ(m_messages.size(), 2);
    EXPECT_EQ(state.inputPath, plt);
    const QString cnc = m_tmp.filePath(QStringLiteral("in/mill.CNC"));
    WriteFile(cnc, "G0 X1\n");
    // The upper-case extension is still accepted as G-code, and the title drops it: "mill.CNC"
    // gives "mill".
    EXPECT_TRUE(m_view.ChooseInputByExtension(cnc));
    EXPECT_EQ(state.inputKind, kervia::InputKind::Gcode);
    EXPECT_EQ(state.inputTitle, QStringLiteral("mill"));
}

// The job's path is the data folder plus the input's completeBaseName and ".kvj": "drawing.plt"
// gives "drawing.kvj", and no ".tmp" file of that title may remain.
TEST_F(ConversionRun, CompletedRunLeavesOnlyTheJobFileAndShowsItsPath) {
    const struct {
        int button;
        const char* name;
        QByteArray content;
    } cases[] = {
        {IDC_OPEN_PLT, "drawing.plt", "IN;PU0,0;PD400,0;PD400,400;PU0,0;"},
        {IDC_IMPORT_NC, "program.nc", "G0 X0 Y0 Z5\nG1 Z-1 F100\nG1 X10 Y0\nG2 X20 Y0 I5 J0\nM30\n"},
        {IDC_OPEN_PLT, "招牌 图纸.plt", "IN;PU0,0;PD100,100;"},  // names beyond ASCII, with a blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = m_tmp.filePath(QStringLiteral("in/") + QString::fromUtf8(c.name));
        WriteFile(input, c.content);
        Choose(c.button, input);
        Click(IDC_CONVERT);
        ASSERT_TRUE(WaitForEnd());

        const QString title = QFileInfo(input).completeBaseName();
        const QString job = QDir(m_dataDir).filePath(title + QStringLiteral(".kvj"));
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
        EXPECT_EQ(m_panes.value(CKerviaView::PaneMessage), job);
        EXPECT_TRUE(QFileInfo(job).isFile());
        EXPECT_FALSE(ReadAll(job).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QDir(m_dataDir).filePath(title + QStringLiteral(".tmp"))));
        EXPECT_EQ(ButtonStates(), "1110");
        EXPECT_TRUE(m_view.IsPreviewEnabled());
        EXPECT_FALSE(m_view.IsRunning());
        EXPECT_EQ(Progress()->value(), 0);
        // The clock stands still between runs.
        const int elapsed = m_view.Elapsed();
        m_view.OnTimer();
        EXPECT_EQ(m_view.Elapsed(), elapsed);

        // The result line keeps the outcome and the job's path, whatever
        // later takes pane 0; its button opens the job's folder.
        emit m_view.paneTextChanged(CKerviaView::PaneMessage, QStringLiteral("Ready"));
        // Pane 0 has just been overwritten by hand, yet the result line still shows the outcome
        // with the job's path.
        EXPECT_EQ(m_view.ResultText(), QStringLiteral("转换完成：") + job);
        ASSERT_TRUE(m_view.OpenFolderButton()->isVisible());
        EXPECT_EQ(m_view.OpenFolderButton()->text(), QStringLiteral("打开所在文件夹"));
        // The button asks for the data folder, as recorded by the OpenFolder override.
        QTest::mouseClick(m_view.OpenFolderButton(), Qt::LeftButton);
        EXPECT_EQ(m_view.openedFolders.last(), m_dataDir);
    }
}

TEST_F(ConversionRun, ReadingChoiceIsUsedRememberedAndItsWarningsShownOnce) {
    // The reading combo box and the depth spin box are found by their control ids, like the
    // buttons.
    auto* reading = m_view.findChild<QComboBox*>(QString::number(IDC_READING));
    auto* depth = m_view.findChild<QDoubleSpinBox*>(QString::number(IDC_DEPTH));
    ASSERT_TRUE(reading && depth);
    EXPECT_EQ(m_view.Dialect(), kervia::Dialect::Machine);  // the default
    const QString nc = m_tmp.filePath(QStringLiteral("in/lower.nc"));
    WriteFile(nc, "g1 x10\ng1 y5\n");
    const QString job = QDir(m_dataDir).filePath(QStringLiteral("lower.kvj"));

    // The machine's reading passes lower-case words over: the job is empty,
    // and one message lists the warnings while the job's path stays shown.
    Choose(IDC_IMPORT_NC, nc);
    Click(IDC_CONVERT);
    ASSERT_TRUE(WaitForEnd());
    // Even with no moves the job file is written, and its exact bytes are compared.
    EXPECT_EQ(ReadAll(job), QByteArray("S0.00*0.00,0.00*0.00,0.00*0.00;E;"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("no moves at all"))) << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("lower-case ignored x2 (lines 1, 2)")));
    EXPECT_EQ(m_panes.value(CKerviaView::PaneMessage), job);

    // The standard reading, chosen on the form: the same file cuts, quietly.
    reading->setCurrentIndex(reading->findData(QStringLiteral("standard")));
    depth->setValue(0.5);
    EXPECT_EQ(m_view.Dialect(), kervia::Dialect::Standard);
    Choose(IDC_IMPORT_NC, nc);
    EXPECT_TRUE(m_view.filters.last().contains(QStringLiteral("*.ngc")));
    Click(IDC_CONVERT);
    ASSERT_TRUE(WaitForEnd());
    // The same file now produces moves, and the message count stays at 1, so the standard reading
    // adds no warning message.
    EXPECT_EQ(ReadAll(job), QByteArray("S0.00*10.00,0.00*5.00,0.00*0.00;C1X3200M0;C2Y1600M0;E;"));
    EXPECT_EQ(m_messages.size(), 1);
    // Its file types by extension.
    const QString ngc = m_tmp.filePath(QStringLiteral("in/part.ngc"));
    WriteFile(ngc, "G1 X1\n");
    EXPECT_TRUE(m_view.ChooseInputByExtension(ngc));

    // Remembered for the next start; then back to the default for the other tests.
    {
        // A fresh form built after the change reads both choices back, which shows they were
        // stored when changed; the braces destroy it before the reset below.
        CKerviaView next;
        EXPECT_EQ(next.Dialect(), kervia::Dialect::Standard);
        EXPECT_EQ(next.DepthMm(), 0.5);
    }
    // Index 0 restores the machine's reading, as the refused ".ngc" that follows shows, and depth
    // goes back to 0.
    reading->setCurrentIndex(0);
    depth->setValue(0);
    EXPECT_FALSE(m_view.ChooseInputByExtension(ngc));  // the machine's reading knows .plt, .nc and .cnc only
}

TEST_F(ConversionRun, ResultLineSitsUnderTheProgressBarInsideTheGroupBox) {
    // The layout is checked by geometry: the result line and the folder button lie inside the
    // group box and start at or below the progress bar's bottom edge.
    const QWidget* result = m_view.findChild<QWidget*>(QStringLiteral("resultLine"));
    const QWidget* group = m_view.findChild<QGroupBox*>();
    ASSERT_NE(result, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->geometry().contains(result->geometry()));
    EXPECT_TRUE(group->geometry().contains(m_view.OpenFolderButton()->geometry()));
    EXPECT_GE(result->geometry().top(), Progress()->geometry().bottom());
    EXPECT_GE(m_view.OpenFolderButton()->geometry().top(), Progress()->geometry().bottom());
    // A run in progress replaces the last outcome.
    const QString input = m_tmp.filePath(QStringLiteral("in/a.plt"));
    WriteFile(input, "IN;PU0,0;PD10,10;");
    Choose(IDC_OPEN_PLT, input);
    QString whileRunning;
    Click(IDC_CONVERT);
    // A small input may finish before IsRunning is ever seen; whileRunning then stays empty and
    // the in-progress text is not checked.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view.IsRunning() || !m_view.IsConverting(); }, 60000));
    if (m_view.IsRunning()) whileRunning = m_view.ResultText();
    ASSERT_TRUE(WaitForEnd());
    if (!whileRunning.isEmpty()) {
        EXPECT_EQ(whileRunning, QStringLiteral("数据处理..."));
    }
    EXPECT_TRUE(m_view.ResultText().startsWith(QStringLiteral("转换完成：")));
}

TEST_F(ConversionRun, CancelDuringFirstPassRemovesThisRunsFilesButKeepsTheEarlierJob) {
    // An earlier completed job of the same title.
    const QString small = m_tmp.filePath(QStringLiteral("a/big.plt"));
    WriteFile(small, "IN;PU0,0;PD100,0;PU0,0;");
    Choose(IDC_OPEN_PLT, small);
    Click(IDC_CONVERT);
    ASSERT_TRUE(WaitForEnd());
    const QString job = QDir(m_dataDir).filePath(QStringLiteral("big.kvj"));
    const QByteArray earlierJob = ReadAll(job);
    ASSERT_FALSE(earlierJob.isEmpty());

    // Same file name in another folder, so this run aims at the same job path as the earlier one.
    const QString large = m_tmp.filePath(QStringLiteral("b/big.plt"));
    WriteFile(large, LargeHpgl(2 * 1024 * 1024));
    Choose(IDC_OPEN_PLT, large);

    // The run waits while the form shows each step, so a cancel pressed at the
    // first step of pass 1 is seen before the next statement.
    std::string statesWhileRunning;
    bool cancelDisabledAtOnce = false;
    bool pressed = false;
    // The slot runs on the first positive value only; pressed stops it from cancelling again on
    // later values, and it records the buttons just before the click and the cancel button right
    // after it.
    QObject::connect(Progress(), &QProgressBar::valueChanged, &m_view, [&](int value) {
        if (pressed || value <= 0) return;
        pressed = true;
        statesWhileRunning = ButtonStates();
        Click(IDC_CANCEL_CONVERT);
        cancelDisabledAtOnce = !Button(IDC_CANCEL_CONVERT)->isEnabled();
    });
    Click(IDC_CONVERT);
    ASSERT_TRUE(WaitForEnd());

    ASSERT_TRUE(pressed);
    EXPECT_EQ(statesWhileRunning, "0001");
    EXPECT_TRUE(cancelDisabledAtOnce);
    EXPECT_EQ(m_panes.value(CKerviaView::PaneMessage), QStringLiteral("取消数据处理"));
    EXPECT_EQ(m_view.ResultText(), QStringLiteral("取消数据处理"));
    EXPECT_FALSE(m_view.OpenFolderButton()->isVisible());
    // The earlier job keeps its bytes, and big.kvj is the only file left in the data folder, so
    // nothing of the cancelled run remains.
    EXPECT_EQ(ReadAll(job), earlierJob);
    EXPECT_EQ(QDir(m_dataDir).entryList(QDir::Files), QStringList{QStringLiteral("big.kvj")});
    EXPECT_EQ(ButtonStates(), "1110");
    EXPECT_TRUE(m_view.IsPreviewEnabled());
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_TRUE(m_messages.isEmpty());

    // Two ticks after the cancel leave the elapsed time unchanged, and the clock pane shows that
    // frozen value.
    const int elapsed = m_view.Elapsed();
    m_view.OnTimer();
    m_view.OnTimer();
    EXPECT_EQ(m_view.Elapsed(), elapsed);
    EXPECT_EQ(m_panes.value(CKerviaView::PaneClock), FormatElapsed(elapsed));
}

// One bar over both passes: it never goes back, passes the first pass's
// share into the second, nearly fills before the end, and shows the
// percentage while the run goes (the bar once ran 0 to full in pass 1 and
// then sat full through pass 2).
TEST_F(ConversionRun, ProgressRunsOnceOverBothPassesWithItsPercentage) {
    const QString large = m_tmp.filePath(QStringLiteral("in/large.plt"));
    WriteFile(large, LargeHpgl(2 * 1024 * 1024));
    Choose(IDC_OPEN_PLT, large);
    QList<int> values;
    QStringList texts;
    QObject::connect(Progress(), &QProgressBar::valueChanged, &m_view, [&](int value) {
        values << value;
        texts << (Progress()->isTextVisible() ? Progress()->text() : QString());
    });
    Click(IDC_CONVERT);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_GE(values.size(), 3);
    // The last recorded change is the reset to 0 at the end, so it is dropped together with its
    // text.
    values.removeLast();  // the bar empties when the run is over
    texts.removeLast();
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // The final value must pass the first pass's share, so the bar went on into the second pass,
    // and must reach at least 99% of the maximum without going over it.
    EXPECT_GT(values.last(), CProgressScale::kFirstPassShare);
    EXPECT_GE(values.last(), CProgressScale::kBarMaximum * 99 / 100);
    EXPECT_LE(values.last(), CProgressScale::kBarMaximum);
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) {
        return v > 0 && v < CProgressScale::kFirstPassShare;
    })) << "pass 1 has steps of its own";
    for (qsizetype i = 0; i < texts.size(); ++i)
        ASSERT_EQ(texts[i], QStringLiteral("%1%").arg(values[i] * 100 / CProgressScale::kBarMaximum));
    EXPECT_EQ(Progress()->value(), 0);
    EXPECT_FALSE(Progress()->isTextVisible());
}

TEST_F(ConversionRun, FailedRunReportsTheEngineMessageAndNoJob) {
    // The data folder cannot be made: its parent is a plain file.
    const QString blocker = m_tmp.filePath(QStringLiteral("blocker"));
    WriteFile(blocker, "not a folder");
    qputenv("KERVIA_DATA_DIR", QFile::encodeName(blocker + QStringLiteral("/data")));
    m_view.OnInitialUpdate();

    const QString input = m_tmp.filePath(QStringLiteral("in/fail.plt"));
    WriteFile(input, "IN;PU0,0;PD10,10;");
    Choose(IDC_OPEN_PLT, input);
    Click(IDC_CONVERT);
    ASSERT_TRUE(WaitForEnd());

    // Why, said once: in the result line, with no message box on top.
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
    // The engine's reason appears only in the result line: no message box is raised, and no folder
    // button is offered.
    EXPECT_TRUE(m_view.ResultText().startsWith(QStringLiteral("数据处理失败：失败创建 ")))
        << m_view.ResultText().toStdString();
    EXPECT_FALSE(m_view.OpenFolderButton()->isVisible());
    EXPECT_EQ(m_panes.value(CKerviaView::PaneMessage), QStringLiteral("数据处理失败"));
    EXPECT_EQ(ButtonStates(), "1110");
    EXPECT_FALSE(m_view.IsRunning());
}

TEST_F(ConversionRun, ReinitialisingRewritesThePortPaneAndKeepsTheInput) {
    const QString input = m_tmp.filePath(QStringLiteral("in/keep.plt"));
    WriteFile(input, "IN;");
    Choose(IDC_OPEN_PLT, input);
    // The stored port text is removed first, so the check below sees a fresh write by
    // OnInitialUpdate and not the one left from SetUp.
    m_panes.remove(CKerviaView::PanePort);
    m_view.OnInitialUpdate();
    EXPECT_EQ(m_panes.value(CKerviaView::PanePort), QStringLiteral("端口关闭"));
    EXPECT_EQ(m_view.JobState().inputPath, input);
    EXPECT_EQ(ButtonStates(), "1110");
}

}  // namespace
