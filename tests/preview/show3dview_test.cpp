// The preview view: navigation state, projection and what really lands in the
// framebuffer (run under Xvfb with Mesa).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <fstream>

#include "preview/CShow3DView.h"

namespace {

// Exposes the resize handler, which the window system normally calls.
class TestView : public CShow3DView {
public:
    using CShow3DView::resizeGL;
};

class Show3DViewTest : public ::testing::Test {
protected:
    QString Write(const char* name, const std::string& text) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }

    // Loads a file and waits for the worker to hand the path over.
    static void Load(CShow3DView& view, const QString& path) {
        view.OnInitialUpdate(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.IsLoading(); }, 10000));
    }

    static void Mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }

    static void Wheel(QWidget& w, QPoint angle) {
        QWheelEvent e(QPointF(10, 10), QPointF(w.mapToGlobal(QPoint(10, 10))), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
    }

    QTemporaryDir m_dir;
};

// Green and red as the path and the axes are drawn; anything dark is background.
bool HasColour(const QImage& img, QPoint p, QRgb want) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (img.rect().contains(q) && (img.pixel(q) & 0xffffff) == (want & 0xffffff)) return true;
        }
    return false;
}

bool IsBlack(const QImage& img, QPoint p) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((img.pixel(p + QPoint(dx, dy)) & 0xffffff) != 0) return false;
    return true;
}

constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

}  // namespace

TEST_F(Show3DViewTest, RotationsWrapAboveThreeSixty) {
    CShow3DView view;
    for (int i = 1; i <= 36; ++i) view.OnRotateX();
    EXPECT_EQ(view.RotX(), 360.0f);
    view.OnRotateX();
    EXPECT_EQ(view.RotX(), 10.0f);
    view.OnViewXZ();  // -90 is not wrapped from below
    view.OnRotateX();
    EXPECT_EQ(view.RotX(), -80.0f);
    view.OnRotateY();
    view.OnRotateZ();
    view.OnRotateZ();
    EXPECT_EQ(view.RotY(), 10.0f);
    EXPECT_EQ(view.RotZ(), 20.0f);
}

TEST_F(Show3DViewTest, StandardViewsSetAnglesOnly) {
    struct Case {
        void (CShow3DView::*command)();
        float x, y, z;
    };
    const Case cases[] = {
        {&CShow3DView::OnViewXY, 0, 0, 0},
        {&CShow3DView::OnViewXZ, -90, 0, 0},
        {&CShow3DView::OnViewYZ, 0, 90, 0},
        {&CShow3DView::OnViewIsometric, -20, -20, 20},
    };
    CShow3DView view;
    view.resize(200, 100);
    view.show();
    Mouse(view, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseMove, {60, 55}, Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, {60, 55}, Qt::LeftButton, Qt::NoButton);
    view.OnEnlarge();
    const float panX = view.PanX(), panY = view.PanY(), scale = view.Scale();
    for (const Case& c : cases) {
        view.OnRotateX();
        view.OnRotateY();
        (view.*c.command)();
        EXPECT_EQ(view.RotX(), c.x);
        EXPECT_EQ(view.RotY(), c.y);
        EXPECT_EQ(view.RotZ(), c.z);
        EXPECT_EQ(view.PanX(), panX);
        EXPECT_EQ(view.PanY(), panY);
        EXPECT_EQ(view.Scale(), scale);
    }
}

