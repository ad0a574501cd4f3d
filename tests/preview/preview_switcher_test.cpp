// Switching the frame's client area between the form and the preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <fstream>

#include "preview/CShow3DView.h"
#include "preview/PreviewSwitcher.h"

namespace {

// A frame with a form in its client area, the way the main frame holds it.
struct Frame {
    // With stacked true the form goes into a QStackedWidget as the main frame holds it; with false
    // it is the central widget itself, so the switcher has to wrap it.
    explicit Frame(bool stacked) {
        form = new QLabel(QStringLiteral("form"));
        if (stacked) {
            auto* stack = new QStackedWidget;
            stack->addWidget(form);
            window.setCentralWidget(stack);
        } else {
            window.setCentralWidget(form);
        }
        // The switcher reads the frame only through these callbacks: a file counts as loaded
        // whenever input is non-empty, pane texts land in panes by index (0 to 3), and operator
        // messages pile up in messages for the checks.
        switcher = new CPreviewSwitcher(&window, {
            .fileLoaded = [this] { return !input.isEmpty(); },
            .inputPath = [this] { return input; },
            .setPaneText = [this](int i, const QString& t) { panes[i] = t; },
            .message = [this](const QString& t) { messages << t; },
        });
        window.resize(500, 400);
        window.show();
    }

    bool FormVisible() const { return form->isVisible(); }
    // The view is created only on the first successful show, so it is null before that and must be
    // tested before use.
    bool PreviewVisible() const { return switcher->PreviewView() && switcher->PreviewView()->isVisible(); }

    void WaitLoaded() {
        // Fails the test if the load has not finished within ten seconds; the processEvents call
        // lets pending events run before the caller checks the panes or messages.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !switcher->PreviewView()->IsLoading(); }, 10000));
        QCoreApplication::processEvents();
    }

    QMainWindow window;
    QLabel* form;
    CPreviewSwitcher* switcher;
    QString input;
    QString panes[4];
    QStringList messages;
};

// Binary mode writes the text byte for byte, with no newline translation, and the returned path is
// what the tests put in input.
QString Write(const QTemporaryDir& dir, const char* name, const char* text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
}

}  // namespace

