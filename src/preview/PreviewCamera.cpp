// The preview's framing, zoom, pan and turn (see PreviewCamera.h): pure
// arithmetic on the view's pan, angles and scale, shared by the view and its tests.
#include "preview/PreviewCamera.h"

#include <algorithm>
#include <cmath>

namespace kervia::preview {

float Viewport::UnitsPerPixel() const {
    if (IsEmpty()) return 1.0f;
    return 2.0f * half / float(std::min(width, height));
}

// A window not yet laid out counts as a square.
float Viewport::HalfWidth() const { return IsEmpty() ? half : float(width) * 0.5f * UnitsPerPixel(); }

float Viewport::HalfHeight() const { return IsEmpty() ? half : float(height) * 0.5f * UnitsPerPixel(); }

QPointF Viewport::ToView(QPointF pixel) const {
    const double u = UnitsPerPixel();
    return {(pixel.x() - width * 0.5) * u, (height * 0.5 - pixel.y()) * u};
}

QPointF Viewport::ToPixel(QPointF view) const {
    const double u = UnitsPerPixel();
    return {width * 0.5 + view.x() / u, height * 0.5 - view.y() / u};
}

int Viewport::FreeTop() const { return IsEmpty() ? 0 : std::clamp(top, 0, height / 2); }

QPointF Viewport::FreeCentre() const { return {0.0, IsEmpty() ? 0.0 : -0.5 * FreeTop() * UnitsPerPixel()}; }

QMatrix4x4 Camera::Rotation() const {
    QMatrix4x4 m;
    m.rotate(rotX, 1, 0, 0);
    m.rotate(rotY, 0, 1, 0);
    m.rotate(rotZ, 0, 0, 1);
    return m;
}

QMatrix4x4 Camera::ModelView() const {
    QMatrix4x4 m;
    m.translate(pan);
    m *= Rotation();
    m.scale(scale);
    return m;
}

QPointF Camera::PixelOf(const QVector3D& p, const Viewport& viewport) const {
    const QVector3D v = ModelView().map(p);
    return viewport.ToPixel(QPointF(v.x(), v.y()));
}

void FitBox(Camera& camera, const Box& box, const Viewport& viewport, float pointScale, float margin) {
    const QMatrix4x4 turn = camera.Rotation();
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool first = true;
    for (float x : {box.minX, box.maxX})
        for (float y : {box.minY, box.maxY})
            for (float z : {box.minZ, box.maxZ}) {
                const QVector3D q = turn.map(QVector3D(x, y, z));
                for (int k = 0; k < 3; ++k) {
                    lo[k] = first ? q[k] : std::min(lo[k], q[k]);
                    hi[k] = first ? q[k] : std::max(hi[k], q[k]);
                }
                first = false;
            }
    const float spanX = hi[0] - lo[0], spanY = hi[1] - lo[1];
    // Spans below this share of the larger one are a line seen edge on.
    const float tiny = 1e-6f * std::max({std::fabs(lo[0]), std::fabs(hi[0]), std::fabs(lo[1]), std::fabs(hi[1])});
    // The free part of the window, in view units, and its centre's height.
    const float shift = float(viewport.FreeCentre().y());
    const float usableX = 2.0f * viewport.HalfWidth() * (1.0f - 2.0f * margin);
    const float usableY = (2.0f * viewport.HalfHeight() + 2.0f * shift) * (1.0f - 2.0f * margin);
    float scale = pointScale;
    if (spanX > tiny && spanY > tiny)
        scale = std::min(usableX / spanX, usableY / spanY);
    else if (spanX > tiny)
        scale = usableX / spanX;
    else if (spanY > tiny)
        scale = usableY / spanY;
    camera.scale = scale;
    const QVector3D centre((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    camera.pan = -scale * centre + QVector3D(0.0f, shift, 0.0f);
}

void ZoomAbout(Camera& camera, float factor, QPointF anchor) {
    const QVector3D a(float(anchor.x()), float(anchor.y()), 0.0f);
    camera.pan = a + (camera.pan - a) * factor;
    camera.scale *= factor;
}

void PanByPixels(Camera& camera, const Viewport& viewport, QPointF delta) {
    const float u = viewport.UnitsPerPixel();
    camera.pan += QVector3D(float(delta.x()) * u, -float(delta.y()) * u, 0.0f);
}

void TurnKeepingCentre(Camera& camera, float rotX, float rotY, float rotZ, QPointF pivot) {
    // The world point at the pivot: pan + scale * R * q = pivot (its depth
    // included, so that turning back returns to the same place).
    const QVector3D at(float(pivot.x()), float(pivot.y()), 0.0f);
    bool invertible = false;
    const QMatrix4x4 back = camera.Rotation().inverted(&invertible);
    const bool keep = invertible && camera.scale != 0.0f;
    const QVector3D q = keep ? back.map((at - camera.pan) / camera.scale) : QVector3D();
    camera.rotX = rotX;
    camera.rotY = rotY;
    camera.rotZ = rotZ;
    if (keep) camera.pan = at - camera.scale * camera.Rotation().map(q);
}

}  // namespace kervia::preview