TEST_F(Show3DViewTest, ZoomPanAndFit) {
    TestView view;
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    Load(view, Write("square.plt", "PU0,0;PD4000,0;PD4000,2000;"));  // 100 x 50 mm
    const float fitted = view.Scale();
    EXPECT_FLOAT_EQ(fitted, 30.0f);
    EXPECT_EQ(view.FitScale(), fitted);

    view.OnShrink();
    view.OnEnlarge();
    EXPECT_EQ(view.Scale(), fitted);  // exactly
    Wheel(view, {0, 120});
    Wheel(view, {0, -120});
    EXPECT_NEAR(view.Scale() / fitted, 0.99, 1e-6);
    Wheel(view, {0, 0});  // no delta zooms out
    EXPECT_NEAR(view.Scale() / fitted, 0.891, 1e-6);
    const float before = view.Scale();
    Wheel(view, {120, 0});  // sideways wheel: no zoom
    EXPECT_EQ(view.Scale(), before);

    // A drag of 10 right and 5 down moves the pan by 10 and -5 scale units,
    // and only while the left button is held.
    const float s = view.Scale();
    Mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view.IsDragging());
    Mouse(view, QEvent::MouseMove, {110, 105}, Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, {110, 105}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view.IsDragging());
    Mouse(view, QEvent::MouseMove, {150, 150}, Qt::NoButton, Qt::NoButton);
    EXPECT_FLOAT_EQ(view.PanX(), 10 * s);
    EXPECT_FLOAT_EQ(view.PanY(), -5 * s);

    view.OnRotateZ();
    view.OnFit();
    EXPECT_EQ(view.PanX(), 0.0f);
    EXPECT_EQ(view.PanY(), 0.0f);
    EXPECT_EQ(view.Scale(), fitted);
    EXPECT_EQ(view.RotZ(), 10.0f);

    // A resize fits again; a zero side changes nothing.
    view.OnEnlarge();
    view.resizeGL(0, 100);
    EXPECT_EQ(view.Scale(), 2 * fitted);
    view.resizeGL(400, 100);
    EXPECT_EQ(view.Scale(), fitted);

    // A path without X and Y extent gets the default scale, not a division by zero.
    Load(view, Write("drill.nc", "G0 Z5\nG1 Z-2\n"));
    view.OnFit();
    EXPECT_EQ(view.Scale(), CShow3DView::kDefaultScale);
}

