// How the preview looks at the path: pan, turn and zoom, and the window's
// pixels against the projection's units. Plain arithmetic on Qt's vector and
// matrix types, no GL: the fit, the drag, the wheel and the keys are worked
// out here, and the view only keeps the result and repaints.
//
// A world point p (mm) lands at pan + scale * R * p in view units, R the
// turn by the angles about X, then Y, then Z. The projection spans `half`
// view units on each side of the centre along the window's shorter side, and
// as many more along the longer side as keeps the pixels square.
#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QVector3D>

#include "preview/PreviewPath.h"

namespace kervia::preview {

// The window in pixels and the projection's half-span on its shorter side;
// `top` pixels along the top edge are covered (the readout) and a fit leaves
// them free.
struct Viewport {
    int width = 0;
    int height = 0;
    float half = 3000.0f;
    int top = 0;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    float UnitsPerPixel() const;
    float HalfWidth() const;   // view units from the centre to the left or right edge
    float HalfHeight() const;  // to the top or bottom edge
    // A pixel position (origin top left, Y down) in view units (origin at the
    // centre, Y up), and back.
    QPointF ToView(QPointF pixel) const;
    QPointF ToPixel(QPointF view) const;
    // The part left free below the covered top (at least half the window),
    // and its centre in view units: where a fit puts the path, and what the
    // toolbar's zoom and the turns keep in place.
    int FreeTop() const;
    QPointF FreeCentre() const;
};

struct Camera {
    QVector3D pan;
    float rotX = 0.0f, rotY = 0.0f, rotZ = 0.0f;
    float scale = 1.0f;

    QMatrix4x4 Rotation() const;
    QMatrix4x4 ModelView() const;
    // Where the world point `p` lands in the window, in pixels.
    QPointF PixelOf(const QVector3D& p, const Viewport& viewport) const;
};

// Share of each window side left free on both ends after a fit.
inline constexpr float kFitMargin = 0.05f;

// Frames `box` as it is seen at the camera's angles: its projected corners
// centred in the window below its covered top, the longer way filling that
// but for the margin. A box
// that projects to a point keeps `pointScale`. Angles stay.
void FitBox(Camera& camera, const Box& box, const Viewport& viewport, float pointScale, float margin = kFitMargin);

// Zooms by `factor` keeping the world point under `anchor` (view units) there.
void ZoomAbout(Camera& camera, float factor, QPointF anchor);

// Moves the picture by a pixel delta (X right, Y down), one to one.
void PanByPixels(Camera& camera, const Viewport& viewport, QPointF delta);

// Turns to new angles about the world point shown at `pivot` (view units),
// which stays there.
void TurnKeepingCentre(Camera& camera, float rotX, float rotY, float rotZ, QPointF pivot = QPointF());

}  // namespace kervia::preview
