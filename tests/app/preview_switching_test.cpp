// The frame's client area taking turns between the form and the preview:
// the commands that switch, the preview's toolbar, and what the operator is
// told when there is nothing to show or the file cannot be read.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <fstream>
#include <functional>

#include "app/MainFrame.h"
#include "preview/CShow3DView.h"
#include "support/message_log.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

class PreviewSwitching : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_frame.resize(500, 400);
        m_frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_frame));
    }

    QString Write(const char* name, const char* text) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }
    void Choose(const QString& path) { ASSERT_TRUE(m_frame.FormView()->ChooseInputByExtension(path)); }
    void WaitLoaded() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_frame.PreviewView()->IsLoading(); }, 10000));
        QCoreApplication::processEvents();
    }
    QString MessagePane() { return m_frame.paneText(0); }
    bool Enabled(int id) { return m_frame.commandAction(id)->isEnabled(); }
    bool FormVisible() { return m_frame.FormView()->isVisible(); }
    bool PreviewVisible() { return m_frame.PreviewView() && m_frame.PreviewView()->isVisible(); }

    MessageLog m_log;
    QStringList& m_messages = m_log.messages;
    QTemporaryDir m_dir;
    CMainFrame m_frame;
};

TEST_F(PreviewSwitching, ShowCloseAndShowAgain) {
    // Form shown at start, no file: neither command, and asking anyway only
    // tells the operator.
    EXPECT_TRUE(m_frame.IsFormShown());
    EXPECT_FALSE(Enabled(ID_VIEW_PREVIEW));
    EXPECT_FALSE(Enabled(ID_VIEW_CLOSE_PREVIEW));
    m_frame.OnShowPreview();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("还没有文件打开")});
    EXPECT_EQ(m_frame.PreviewView(), nullptr);
    EXPECT_EQ(m_frame.PreviewBar(), nullptr);
    EXPECT_TRUE(m_frame.IsFormShown());

    Choose(Write("big.plt", "PU0,0;PD4000,2000;PD-400,0;"));
    EXPECT_TRUE(Enabled(ID_VIEW_PREVIEW));
    m_frame.commandAction(ID_VIEW_PREVIEW)->trigger();
    WaitLoaded();
    EXPECT_TRUE(m_frame.IsPreviewShown());
    EXPECT_FALSE(m_frame.IsFormShown());
    EXPECT_FALSE(Enabled(ID_VIEW_PREVIEW));
    EXPECT_TRUE(Enabled(ID_VIEW_CLOSE_PREVIEW));
    // The form's own commands wait while the preview is shown.
    EXPECT_FALSE(Enabled(ID_SYSTEM_PARAMS));
    EXPECT_FALSE(Enabled(ID_OPEN_USB_PORT));
    EXPECT_TRUE(PreviewVisible());
    EXPECT_FALSE(FormVisible());
    EXPECT_EQ(
        MessagePane(),
        QStringLiteral("minx=-10.000000,miny=0.000000,minz=0.000000,maxx=100.000000,maxy=50.000000,maxz=0.000000"));
    CShow3DView* view = m_frame.PreviewView();
    QToolBar* bar = m_frame.PreviewBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), QStringLiteral("139"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(m_frame.toolBarArea(bar), Qt::TopToolBarArea);

    // The toolbar's ten commands and the travel switch, left to right, a
    // separator between every two.
    const int ids[] = {32776, 32777, 32784, 32778, 32779, 32780, 32791, 32793, 32794, 32797, ID_VIEW_TRAVEL};
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), 21);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(actions[2 * i]->objectName(), QString::number(ids[i]));
        EXPECT_EQ(actions[2 * i], m_frame.commandAction(ids[i]));
        EXPECT_FALSE(actions[2 * i]->icon().isNull()) << ids[i];
        if (i < 10) {
            EXPECT_TRUE(actions[2 * i + 1]->isSeparator());
        }
    }
    EXPECT_EQ(m_frame.commandAction(32797)->toolTip(), QStringLiteral("等角视图"));
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    m_frame.commandAction(32778)->trigger();
    m_frame.commandAction(32797)->trigger();
    EXPECT_EQ(view->RotX(), -20.0f);
    EXPECT_EQ(view->RotZ(), 20.0f);

    m_frame.commandAction(ID_VIEW_CLOSE_PREVIEW)->trigger();
    EXPECT_TRUE(m_frame.IsFormShown());
    EXPECT_FALSE(Enabled(ID_VIEW_CLOSE_PREVIEW));
    EXPECT_TRUE(Enabled(ID_VIEW_PREVIEW));
    EXPECT_TRUE(Enabled(ID_SYSTEM_PARAMS));
    EXPECT_TRUE(Enabled(ID_OPEN_USB_PORT));
    EXPECT_TRUE(FormVisible());
    EXPECT_FALSE(PreviewVisible());
    EXPECT_FALSE(bar->isVisible());

    // Another, smaller file: the same view and bar, the view state kept, and
    // the extents of that file alone.
    Choose(Write("small.nc", "G1 X5 Y2\n"));
    m_frame.commandAction(ID_VIEW_PREVIEW)->trigger();
    WaitLoaded();
    EXPECT_EQ(m_frame.PreviewView(), view);
    EXPECT_EQ(m_frame.PreviewBar(), bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(view->RotX(), -20.0f);
    EXPECT_EQ(MessagePane(),
              QStringLiteral("minx=0.000000,miny=0.000000,minz=0.000000,maxx=5.000000,maxy=2.000000,maxz=0.000000"));
    EXPECT_EQ(m_frame.findChildren<CShow3DView*>().size(), 1);
    EXPECT_EQ(m_frame.findChildren<QToolBar*>().size(), 2);  // the main toolbar and the preview's
    EXPECT_EQ(m_messages.size(), 1);
}

