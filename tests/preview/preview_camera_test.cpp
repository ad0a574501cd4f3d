// How the preview frames, zooms, pans and turns, worked out without a window:
// every row is held against where the path's points land in pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "preview/PreviewCamera.h"

namespace kp = kervia::preview;

namespace {

std::vector<QVector3D> Corners(const kp::Box& b) {
    std::vector<QVector3D> c;
    for (float x : {b.minX, b.maxX})
        for (float y : {b.minY, b.maxY})
            for (float z : {b.minZ, b.maxZ}) c.emplace_back(x, y, z);
    return c;
}

kp::Box MakeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    kp::Box b;
    b.minX = x0, b.minY = y0, b.minZ = z0, b.maxX = x1, b.maxY = y1, b.maxZ = z1;
    return b;
}

// The pixel rectangle the box's corners cover.
QRectF Covered(const kp::Camera& c, const kp::Box& b, const kp::Viewport& v) {
    double l = 1e30, r = -1e30, t = 1e30, bo = -1e30;
    for (const QVector3D& p : Corners(b)) {
        const QPointF q = c.PixelOf(p, v);
        l = std::min(l, q.x()), r = std::max(r, q.x()), t = std::min(t, q.y()), bo = std::max(bo, q.y());
    }
    return QRectF(QPointF(l, t), QPointF(r, bo));
}

}  // namespace