TEST_F(Show3DViewTest, ProjectionSpansAndDepthPlanes) {
    // The shorter side spans -3000..3000 and pixels stay square.
    struct Case {
        int w, h;
        float halfX, halfY;
    };
    const Case cases[] = {{200, 400, 3000, 6000}, {400, 200, 6000, 3000}, {300, 300, 3000, 3000}};
    for (const Case& c : cases) {
        TestView view;
        view.resizeGL(c.w, c.h);
        const QVector3D corner = view.Projection().map(QVector3D(c.halfX, c.halfY, 0));
        EXPECT_NEAR(corner.x(), 1.0, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(corner.y(), 1.0, 1e-5) << c.w << "x" << c.h;
    }

    // Every corner of the path's box lies between the planes at every rotation
    // and zoom, including far above and below Z = 0.
    TestView view;
    view.resizeGL(300, 200);
    Load(view, Write("tall.nc", "G0 X-40 Y30 Z500\nG1 X200 Y-90 Z-700\n"));
    for (int turn = 0; turn < 40; ++turn) {
        for (int k = 0; k < 3; ++k) view.OnEnlarge();
        const QMatrix4x4 m = view.Projection() * view.ModelView();
        for (float x : {-40.0f, 200.0f})
            for (float y : {-90.0f, 30.0f})
                for (float z : {-700.0f, 500.0f}) {
                    const float depth = m.map(QVector3D(x, y, z)).z();
                    ASSERT_GE(depth, -1.0f) << "turn " << turn;
                    ASSERT_LE(depth, 1.0f) << "turn " << turn;
                }
        for (int k = 0; k < 3; ++k) view.OnShrink();
        view.OnShrink();
        (turn % 3 == 0 ? view.OnRotateX() : turn % 3 == 1 ? view.OnRotateY() : view.OnRotateZ());
    }
}

TEST_F(Show3DViewTest, DrawsGreenPathOverRedAxesWhereTheProjectionPutsThem) {
    CShow3DView view;
    view.resize(200, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A square from 20 to 80 mm, then a move to (100, 100): extent 100 mm, so
    // the fitted scale is 30 and one millimetre is one pixel from the centre.
    // The buffer is filled two vertices at a time: all of it arrives.
    view.SetUploadSlice(2);
    const QString square = Write("square.plt", "PU800,800;PD3200,800;PD3200,3200;PD800,3200;PD800,800;PU4000,4000;");
    Load(view, square);
    ASSERT_EQ(view.Scale(), 30.0f);
    // Repaints draw the buffer: the file is not needed any more.
    ASSERT_TRUE(QFile::remove(square));
    view.OnRotateZ();
    view.OnViewXY();
    const QImage img = view.grabFramebuffer();
    ASSERT_EQ(img.size(), QSize(200, 200) * view.devicePixelRatio());
    const auto px = [](float x, float y) { return QPoint(qRound(100 + x), qRound(100 - y)); };
    struct Probe {
        const char* what;
        float x, y;
        QRgb colour;  // 0 for background
    };
    const Probe probes[] = {
        {"bottom edge", 50, 20, kGreen},  {"right edge", 80, 50, kGreen},   {"top edge", 40, 80, kGreen},
        {"left edge", 20, 35, kGreen},    {"inside the square", 60, 40, 0}, {"positive X axis", 60, 0, kRed},
        {"positive Y axis", 0, 60, kRed}, {"first X dash", -30, 0, kRed},   {"first X gap", -50, 0, 0},
        {"second X dash", -70, 0, kRed},  {"first Y dash", 0, -30, kRed},   {"first Y gap", 0, -50, 0},
        {"empty quadrant", -50, -50, 0},
    };
    for (const Probe& p : probes) {
        if (p.colour) {
            EXPECT_TRUE(HasColour(img, px(p.x, p.y), p.colour)) << p.what;
        } else {
            EXPECT_TRUE(IsBlack(img, px(p.x, p.y))) << p.what;
        }
    }

    // Far above and below Z = 0 the path is not clipped away by depth.
    Load(view, Write("deep.nc", "G0 X20 Y-50 Z500\nG1 X80 Y-50 Z-600\nG0 X100 Y50 Z0\n"));
    view.OnFit();
    const QImage deep = view.grabFramebuffer();
    EXPECT_TRUE(HasColour(deep, px(50, -50), kGreen));
    EXPECT_TRUE(IsBlack(deep, px(50, 20)));  // the square is gone: the new file alone

    // Seen from the front (X-Z), the drop in Z shows as a sloping line.
    view.OnViewXZ();
    const QImage side = view.grabFramebuffer();
    EXPECT_TRUE(HasColour(side, px(50, -50), kGreen));
}

TEST_F(Show3DViewTest, ReportsExtentsAndFailures) {
    CShow3DView view;
    QSignalSpy extents(&view, &CShow3DView::extentsReady);
    QSignalSpy failed(&view, &CShow3DView::loadFailed);
    Load(view, Write("a.plt", "PU0,0;PD400,-800,40;"));
    ASSERT_EQ(extents.count(), 1);
    EXPECT_EQ(extents.at(0).at(0).toString(),
              QStringLiteral("minx=0.000000,miny=-20.000000,minz=0.000000,maxx=10.000000,maxy=0.000000,maxz=1.000000"));
    EXPECT_EQ(view.VertexCount(), 2);

    // Every load is a conversion of its own from the start state (rapid
    // motion at the origin), whatever the last file left (here a clockwise
    // arc mode at (10, -20)): a lift to the safe height, then the rapid.
    Load(view, Write("arcmode.nc", "G1 X10 Y-20\nG2\n"));
    Load(view, Write("plain.nc", "X10 R5\n"));
    EXPECT_EQ(view.VertexCount(), 4);  // the origin, the lift (twice: cut to travel), the rapid's end
    EXPECT_EQ(view.MoveCount(), 2);
    EXPECT_DOUBLE_EQ(view.TravelLength(), 15.0);
    EXPECT_EQ(extents.last().at(0).toString(),
              QStringLiteral("minx=0.000000,miny=0.000000,minz=0.000000,maxx=10.000000,maxy=0.000000,maxz=5.000000"));
    const int reported = extents.count();

    Load(view, m_dir.filePath(QStringLiteral("missing.nc")));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("missing.nc")));
    EXPECT_EQ(view.VertexCount(), 0);
    EXPECT_EQ(extents.count(), reported);

    // The load shows its progress in the view; a second load cancels the
    // first, and only the last one reports.
    view.show();
    auto* progress = view.findChild<QProgressBar*>(QStringLiteral("previewLoadProgress"));
    ASSERT_NE(progress, nullptr);
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "G1 X" + std::to_string(i % 500) + " Y" + std::to_string(i % 300) + "\n";
    view.OnInitialUpdate(Write("big.nc", big));
    EXPECT_TRUE(progress->isVisible());
    Load(view, Write("b.nc", "G1 X5 Y5\n"));
    EXPECT_FALSE(progress->isVisible());
    ASSERT_EQ(extents.count(), reported + 1);
    EXPECT_TRUE(extents.last().at(0).toString().startsWith(
        QStringLiteral("minx=0.000000,miny=0.000000,minz=0.000000,maxx=5.000000")));
}