// The travel switch of the preview's toolbar: checked at start, it hides
// and shows the travel of the file shown and of every file shown after it,
// and waits (disabled) while the form is shown.
TEST_F(PreviewSwitching, TravelSwitchHidesAndShowsTravel) {
    QAction* travel = m_frame.commandAction(ID_VIEW_TRAVEL);
    ASSERT_NE(travel, nullptr);
    EXPECT_TRUE(travel->isCheckable());
    EXPECT_TRUE(travel->isChecked());
    EXPECT_FALSE(travel->isEnabled());
    EXPECT_EQ(travel->text(), QStringLiteral("显示空行程"));
    EXPECT_EQ(travel->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    Choose(Write("a.nc", "G0 X10 Y10\nG1 X20\n"));
    m_frame.OnShowPreview();
    WaitLoaded();
    CShow3DView* view = m_frame.PreviewView();
    // Shortcuts act in the active window.
    m_frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_frame));
    EXPECT_TRUE(travel->isEnabled());
    EXPECT_TRUE(view->ShowsTravel());
    const struct {
        const char* name;
        std::function<void()> act;
        bool shown;
    } rows[] = {
        {"the button", [&] { travel->trigger(); }, false},
        {"the button again", [&] { travel->trigger(); }, true},
        {"the shortcut", [&] { QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier); }, false},
        {"another file keeps the choice", [&] {
             Choose(Write("b.nc", "G0 X5\nG1 Y5\n"));
             WaitLoaded();
         }, false},
        {"closed and shown again keeps it", [&] {
             m_frame.OnClosePreview();
             EXPECT_FALSE(travel->isEnabled());
             m_frame.OnShowPreview();
             WaitLoaded();
         }, false},
        {"the shortcut again", [&] { QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(travel->isChecked(), row.shown);
        EXPECT_EQ(view->ShowsTravel(), row.shown);
    }
}