TEST(PreviewSwitcher, ShowCloseAndShowAgain) {
    QTemporaryDir dir;
    Frame f(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));

    // Form state at start, no file: neither command, and asking anyway only
    // tells the operator.
    EXPECT_TRUE(f.switcher->IsFormShown());
    EXPECT_FALSE(f.switcher->ShowPreviewEnabled());
    EXPECT_FALSE(f.switcher->ClosePreviewEnabled());
    // With no file, the command only adds a message and creates neither a view nor a toolbar.
    f.switcher->OnShowPreview();
    EXPECT_EQ(f.messages, QStringList{QStringLiteral("还没有文件打开")});
    EXPECT_EQ(f.switcher->PreviewView(), nullptr);
    EXPECT_EQ(f.switcher->PreviewBar(), nullptr);
    EXPECT_TRUE(f.switcher->IsFormShown());

    // At 40 units per mm, PD4000,2000 reaches (100, 50) and PD-400,0 reaches x = -10, which gives
    // the extents checked below.
    f.input = Write(dir, "big.plt", "PU0,0;PD4000,2000;PD-400,0;");
    EXPECT_TRUE(f.switcher->ShowPreviewEnabled());
    f.switcher->OnShowPreview();
    f.WaitLoaded();
    EXPECT_TRUE(f.switcher->IsPreviewShown());
    EXPECT_FALSE(f.switcher->IsFormShown());
    EXPECT_FALSE(f.switcher->ShowPreviewEnabled());
    EXPECT_TRUE(f.switcher->ClosePreviewEnabled());
    EXPECT_TRUE(f.PreviewVisible());
    EXPECT_FALSE(f.FormVisible());
    EXPECT_EQ(f.panes[0],
              QStringLiteral("minx=-10.000000,miny=0.000000,minz=0.000000,maxx=100.000000,maxy=50.000000,maxz=0.000000"));
    CShow3DView* view = f.switcher->PreviewView();
    QToolBar* bar = f.switcher->PreviewBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(f.window.toolBarArea(bar), Qt::TopToolBarArea);

    // The toolbar's ten commands, left to right, a separator between every two.
    const int ids[] = {32776, 32777, 32784, 32778, 32779, 32780, 32791, 32793, 32794, 32797};
    const QList<QAction*> actions = bar->actions();
    // There are ten commands and nine separators between them, so commands sit at even indices and
    // separators at odd ones.
    ASSERT_EQ(actions.size(), 19);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(actions[2 * i]->objectName(), QString::number(ids[i]));
        EXPECT_EQ(actions[2 * i], f.switcher->Command(ids[i]));
        EXPECT_FALSE(actions[2 * i]->icon().isNull()) << ids[i];
        if (i < 9) {
            EXPECT_TRUE(actions[2 * i + 1]->isSeparator());
        }
    }
    EXPECT_EQ(f.switcher->Command(32797)->toolTip(), QStringLiteral("等角视图"));
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    // Command 32797, the isometric view by its tooltip, sets the angles outright, so the rotation
    // triggered just before it does not show in RotX or RotZ.
    f.switcher->Command(32778)->trigger();
    f.switcher->Command(32797)->trigger();
    EXPECT_EQ(view->RotX(), -20.0f);
    EXPECT_EQ(view->RotZ(), 20.0f);

    // Closing hides the toolbar but keeps both it and the view, so the next show can reuse them.
    f.switcher->OnClosePreview();
    EXPECT_TRUE(f.switcher->IsFormShown());
    EXPECT_FALSE(f.switcher->ClosePreviewEnabled());
    EXPECT_TRUE(f.switcher->ShowPreviewEnabled());
    EXPECT_TRUE(f.FormVisible());
    EXPECT_FALSE(f.PreviewVisible());
    EXPECT_FALSE(bar->isVisible());

    // Another, smaller file: the same view and bar, the view state kept, and
    // the extents of that file alone.
    f.input = Write(dir, "small.nc", "G1 X5 Y2\n");
    f.switcher->OnShowPreview();
    f.WaitLoaded();
    EXPECT_EQ(f.switcher->PreviewView(), view);
    EXPECT_EQ(f.switcher->PreviewBar(), bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(view->RotX(), -20.0f);
    EXPECT_EQ(f.panes[0],
              QStringLiteral("minx=0.000000,miny=0.000000,minz=0.000000,maxx=5.000000,maxy=2.000000,maxz=0.000000"));
    // Exactly one view and one toolbar exist after a second show, so showing again reuses them and
    // adds none.
    EXPECT_EQ(f.window.findChildren<CShow3DView*>().size(), 1);
    EXPECT_EQ(f.window.findChildren<QToolBar*>().size(), 1);
}

TEST(PreviewSwitcher, WrapsAPlainClientAreaAndReportsUnreadableFiles) {
    QTemporaryDir dir;
    Frame f(false);
    // This file is never written, so the load fails, yet the preview is still shown and exactly
    // one message names the file.
    f.input = dir.filePath(QStringLiteral("gone.nc"));
    f.switcher->OnShowPreview();
    f.WaitLoaded();
    EXPECT_TRUE(f.switcher->IsPreviewShown());
    // The plain central widget has been replaced by a QStackedWidget whose current page is the
    // preview.
    EXPECT_EQ(qobject_cast<QStackedWidget*>(f.window.centralWidget())->currentWidget(),
              f.switcher->PreviewView());
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages[0].contains(QStringLiteral("gone.nc")));
    f.switcher->OnClosePreview();
    EXPECT_TRUE(f.FormVisible());
    // After closing, the form is back on screen, now as a child of that stack.
    EXPECT_EQ(f.form->parentWidget(), f.window.centralWidget());
}
