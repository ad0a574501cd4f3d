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

    // Shows the view at the given size and waits until it is on the screen.
    static void Show(CShow3DView& view, int width, int height) {
        view.resize(width, height);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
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

    static void Wheel(QWidget& w, QPoint angle, QPointF at = QPointF(10, 10)) {
        QWheelEvent e(at, w.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
    }

    static void Drag(QWidget& w, QPoint from, QPoint to, Qt::MouseButton button) {
        Mouse(w, QEvent::MouseButtonPress, from, button, button);
        Mouse(w, QEvent::MouseMove, to, Qt::NoButton, button);
        Mouse(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }

    // The picture's centre in pixels: where a fit puts the path's centre
    // (the window's centre below the readout).
    static QPointF Centre(const CShow3DView& view) {
        const auto v = view.CurrentViewport();
        return v.ToPixel(v.FreeCentre());
    }

    // Where the view draws a world point, in pixels.
    static QPointF PixelOf(const CShow3DView& view, QVector3D p) {
        return view.CurrentCamera().PixelOf(p, view.CurrentViewport());
    }

    QTemporaryDir m_dir;
};

// Green, red and blue as the cuts, the axes and the travel are drawn (give or
// take the framebuffer's rounding); anything dark is background.
bool HasColour(const QImage& img, QPoint p, QRgb want) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (!img.rect().contains(q)) continue;
            const QRgb got = img.pixel(q);
            if (std::abs(qRed(got) - qRed(want)) <= 2 && std::abs(qGreen(got) - qGreen(want)) <= 2 &&
                std::abs(qBlue(got) - qBlue(want)) <= 2)
                return true;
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
// The travel colour (0.35, 0.55, 0.85) as the framebuffer holds it.
constexpr QRgb kTravel = qRgb(89, 140, 217);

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

TEST_F(Show3DViewTest, StandardViewsSetAnglesAndKeepTheCentrePoint) {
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
    const float scale = view.Scale();
    // The world point at the window's centre after the drag.
    const QVector3D centre = view.ModelView().inverted().map(QVector3D(0, 0, 0));
    for (const Case& c : cases) {
        view.OnRotateX();
        view.OnRotateY();
        (view.*c.command)();
        EXPECT_EQ(view.RotX(), c.x);
        EXPECT_EQ(view.RotY(), c.y);
        EXPECT_EQ(view.RotZ(), c.z);
        EXPECT_EQ(view.Scale(), scale);
        const QPointF p = PixelOf(view, centre);
        EXPECT_NEAR(p.x(), 100.0, 1e-2);
        EXPECT_NEAR(p.y(), 50.0, 1e-2);
    }
}

TEST_F(Show3DViewTest, ZoomPanAndFit) {
    TestView view;
    Show(view, 300, 200);
    Load(view, Write("square.plt", "PU0,0;PD4000,0;PD4000,2000;"));  // 100 x 50 mm
    // Framed below the readout, centred there, a margin of 5 % each side.
    const float fitted = view.Scale();
    EXPECT_EQ(view.FitScale(), fitted);
    const int top = view.CurrentViewport().FreeTop();
    EXPECT_GT(top, 20);  // the readout's lines
    const QPointF lo = PixelOf(view, {0, 0, 0}), hi = PixelOf(view, {100, 50, 0});
    EXPECT_NEAR(lo.y() - hi.y(), 0.9 * (200 - top), 1e-2);  // 50 mm fill the free height
    EXPECT_LT(hi.x() - lo.x(), 270.0);
    EXPECT_NEAR((lo.x() + hi.x()) / 2, 150.0, 1e-2);
    EXPECT_NEAR((lo.y() + hi.y()) / 2, (top + 200) / 2.0, 1e-2);

    // The toolbar zooms about the window's centre.
    view.OnShrink();
    view.OnEnlarge();
    EXPECT_EQ(view.Scale(), fitted);  // exactly
    const QPointF middle = PixelOf(view, {50, 25, 0});
    EXPECT_NEAR(middle.x(), Centre(view).x(), 1e-2);
    EXPECT_NEAR(middle.y(), Centre(view).y(), 1e-2);
    Wheel(view, {0, 120});
    Wheel(view, {0, -120});
    EXPECT_NEAR(view.Scale() / fitted, 0.99, 1e-6);
    Wheel(view, {0, 0});  // no delta zooms out
    EXPECT_NEAR(view.Scale() / fitted, 0.891, 1e-6);
    const float before = view.Scale();
    Wheel(view, {120, 0});  // sideways wheel: no zoom
    EXPECT_EQ(view.Scale(), before);

    // A drag of 10 right and 5 down moves the drawing 10 right and 5 down,
    // and only while the left button is held.
    const QPointF corner = PixelOf(view, {100, 50, 0});
    Mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view.IsDragging());
    Mouse(view, QEvent::MouseMove, {110, 105}, Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, {110, 105}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view.IsDragging());
    Mouse(view, QEvent::MouseMove, {150, 150}, Qt::NoButton, Qt::NoButton);
    const QPointF moved = PixelOf(view, {100, 50, 0});
    EXPECT_NEAR(moved.x() - corner.x(), 10.0, 1e-2);
    EXPECT_NEAR(moved.y() - corner.y(), 5.0, 1e-2);

    // A fit frames the drawing again and keeps the angles.
    view.OnRotateZ();
    view.OnFit();
    EXPECT_EQ(view.RotZ(), 10.0f);
    const QPointF centre = PixelOf(view, {50, 25, 0});
    EXPECT_NEAR(centre.x(), Centre(view).x(), 1e-2);
    EXPECT_NEAR(centre.y(), Centre(view).y(), 1e-2);
    view.OnViewXY();
    view.OnFit();
    EXPECT_EQ(view.Scale(), fitted);

    // A resize frames again; a zero side changes nothing.
    view.OnEnlarge();
    view.resizeGL(0, 100);
    EXPECT_EQ(view.Scale(), 2 * fitted);
    view.resizeGL(400, 100);
    EXPECT_EQ(view.Scale(), view.FitScale());
    const QPointF wide = PixelOf(view, {50, 25, 0});
    EXPECT_NEAR(wide.x(), 200.0, 1e-2);
    EXPECT_NEAR(wide.y(), Centre(view).y(), 1e-2);
    view.resizeGL(300, 200);

    // A path without X and Y extent gets the default scale, not a division by zero.
    Load(view, Write("drill.nc", "G0 Z5\nG1 Z-2\n"));
    view.OnFit();
    EXPECT_EQ(view.Scale(), CShow3DView::kDefaultScale);
}

// The mouse on a drawing far from the origin: a left drag moves it with the
// pointer, the wheel zooms about the pointer, a right or middle drag turns it
// about the window's centre.
TEST_F(Show3DViewTest, MouseMovesZoomsAndTurnsADrawingAwayFromTheOrigin) {
    CShow3DView view;
    Show(view, 400, 300);
    Load(view, Write("far.nc", "G0 X500 Y300\nG1 X560\nG1 Y340\nG1 X500\nG1 Y300\n"));
    const QVector3D far(560, 340, 0);
    const struct {
        const char* name;
        QPoint from, to;
        int zoomSteps;  // toolbar enlargements before the drag
    } drags[] = {
        {"right and down", {200, 150}, {210, 155}, 0},
        {"left and up at 8x", {300, 200}, {263, 80}, 3},
        {"one pixel", {5, 5}, {6, 5}, 0},
    };
    for (const auto& row : drags) {
        SCOPED_TRACE(row.name);
        view.OnFit();
        for (int k = 0; k < row.zoomSteps; ++k) view.OnEnlarge();
        const QPointF before = PixelOf(view, far);
        Drag(view, row.from, row.to, Qt::LeftButton);
        const QPointF after = PixelOf(view, far);
        EXPECT_NEAR(after.x() - before.x(), row.to.x() - row.from.x(), 1e-2);
        EXPECT_NEAR(after.y() - before.y(), row.to.y() - row.from.y(), 1e-2);
    }

    const struct {
        const char* name;
        QPointF at;
        QPoint angle;
    } wheels[] = {
        {"in at the top left", {20, 15}, {0, 120}},
        {"out at the bottom right", {380, 290}, {0, -120}},
        {"in off-centre", {123.5, 77.25}, {0, 240}},
    };
    for (const auto& row : wheels) {
        SCOPED_TRACE(row.name);
        view.OnFit();
        // The world point under the pointer, on the drawing's plane.
        const QPointF v = view.CurrentViewport().ToView(row.at);
        const QVector3D world = view.ModelView().inverted().map(QVector3D(float(v.x()), float(v.y()), 0));
        const QVector3D onPlane(world.x(), world.y(), 0);
        const QPointF before = PixelOf(view, onPlane);
        const float scale = view.Scale();
        Wheel(view, row.angle, row.at);
        EXPECT_NE(view.Scale(), scale);
        const QPointF after = PixelOf(view, onPlane);
        EXPECT_NEAR(after.x(), before.x(), 1e-2);
        EXPECT_NEAR(after.y(), before.y(), 1e-2);
    }

    const struct {
        const char* name;
        Qt::MouseButton button;
        QPoint from, to;
    } turns[] = {
        {"right across", Qt::RightButton, {100, 100}, {160, 100}},
        {"middle up and down", Qt::MiddleButton, {100, 100}, {100, 40}},
    };
    for (const auto& row : turns) {
        SCOPED_TRACE(row.name);
        view.OnViewXY();
        view.OnFit();
        Mouse(view, QEvent::MouseButtonPress, row.from, row.button, row.button);
        EXPECT_TRUE(view.IsTurning());
        EXPECT_FALSE(view.IsDragging());
        Mouse(view, QEvent::MouseMove, row.to, Qt::NoButton, row.button);
        Mouse(view, QEvent::MouseButtonRelease, row.to, row.button, Qt::NoButton);
        EXPECT_FALSE(view.IsTurning());
        const QPoint d = row.to - row.from;
        EXPECT_FLOAT_EQ(view.RotZ(), d.x() * CShow3DView::kDragDegreesPerPixel);
        EXPECT_FLOAT_EQ(view.RotX(), d.y() * CShow3DView::kDragDegreesPerPixel);
        // The box's centre (it runs from the origin, and up to the lift
        // before the rapid) stays at the window's centre.
        const kervia::preview::Box& b = view.Extents();
        const QPointF c = PixelOf(view, {280, 170, (b.minZ + b.maxZ) / 2});
        EXPECT_NEAR(c.x(), Centre(view).x(), 1e-2);
        EXPECT_NEAR(c.y(), Centre(view).y(), 1e-2);
    }
}

// The keys, with the view focused: + and - zoom about the picture's centre, 0 and
// Home fit, the arrows move the drawing the arrow's way by a tenth of the
// shorter side (30 pixels here).
TEST_F(Show3DViewTest, KeysZoomFitAndPan) {
    CShow3DView view;
    Show(view, 400, 300);
    Load(view, Write("far.nc", "G0 X500 Y300\nG1 X560 Y340\n"));
    view.OnFit();
    const float fitted = view.Scale();
    const QVector3D corner(560, 340, 0);
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        float scale;    // times the fitted scale
        QPointF moved;  // pixels the corner moves
    } rows[] = {
        {"plus", Qt::Key_Plus, Qt::ShiftModifier, 2.0f, {}},
        {"equals, the plus key unshifted", Qt::Key_Equal, Qt::NoModifier, 2.0f, {}},
        {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier, 2.0f, {}},
        {"minus", Qt::Key_Minus, Qt::NoModifier, 0.5f, {}},
        {"left", Qt::Key_Left, Qt::NoModifier, 1.0f, {-30, 0}},
        {"right", Qt::Key_Right, Qt::NoModifier, 1.0f, {30, 0}},
        {"up", Qt::Key_Up, Qt::NoModifier, 1.0f, {0, -30}},
        {"down", Qt::Key_Down, Qt::NoModifier, 1.0f, {0, 30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view.OnFit();
        const QPointF before = PixelOf(view, corner);
        QTest::keyClick(&view, row.key, row.modifiers);
        EXPECT_FLOAT_EQ(view.Scale(), fitted * row.scale);
        const QPointF after = PixelOf(view, corner);
        // Zooms leave the centre where it is: the corner moves away from or
        // towards it by the factor.
        const QPointF expected = row.scale == 1.0f ? before + row.moved
                                                   : Centre(view) + (before - Centre(view)) * row.scale;
        EXPECT_NEAR(after.x(), expected.x(), 1e-2);
        EXPECT_NEAR(after.y(), expected.y(), 1e-2);
    }
    for (const Qt::Key key : {Qt::Key_0, Qt::Key_Home}) {
        SCOPED_TRACE(key);
        view.OnEnlarge();
        Drag(view, {10, 10}, {90, 70}, Qt::LeftButton);
        QTest::keyClick(&view, key);
        EXPECT_EQ(view.Scale(), fitted);
        const QPointF centre = PixelOf(view, {280, 170, 0});
        EXPECT_NEAR(centre.x(), Centre(view).x(), 1e-2);
        EXPECT_NEAR(centre.y(), Centre(view).y(), 1e-2);
    }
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
    Show(view, 200, 200);
    // A square from 20 to 80 mm between two rapids, from the origin and then
    // out to (-100, -100). The probes go where the view's projection puts
    // their world points.
    // The buffer is filled two vertices at a time: all of it arrives.
    view.SetUploadSlice(2);
    const QString square =
        Write("square.plt", "PU800,800;PD3200,800;PD3200,3200;PD800,3200;PD800,800;PU-4000,-4000;");
    Load(view, square);
    // Repaints draw the buffer: the file is not needed any more.
    ASSERT_TRUE(QFile::remove(square));
    view.OnRotateZ();
    view.OnViewXY();
    const QImage img = view.grabFramebuffer();
    ASSERT_EQ(img.size(), QSize(200, 200) * view.devicePixelRatio());
    const auto px = [&view](float x, float y) { return PixelOf(view, {x, y, 0}).toPoint(); };
    // Framed: the box's corners inside the window.
    for (const QPoint corner : {px(-100, -100), px(80, 80)}) EXPECT_TRUE(QRect(0, 0, 200, 200).contains(corner));
    struct Probe {
        const char* what;
        float x, y;
        QRgb colour;  // 0 for background
    };
    const Probe probes[] = {
        {"bottom edge", 50, 20, kGreen},   {"right edge", 80, 50, kGreen},     {"top edge", 40, 80, kGreen},
        {"left edge", 20, 35, kGreen},     {"inside the square", 60, 40, 0},   {"positive X axis", 60, 0, kRed},
        {"positive Y axis", 0, 60, kRed},  {"first X dash", -30, 0, kRed},     {"first X gap", -50, 0, 0},
        {"second X dash", -70, 0, kRed},   {"first Y dash", 0, -30, kRed},     {"first Y gap", 0, -50, 0},
        {"empty quadrant", -60, -20, 0},   {"rapid out", -50, -50, kTravel},   {"rapid in", 10, 10, kTravel},
        {"far corner", -99, -99, kTravel},
    };
    for (const Probe& p : probes) {
        if (p.colour) {
            EXPECT_TRUE(HasColour(img, px(p.x, p.y), p.colour)) << p.what;
        } else {
            EXPECT_TRUE(IsBlack(img, px(p.x, p.y))) << p.what;
        }
    }

    // Travel hidden: the rapids go, the cuts and the axes stay.
    view.SetShowTravel(false);
    EXPECT_FALSE(view.ShowsTravel());
    const QImage cutsOnly = view.grabFramebuffer();
    for (const Probe& p : probes) {
        if (p.colour == kTravel) {
            EXPECT_TRUE(IsBlack(cutsOnly, px(p.x, p.y))) << p.what;
        } else if (p.colour) {
            EXPECT_TRUE(HasColour(cutsOnly, px(p.x, p.y), p.colour)) << p.what;
        }
    }
    view.SetShowTravel(true);
    EXPECT_TRUE(HasColour(view.grabFramebuffer(), px(-50, -50), kTravel));

    // Far above and below Z = 0 the path is not clipped away by depth.
    Load(view, Write("deep.nc", "G0 X20 Y-50 Z500\nG1 X80 Y-50 Z-600\nG0 X100 Y50 Z0\n"));
    const QImage deep = view.grabFramebuffer();
    EXPECT_TRUE(HasColour(deep, px(50, -50), kGreen));
    EXPECT_TRUE(IsBlack(deep, px(50, 20)));  // the square is gone: the new file alone

    // Seen from the front (X-Z), the drop in Z shows as a sloping line
    // through the window's centre.
    view.OnViewXZ();
    view.OnFit();
    const QImage side = view.grabFramebuffer();
    EXPECT_TRUE(HasColour(side, PixelOf(view, {50, -50, -50}).toPoint(), kGreen));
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
    EXPECT_EQ(view.Readout(), CShow3DView::ReadoutText(view.Extents(), view.CutLength(), view.TravelLength(),
                                                      view.MoveCount()));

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
    EXPECT_EQ(view.Readout(), QString());  // a file not read has no size to tell
    view.Clear();
    EXPECT_EQ(view.Readout(), QString());  // nothing shown, nothing read out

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

// The readout over the picture: size, extents, lengths (two decimals, mm)
// and the number of moves.
TEST(Show3DViewReadout, SaysSizeExtentsLengthsAndMoves) {
    const auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        kervia::preview::Box b;
        b.minX = x0, b.minY = y0, b.minZ = z0, b.maxX = x1, b.maxY = y1, b.maxZ = z1;
        return b;
    };
    const struct {
        const char* name;
        kervia::preview::Box b;
        double cut, travel;
        qint64 moves;
        const char* text;
    } rows[] = {
        {"a plotter square", box(0, 0, 0, 60, 60, 0), 240, 84.85281, 6,
         "尺寸 60.00 × 60.00 × 0.00 mm\n范围 X 0.00 … 60.00  Y 0.00 … 60.00  Z 0.00 … 0.00 mm\n"
         "切削 240.00 mm  空行程 84.85 mm  移动 6 次"},
        {"below zero, deep", box(-12.5f, -3.25f, -7.5f, 47.5f, 36.75f, 5), 1234.567, 0.004, 1234567,
         "尺寸 60.00 × 40.00 × 12.50 mm\n范围 X -12.50 … 47.50  Y -3.25 … 36.75  Z -7.50 … 5.00 mm\n"
         "切削 1234.57 mm  空行程 0.00 mm  移动 1234567 次"},
        {"an arc's walk a step below zero", box(-0.003125f, -0.004f, -1, 60.003124f, 40, 5), 220.91, 79.15, 23,
         "尺寸 60.01 × 40.00 × 6.00 mm\n范围 X 0.00 … 60.00  Y 0.00 … 40.00  Z -1.00 … 5.00 mm\n"
         "切削 220.91 mm  空行程 79.15 mm  移动 23 次"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CShow3DView::ReadoutText(row.b, row.cut, row.travel, row.moves), QString::fromUtf8(row.text));
    }
}