// The readout over the preview stays while the pointer crosses menus and
// buttons: their prompts go to the message pane, never over the readout.
TEST_F(PreviewSwitching, ReadoutSurvivesPromptsInTheMessagePane) {
    Choose(Write("r.nc", "G0 X10 Y10\nG1 X70 Y50\n"));
    m_frame.OnShowPreview();
    WaitLoaded();
    CShow3DView* view = m_frame.PreviewView();
    auto* readout = view->findChild<QLabel*>(QStringLiteral("previewReadout"));
    ASSERT_NE(readout, nullptr);
    const QString text = view->Readout();
    ASSERT_TRUE(text.contains(QStringLiteral("70.00 × 50.00")));  // from the origin
    EXPECT_TRUE(readout->isVisible());
    // All of it fits in the view.
    EXPECT_TRUE(view->rect().contains(readout->geometry())) << readout->width() << " in " << view->width();
    // The fitted drawing lies below it, none of it covered.
    const kervia::preview::Box& b = view->Extents();
    for (const float x : {b.minX, b.maxX})
        for (const float y : {b.minY, b.maxY}) {
            const QPointF p = view->CurrentCamera().PixelOf(QVector3D(x, y, 0), view->CurrentViewport());
            EXPECT_GT(p.y(), readout->geometry().bottom()) << x << ", " << y;
            EXPECT_TRUE(QRectF(view->rect()).contains(p)) << x << ", " << y;
        }
    for (const QString& tip : {QStringLiteral("等角视图"), QString()}) {
        QStatusTipEvent e(tip);
        QApplication::sendEvent(&m_frame, &e);
        EXPECT_EQ(MessagePane(), tip.isEmpty() ? QStringLiteral("Ready") : tip);
        EXPECT_EQ(view->Readout(), text);
        EXPECT_TRUE(readout->isVisible());
    }
    // A tool tip shown over the view leaves it too.
    QTest::mouseMove(m_frame.PreviewBar()->widgetForAction(m_frame.commandAction(32797)));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->Readout(), text);
}

TEST_F(PreviewSwitching, InputGoneSinceItWasChosenIsReported) {
    const QString path = Write("gone.nc", "G1 X5\n");
    Choose(path);
    ASSERT_TRUE(QFile::remove(path));
    m_frame.commandAction(ID_VIEW_PREVIEW)->trigger();
    WaitLoaded();
    EXPECT_TRUE(m_frame.IsPreviewShown());
    EXPECT_EQ(qobject_cast<QStackedWidget*>(m_frame.centralWidget())->currentWidget(), m_frame.PreviewView());
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("gone.nc")));
    m_frame.commandAction(ID_VIEW_CLOSE_PREVIEW)->trigger();
    EXPECT_TRUE(FormVisible());
}

}  // namespace

namespace {

void Drop(QWidget& target, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

// The form asks for its input through a chooser that answers `path`.
void Answer(CMainFrame& frame, const QString& path) {
    frame.FormView()->SetFileChooser([path](const QString&) { return path; });
}

void PressOnTheForm(CMainFrame& frame, int button, const QString& path) {
    frame.OnClosePreview();
    Answer(frame, path);
    auto* b = frame.FormView()->findChild<QPushButton*>(QString::number(button));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isVisible());
    b->click();
    frame.commandAction(ID_VIEW_PREVIEW)->trigger();
}

}  // namespace