TEST(PreviewCamera, PixelsAndViewUnits) {
    const struct {
        const char* name;
        int w, h;
        float unitsPerPixel;
    } rows[] = {
        {"tall", 200, 400, 30.0f},
        {"wide", 400, 200, 30.0f},
        {"square", 300, 300, 20.0f},
        {"odd sizes", 301, 173, 6000.0f / 173.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const kp::Viewport v{row.w, row.h, 3000.0f};
        EXPECT_FLOAT_EQ(v.UnitsPerPixel(), row.unitsPerPixel);
        // The shorter side spans -3000..3000.
        EXPECT_FLOAT_EQ(std::min(v.HalfWidth(), v.HalfHeight()), 3000.0f);
        const QPointF centre = v.ToView(QPointF(row.w / 2.0, row.h / 2.0));
        EXPECT_NEAR(centre.x(), 0.0, 1e-3);
        EXPECT_NEAR(centre.y(), 0.0, 1e-3);
        const QPointF topLeft = v.ToView(QPointF(0, 0));
        EXPECT_NEAR(topLeft.x(), -v.HalfWidth(), 1e-2);
        EXPECT_NEAR(topLeft.y(), v.HalfHeight(), 1e-2);
        const QPointF back = v.ToPixel(v.ToView(QPointF(17.5, 123.25)));
        EXPECT_NEAR(back.x(), 17.5, 1e-3);
        EXPECT_NEAR(back.y(), 123.25, 1e-3);
    }
}

// After a fit every corner of the box lies inside the window (less the band
// covered at its top) less the margin, the covered rectangle is centred
// there, and one of its sides fills the room it has.
TEST(PreviewCamera, FitFramesTheBoxCentredWithAMargin) {
    const struct {
        const char* name;
        kp::Box box;
        int w, h;
        float rotX, rotY, rotZ;
        int top;  // pixels covered at the top
    } rows[] = {
        {"away from the origin", MakeBox(500, 300, 0, 560, 340, 0), 400, 300, 0, 0, 0, 0},
        {"around the origin", MakeBox(-20, -10, 0, 30, 15, 0), 300, 400, 0, 0, 0, 0},
        {"negative quadrant", MakeBox(-900, -700, -5, -880, -650, 0), 640, 480, 0, 0, 0, 0},
        {"tall and thin", MakeBox(10, 0, 0, 11, 200, 0), 500, 200, 0, 0, 0, 0},
        {"a line along X", MakeBox(0, 5, 0, 80, 5, 0), 300, 300, 0, 0, 0, 0},
        {"isometric with depth", MakeBox(100, 50, -30, 160, 90, 10), 400, 300, -20, -20, 20, 0},
        {"front view", MakeBox(100, 50, -30, 160, 90, 10), 400, 300, -90, 0, 0, 0},
        {"below a readout", MakeBox(500, 300, 0, 560, 340, 0), 400, 300, 0, 0, 0, 60},
        {"wide, below a readout", MakeBox(0, 0, 0, 200, 10, 0), 400, 300, 0, 0, 0, 60},
        {"a readout over half the window", MakeBox(0, 0, 0, 50, 50, 0), 200, 100, 0, 0, 0, 80},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const kp::Viewport v{row.w, row.h, 3000.0f, row.top};
        const int top = std::min(row.top, row.h / 2);  // at least half the window stays free
        kp::Camera c;
        c.pan = QVector3D(1234, -567, 89);  // whatever the operator left
        c.scale = 0.01f;
        c.rotX = row.rotX, c.rotY = row.rotY, c.rotZ = row.rotZ;
        kp::FitBox(c, row.box, v, 1.0f);
        EXPECT_EQ(c.rotX, row.rotX);
        EXPECT_EQ(c.rotZ, row.rotZ);
        const QRectF r = Covered(c, row.box, v);
        const double free = row.h - top;
        const double mx = kp::kFitMargin * row.w, my = kp::kFitMargin * free, eps = 0.01;
        EXPECT_GE(r.left(), mx - eps);
        EXPECT_LE(r.right(), row.w - mx + eps);
        EXPECT_GE(r.top(), top + my - eps);
        EXPECT_LE(r.bottom(), row.h - my + eps);
        EXPECT_NEAR(r.center().x(), row.w / 2.0, eps);
        EXPECT_NEAR(r.center().y(), top + free / 2.0, eps);
        const bool fillsWidth = std::fabs(r.width() - (row.w - 2 * mx)) < 0.05;
        const bool fillsHeight = std::fabs(r.height() - (free - 2 * my)) < 0.05;
        EXPECT_TRUE(fillsWidth || fillsHeight) << r.width() << " x " << r.height();
    }
}

TEST(PreviewCamera, ABoxSeenAsAPointKeepsThePointScaleAndIsCentred) {
    const kp::Viewport v{300, 200, 3000.0f};
    kp::Camera c;
    const kp::Box drill = MakeBox(40, 25, -3, 40, 25, 5);  // a hole seen from above
    kp::FitBox(c, drill, v, 1.0f);
    EXPECT_EQ(c.scale, 1.0f);
    const QPointF p = c.PixelOf(QVector3D(40, 25, 0), v);
    EXPECT_NEAR(p.x(), 150.0, 1e-3);
    EXPECT_NEAR(p.y(), 100.0, 1e-3);
}

// The world point under the anchor stays under it, wherever it is and
// however the path is turned.
TEST(PreviewCamera, ZoomKeepsTheAnchorPointInPlace) {
    const struct {
        const char* name;
        QPointF pixel;
        float factor;
        float rotZ;
    } rows[] = {
        {"in at the top left", {12, 9}, 1.1f, 0},
        {"out at the bottom right", {390, 290}, 0.9f, 0},
        {"in at the centre", {200, 150}, 2.0f, 0},
        {"out, turned", {77, 200}, 0.5f, 35},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const kp::Viewport v{400, 300, 3000.0f};
        kp::Camera c;
        c.rotZ = row.rotZ;
        kp::FitBox(c, MakeBox(500, 300, 0, 560, 340, 0), v, 1.0f);
        // The world point at that pixel (on the plane Z = 0).
        const QPointF view = v.ToView(row.pixel);
        const QVector3D world =
            c.Rotation().inverted().map((QVector3D(float(view.x()), float(view.y()), 0) - c.pan) / c.scale);
        const QVector3D onPlane(world.x(), world.y(), 0);
        const QPointF before = c.PixelOf(onPlane, v);
        const float scale = c.scale;
        kp::ZoomAbout(c, row.factor, view);
        EXPECT_FLOAT_EQ(c.scale, scale * row.factor);
        const QPointF after = c.PixelOf(onPlane, v);
        EXPECT_NEAR(after.x(), before.x(), 1e-2);
        EXPECT_NEAR(after.y(), before.y(), 1e-2);
    }
}

// A drag of N pixels moves every drawn point N pixels, at any zoom and turn.
TEST(PreviewCamera, PanMovesPointsByTheDragInPixels) {
    const struct {
        const char* name;
        QPointF delta;
        float zoom;
        float rotX;
    } rows[] = {
        {"right and down", {10, 5}, 1, 0},
        {"left and up at 8x", {-37, -120}, 8, 0},
        {"at a hundredth", {3, -4}, 0.01f, 0},
        {"turned", {25, 40}, 2, -60},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const kp::Viewport v{400, 300, 3000.0f};
        kp::Camera c;
        c.rotX = row.rotX;
        kp::FitBox(c, MakeBox(500, 300, 0, 560, 340, 0), v, 1.0f);
        kp::ZoomAbout(c, row.zoom, QPointF());
        for (const QVector3D& p : {QVector3D(500, 300, 0), QVector3D(560, 340, 0), QVector3D(0, 0, 0)}) {
            const QPointF before = c.PixelOf(p, v);
            kp::Camera moved = c;
            kp::PanByPixels(moved, v, row.delta);
            const QPointF after = moved.PixelOf(p, v);
            EXPECT_NEAR(after.x() - before.x(), row.delta.x(), 1e-2);
            EXPECT_NEAR(after.y() - before.y(), row.delta.y(), 1e-2);
        }
    }
}

// Turning keeps the point at the picture's centre (the window's below a
// covered top) there, so that a drawing away from the origin stays in view in
// every standard view.
TEST(PreviewCamera, TurningKeepsTheCentrePoint) {
    const struct {
        const char* name;
        float x, y, z;
    } rows[] = {
        {"front", -90, 0, 0}, {"side", 0, 90, 0}, {"isometric", -20, -20, 20}, {"back to the top", 0, 0, 0},
    };
    const kp::Viewport v{400, 300, 3000.0f, 60};
    const kp::Box box = MakeBox(500, 300, -10, 560, 340, 0);
    const QVector3D centre(530, 320, -5);
    kp::Camera c;
    kp::FitBox(c, box, v, 1.0f);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const float scale = c.scale;
        kp::TurnKeepingCentre(c, row.x, row.y, row.z, v.FreeCentre());
        EXPECT_EQ(c.rotX, row.x);
        EXPECT_EQ(c.rotY, row.y);
        EXPECT_EQ(c.rotZ, row.z);
        EXPECT_EQ(c.scale, scale);
        const QPointF p = c.PixelOf(centre, v);
        EXPECT_NEAR(p.x(), 200.0, 1e-2);
        EXPECT_NEAR(p.y(), 180.0, 1e-2);  // halfway between the covered 60 and 300
    }
}
