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

    // The toolbar's ten commands, left to right, a separator between every two.
    const int ids[] = {32776, 32777, 32784, 32778, 32779, 32780, 32791, 32793, 32794, 32797};
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), 19);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(actions[2 * i]->objectName(), QString::number(ids[i]));
        EXPECT_EQ(actions[2 * i], m_frame.commandAction(ids[i]));
        EXPECT_FALSE(actions[2 * i]->icon().isNull()) << ids[i];
        if (i < 9) {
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route);
        Choose(first);
        m_frame.OnShowPreview();
        WaitLoaded();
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