// While the preview shows one file, a file chosen by any route is shown in
// its place: the new file's path and extents, never the old picture.
TEST_F(PreviewSwitching, AnotherFileChosenWhileThePreviewShowsIsShown) {
    const QString first = Write("first.nc", "G1 X10 Y10\n");
    const QString job = Write("square.kvj", "S0.00*20.00,0.00*20.00,0.00*0.00;C1X6400M0;C2Y6400M0;E;");
    const struct {
        const char* route;
        QString file;
        float maxX;
        std::function<void(CMainFrame&, const QString&)> choose;
    } rows[] = {
        {"a drop", Write("dropped.nc", "G1 X25 Y5\n"), 25.0f, [](CMainFrame& f, const QString& p) { Drop(f, p); }},
        {"the command line", Write("given.nc", "G1 X15 Y5\n"), 15.0f,
         [](CMainFrame& f, const QString& p) { f.FormView()->ChooseInputByExtension(p); }},
        {"a job file dropped", job, 20.0f, [](CMainFrame& f, const QString& p) { Drop(f, p); }},
        // The dialogs answered by a chooser in their place.
        {"Ctrl+O", Write("opened.plt", "PU0,0;PD1200,400;"), 30.0f,
         [](CMainFrame& f, const QString& p) {
             Answer(f, p);
             QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
         }},
        {"Ctrl+I", Write("imported.nc", "G1 X35 Y5\n"), 35.0f,
         [](CMainFrame& f, const QString& p) {
             Answer(f, p);
             QTest::keyClick(&f, Qt::Key_I, Qt::ControlModifier);
         }},
        {"the File menu's open", Write("menu.plt", "PU0,0;PD1600,400;"), 40.0f,
         [](CMainFrame& f, const QString& p) {
             Answer(f, p);
             f.commandAction(ID_FILE_OPEN)->trigger();
         }},
        {"the File menu's job file", job, 20.0f,
         [](CMainFrame& f, const QString& p) {
             f.SetJobFileChooser([p] { return p; });
             f.commandAction(ID_OPEN_JOB_FILE)->trigger();
         }},
        // The form's buttons are on the form: back to it, press, preview again.
        {"the open button", Write("button.plt", "PU0,0;PD1800,400;"), 45.0f,
         [](CMainFrame& f, const QString& p) { PressOnTheForm(f, IDC_OPEN_PLT, p); }},
        {"the import button", Write("button.nc", "G1 X55 Y5\n"), 55.0f,
         [](CMainFrame& f, const QString& p) { PressOnTheForm(f, IDC_IMPORT_NC, p); }},
        // A dialog cancelled changes nothing.
        {"Ctrl+O cancelled", first, 10.0f,
         [](CMainFrame& f, const QString&) {
             Answer(f, QString());
             QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
         }},
    };
    // No dialog may stay open: a real one would wait for an answer forever.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a dialog opened: " << modal->metaObject()->className();
            modal->close();
        }
    });
    guard.start(500);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route);
        Choose(first);
        m_frame.OnShowPreview();
        WaitLoaded();
        // Shortcuts act in the active window.
        m_frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_frame));
        ASSERT_FLOAT_EQ(m_frame.PreviewView()->Extents().maxX, 10.0f);
        row.choose(m_frame, row.file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_frame.PreviewView()->FilePath() == row.file; }, 10000));
        WaitLoaded();
        EXPECT_TRUE(m_frame.IsPreviewShown());
        EXPECT_FLOAT_EQ(m_frame.PreviewView()->Extents().maxX, row.maxX);
        EXPECT_GT(m_frame.PreviewView()->VertexCount(), 0);
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
}

// A file that cannot be taken or read, chosen while the preview shows,
// leaves the view empty and says why.
TEST_F(PreviewSwitching, AFileThatCannotBeShownLeavesTheViewEmpty) {
    const struct {
        const char* name;
        QString file;
    } rows[] = {
        {"gone", m_dir.filePath(QStringLiteral("gone.nc"))},
        {"no kind the program reads", Write("notes.txt", "hello")},
        {"a value the engine refuses", Write("huge.plt", "IN;PD4e999,40;")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Choose(Write("shown.nc", "G1 X10 Y10\n"));
        m_frame.OnShowPreview();
        WaitLoaded();
        ASSERT_GT(m_frame.PreviewView()->VertexCount(), 0);
        m_messages.clear();
        Drop(m_frame, row.file);
        WaitLoaded();
        EXPECT_EQ(m_frame.PreviewView()->VertexCount(), 0);
        EXPECT_FALSE(m_messages.isEmpty());
    }
}
