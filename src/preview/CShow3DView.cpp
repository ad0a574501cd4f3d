// The tool-path preview window (see CShow3DView.h): the GL buffers and shaders, the
// load in the background, the camera driven by toolbar, mouse and keys, and the
// readout over the picture.

#include "preview/CShow3DView.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/language.h"
#include "workflow/FormTools.h"

namespace kp = kervia::preview;

namespace {

constexpr float kAxisLength = 1500.0f;
constexpr float kDash = 20.0f;  // dash and gap of the negative half-axes
constexpr int kPositionAttribute = 0;
constexpr int kTravelAttribute = 1;
constexpr int kReadoutGap = 6;  // pixels around the readout
// Cuts bright green; travel a dimmer steel blue that still reads on black.
const QVector4D kCutColour(0.0f, 1.0f, 0.0f, 1.0f);
const QVector4D kTravelColour(0.35f, 0.55f, 0.85f, 1.0f);

// Cut segments take `colour`, travel segments `travelColour`; a segment's
// kind is that of both its ends (the path repeats a point where it changes).
const char* const kVertexShader = R"(
attribute highp vec3 position;
attribute lowp float travel;
uniform highp mat4 mvp;
varying lowp float kind;
void main() { kind = travel; gl_Position = mvp * vec4(position, 1.0); }
)";

const char* const kFragmentShader = R"(
uniform lowp vec4 colour;
uniform lowp vec4 travelColour;
varying lowp float kind;
void main() {
    if (kind > 0.5 && travelColour.a == 0.0) discard;
    gl_FragColor = kind > 0.5 ? travelColour : colour;
}
)";

// Red axes: solid positive halves to 1500, dashed negative halves (37 dashes
// of 20 with gaps of 20, the last from -1460 to -1480). No Z axis.
std::vector<kp::Vertex> AxesVertices() {
    std::vector<kp::Vertex> v = {{0, 0, 0, 0}, {kAxisLength, 0, 0, 0}, {0, 0, 0, 0}, {0, kAxisLength, 0, 0}};
    for (float b = kDash; b < kAxisLength; b += 2 * kDash) {
        v.push_back({-b, 0, 0, 0});
        v.push_back({-(b + kDash), 0, 0, 0});
    }
    for (float b = kDash; b < kAxisLength; b += 2 * kDash) {
        v.push_back({0, -b, 0, 0});
        v.push_back({0, -(b + kDash), 0, 0});
    }
    return v;
}

}  // namespace

CShow3DView::CShow3DView(QWidget* parent) : QOpenGLWidget(parent) {
    setObjectName(QStringLiteral("CShow3DView"));
    setMinimumSize(64, 64);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("previewLoadProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setFormat(QCoreApplication::translate("Kervia", "读取文件 %p%"));
    m_progress->setMinimumWidth(240);
    setFocusPolicy(Qt::StrongFocus);  // the keys zoom, fit and pan
    // The readout stays in the top left corner over the picture; the mouse
    // goes through it to the view.
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("previewReadout"));
    m_readout->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_readout->setTextFormat(Qt::PlainText);
    m_readout->setStyleSheet(QStringLiteral(
        "QLabel { color: #e8e8e8; background-color: rgba(20, 28, 38, 200); padding: 4px 6px; border-radius: 3px; }"));
    m_readout->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kReadoutGap, kReadoutGap, kReadoutGap, kReadoutGap);
    layout->addWidget(m_readout, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_progress->hide();
}

CShow3DView::~CShow3DView() {
    // The context outlives this part of the object: it must not call back.
    if (context()) disconnect(context(), nullptr, this, nullptr);
    m_load.reset();
    ReleaseGL();
}

// ---------------------------------------------------------------- loading

void CShow3DView::SetReading(const QString& settingsPath, kervia::Dialect dialect, double depthMm) {
    m_request.settingsPath = QFile::encodeName(settingsPath).toStdString();
    m_request.dialect = dialect;
    m_request.depthMm = depthMm;
}

void CShow3DView::OnInitialUpdate(const QString& filePath) {
    CancelLoad();
    m_strFile = filePath;
    m_progress->setValue(0);
    m_progress->show();
    kp::PreviewRequest request = m_request;
    request.filePath = QFile::encodeName(filePath).toStdString();
    m_load = std::make_unique<CBackgroundJob>([this, request](CBackgroundJob& job) {
        int shown = 0;
        auto result = std::make_shared<kp::LoadResult>(kp::LoadToolPath(request, [this, &job, &shown](int permille) {
            if (permille != shown) {
                shown = permille;
                job.Report([this, permille] { m_progress->setValue(permille); });
            }
            return !job.CancelFlag().load(std::memory_order_relaxed);
        }));
        if (result->status == kp::LoadResult::Status::Cancelled) return CBackgroundJob::RunStatus::Cancelled;
        job.Report([this, result] { OnPathLoaded(*result); });  // a file not read shows as an empty path
        return result->status == kp::LoadResult::Status::Failed ? CBackgroundJob::RunStatus::Failed
                                                                : CBackgroundJob::RunStatus::Completed;
    });
    connect(m_load.get(), &CBackgroundJob::finished, this, &CShow3DView::OnLoadFinished);
}

void CShow3DView::CancelLoad() {
    m_load.reset();  // the reader looks at the flag after every 256 KiB
    m_progress->hide();
}

void CShow3DView::OnLoadFinished() { m_progress->hide(); }

void CShow3DView::Clear() {
    CancelLoad();
    m_strFile.clear();
    m_extents = m_bounds = kp::Box{};
    m_dCutLength = m_dTravelLength = 0.0;
    m_nMoves = 0;
    m_nVertexCount = 0;
    std::vector<kp::Vertex>().swap(m_pending);
    m_bHasPending = false;
    ++m_nUploadGeneration;
    UpdateReadout();
    update();
}

void CShow3DView::OnPathLoaded(kp::LoadResult& result) {
    kp::ToolPath& path = result.path;  // empty when the file could not be read
    m_extents = path.extents;
    m_bounds = path.extents;
    m_dCutLength = path.cutLength;
    m_dTravelLength = path.travelLength;
    m_nMoves = path.moves;
    m_nVertexCount = static_cast<qint64>(path.vertices.size());
    m_pending = std::move(path.vertices);
    m_bHasPending = true;
    m_nUploaded = 0;
    ++m_nUploadGeneration;
    if (m_bGLReady) BeginUpload();
    UpdateReadout();
    // Another file is framed afresh; the same one again keeps the operator's view.
    if (m_bFitOnLoad || m_strFile != m_strFitted) {
        FitView();
        m_strFitted = m_strFile;
        m_bFitOnLoad = false;
    }
    update();
    if (result.status == kp::LoadResult::Status::Failed) {
        emit loadFailed(QString::fromStdString(kervia::LocalizeMessage(result.message, InterfaceLanguageInUse())));
    } else {
        emit extentsReady(ExtentsText(m_extents));
        if (!path.warning.empty())
            emit loadFailed(QString::fromStdString(kervia::LocalizeMessage(path.warning, InterfaceLanguageInUse())));
    }
}

QString CShow3DView::ReadoutText(const kp::Box& b, double cutLength, double travelLength, qint64 moves) {
    const auto mm = [](double v) {
        QString text = QString::number(v, 'f', 2);
        // A step below zero (an arc's walk) reads as zero, not "-0.00".
        if (text == QLatin1String("-0.00")) text.remove(0, 1);
        return text;
    };
    return QCoreApplication::translate("Kervia", "尺寸 %1 × %2 × %3 mm")
               .arg(mm(double(b.maxX) - b.minX), mm(double(b.maxY) - b.minY), mm(double(b.maxZ) - b.minZ)) +
           u'\n' +
           QCoreApplication::translate("Kervia", "范围 X %1 … %2  Y %3 … %4  Z %5 … %6 mm")
               .arg(mm(b.minX), mm(b.maxX), mm(b.minY), mm(b.maxY), mm(b.minZ), mm(b.maxZ)) +
           u'\n' +
           QCoreApplication::translate("Kervia", "切削 %1 mm  空行程 %2 mm  移动 %3 次")
               .arg(mm(cutLength), mm(travelLength), QString::number(moves));
}

QString CShow3DView::Readout() const { return m_readout->isHidden() ? QString() : m_readout->text(); }

void CShow3DView::UpdateReadout() {
    // Nothing shown (no file, or one that could not be read): nothing to read out.
    if (m_strFile.isEmpty() || m_nVertexCount == 0) {
        m_readout->clear();
        m_readout->hide();
        return;
    }
    m_readout->setText(ReadoutText(m_extents, m_dCutLength, m_dTravelLength, m_nMoves));
    m_readout->adjustSize();
    m_readout->show();
}

QString CShow3DView::ExtentsText(const kp::Box& b) {
    return QString::asprintf("minx=%f,miny=%f,minz=%f,maxx=%f,maxy=%f,maxz=%f", double(b.minX), double(b.minY),
                             double(b.minZ), double(b.maxX), double(b.maxY), double(b.maxZ));
}

// ---------------------------------------------------------------- GL

void CShow3DView::initializeGL() {
    initializeOpenGLFunctions();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CShow3DView::ReleaseGL, Qt::UniqueConnection);
    m_program.removeAllShaders();
    if (!m_program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !m_program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        qWarning("preview: shaders do not compile: %s", qPrintable(m_program.log()));
        return;
    }
    m_program.bindAttributeLocation("position", kPositionAttribute);
    m_program.bindAttributeLocation("travel", kTravelAttribute);
    if (!m_program.link()) {
        qWarning("preview: shaders do not link: %s", qPrintable(m_program.log()));
        return;
    }
    m_vao.create();  // needed by core profiles; the default one serves otherwise
    if (!m_pathBuffer.create() || !m_axesBuffer.create()) return;
    const std::vector<kp::Vertex> axes = AxesVertices();
    m_nAxesVertices = static_cast<int>(axes.size());
    m_axesBuffer.bind();
    m_axesBuffer.allocate(axes.data(), static_cast<int>(axes.size() * sizeof(kp::Vertex)));
    m_axesBuffer.release();
    m_bGLReady = true;
    if (m_bHasPending) {
        // Filled once this context is done being set up.
        m_nUploaded = 0;
        const quint64 generation = ++m_nUploadGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_nUploadGeneration && m_bGLReady && m_bHasPending) BeginUpload();
        });
    } else if (m_nVertexCount > 0 && !IsLoading()) {
        OnInitialUpdate(m_strFile);  // a new context lost the old buffer
    }
}

// The buffer is filled in slices, one per turn of the event loop, so that a
// path of millions of vertices never holds up the window for long. The path
// is drawn once all of it is there.
void CShow3DView::BeginUpload() {
    makeCurrent();
    m_pathBuffer.bind();
    m_pathBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    m_pathBuffer.allocate(static_cast<int>(m_pending.size() * sizeof(kp::Vertex)));
    m_pathBuffer.release();
    doneCurrent();
    UploadSlice(m_nUploadGeneration);
}

void CShow3DView::UploadSlice(quint64 generation) {
    if (generation != m_nUploadGeneration || !m_bGLReady || !m_bHasPending) return;
    const qint64 count = std::min<qint64>(m_nUploadSlice, m_nVertexCount - m_nUploaded);
    makeCurrent();
    m_pathBuffer.bind();
    m_pathBuffer.write(static_cast<int>(m_nUploaded * qint64(sizeof(kp::Vertex))), m_pending.data() + m_nUploaded,
                       static_cast<int>(count * qint64(sizeof(kp::Vertex))));
    m_pathBuffer.release();
    doneCurrent();
    m_nUploaded += count;
    if (m_nUploaded < m_nVertexCount) {
        QTimer::singleShot(0, this, [this, generation] { UploadSlice(generation); });
        return;
    }
    std::vector<kp::Vertex>().swap(m_pending);  // the GPU holds the only copy
    m_bHasPending = false;
    update();
}

void CShow3DView::ReleaseGL() {
    if (!m_bGLReady) return;
    m_nUploaded = 0;  // the buffer goes with the context
    makeCurrent();
    m_pathBuffer.destroy();
    m_axesBuffer.destroy();
    m_vao.destroy();
    m_program.removeAllShaders();
    doneCurrent();
    m_bGLReady = false;
}

void CShow3DView::resizeGL(int w, int h) {
    if (w <= 0 || h <= 0) return;
    m_nWidth = w;
    m_nHeight = h;
    // Every resize frames the drawing again; the angles stay.
    FitView();
    if (IsLoading()) m_bFitOnLoad = true;
}

kp::Camera CShow3DView::CurrentCamera() const {
    kp::Camera c;
    c.pan = QVector3D(m_fPanX, m_fPanY, m_fPanZ);
    c.rotX = m_fRotX;
    c.rotY = m_fRotY;
    c.rotZ = m_fRotZ;
    c.scale = m_fScale;
    return c;
}

// The readout covers the top of the window; a fit frames the path below it.
kp::Viewport CShow3DView::CurrentViewport() const {
    const int band = m_readout->isHidden() ? 0 : kReadoutGap + m_readout->sizeHint().height();
    return kp::Viewport{m_nWidth, m_nHeight, m_fViewHalfY, band};
}

void CShow3DView::Apply(const kp::Camera& c) {
    m_fPanX = c.pan.x();
    m_fPanY = c.pan.y();
    m_fPanZ = c.pan.z();
    m_fRotX = c.rotX;
    m_fRotY = c.rotY;
    m_fRotZ = c.rotZ;
    m_fScale = c.scale;
    update();
}

float CShow3DView::FitScale() const {
    kp::Camera c = CurrentCamera();
    kp::FitBox(c, m_extents, CurrentViewport(), kDefaultScale);
    return c.scale;
}

void CShow3DView::FitView() {
    kp::Camera c = CurrentCamera();
    kp::FitBox(c, m_extents, CurrentViewport(), kDefaultScale);
    Apply(c);
}

QMatrix4x4 CShow3DView::ModelView() const { return CurrentCamera().ModelView(); }

QMatrix4x4 CShow3DView::Projection() const {
    QMatrix4x4 p;
    if (m_nWidth <= 0 || m_nHeight <= 0) return p;
    // Square pixels, the shorter side spanning -3000..3000.
    float left, right, bottom, top;
    if (m_nWidth < m_nHeight) {
        const float t = float(m_nHeight) * m_fViewHalfY / float(m_nWidth);
        left = -m_fViewHalfX, right = m_fViewHalfX, bottom = -t, top = t;
    } else {
        const float t = float(m_nWidth) * m_fViewHalfX / float(m_nHeight);
        left = -t, right = t, bottom = -m_fViewHalfY, top = m_fViewHalfY;
    }
    // Near and far planes around the sphere that holds the path and the
    // axes, so that no rotation or zoom clips anything away by depth.
    kp::Box box = m_bounds;
    box.Widen(-kAxisLength, -kAxisLength, 0);
    box.Widen(kAxisLength, kAxisLength, 0);
    const QVector3D lo(box.minX, box.minY, box.minZ), hi(box.maxX, box.maxY, box.maxZ);
    const float radius = ((hi - lo) * 0.5f).length() * std::fabs(m_fScale);
    const float centreZ = ModelView().map((lo + hi) * 0.5f).z();
    const float margin = 1.0f + radius * 1e-3f;
    p.ortho(left, right, bottom, top, -(centreZ + radius) - margin, -(centreZ - radius) + margin);
    return p;
}

void CShow3DView::paintGL() {
    if (!m_bGLReady) return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    m_program.bind();
    m_program.setUniformValue("mvp", Projection() * ModelView());
    if (m_vao.isCreated()) m_vao.bind();
    const auto draw = [this](QOpenGLBuffer& buffer, GLenum mode, int count, const QVector4D& colour,
                             const QVector4D& travelColour) {
        m_program.setUniformValue("colour", colour);
        m_program.setUniformValue("travelColour", travelColour);
        buffer.bind();
        m_program.enableAttributeArray(kPositionAttribute);
        m_program.enableAttributeArray(kTravelAttribute);
        m_program.setAttributeBuffer(kPositionAttribute, GL_FLOAT, 0, 3, sizeof(kp::Vertex));
        m_program.setAttributeBuffer(kTravelAttribute, GL_FLOAT, 3 * sizeof(float), 1, sizeof(kp::Vertex));
        glDrawArrays(mode, 0, count);
        m_program.disableAttributeArray(kTravelAttribute);
        m_program.disableAttributeArray(kPositionAttribute);
        buffer.release();
    };
    draw(m_axesBuffer, GL_LINES, m_nAxesVertices, QVector4D(1, 0, 0, 1), QVector4D(1, 0, 0, 1));
    if (m_nVertexCount > 0 && !m_bHasPending)
        draw(m_pathBuffer, GL_LINE_STRIP, static_cast<int>(m_nVertexCount), kCutColour,
             m_bShowTravel ? kTravelColour : QVector4D(0, 0, 0, 0));
    if (m_vao.isCreated()) m_vao.release();
    m_program.release();
}

// ---------------------------------------------------------------- navigation

void CShow3DView::SetShowTravel(bool show) {
    if (show == m_bShowTravel) return;
    m_bShowTravel = show;
    update();
}

// Toolbar and keys zoom about the centre of the picture (below the readout).
void CShow3DView::OnShrink() {
    kp::Camera c = CurrentCamera();
    kp::ZoomAbout(c, 0.5f, CurrentViewport().FreeCentre());
    Apply(c);
}

void CShow3DView::OnEnlarge() {
    kp::Camera c = CurrentCamera();
    kp::ZoomAbout(c, 2.0f, CurrentViewport().FreeCentre());
    Apply(c);
}

void CShow3DView::OnFit() { FitView(); }

// 10, 20, ..., 350, 360, 10: only a result above 360 wraps.
float CShow3DView::Stepped(float angle) {
    angle += kRotationStep;
    return angle > 360.0f ? angle - 360.0f : angle;
}

void CShow3DView::OnRotateX() { SetRotation(Stepped(m_fRotX), m_fRotY, m_fRotZ); }
void CShow3DView::OnRotateY() { SetRotation(m_fRotX, Stepped(m_fRotY), m_fRotZ); }
void CShow3DView::OnRotateZ() { SetRotation(m_fRotX, m_fRotY, Stepped(m_fRotZ)); }

// Every turn keeps the point at the picture's centre in place, so that a
// drawing away from the origin stays in view.
void CShow3DView::SetRotation(float x, float y, float z) {
    kp::Camera c = CurrentCamera();
    kp::TurnKeepingCentre(c, x, y, z, CurrentViewport().FreeCentre());
    Apply(c);
}

void CShow3DView::OnViewXY() { SetRotation(0, 0, 0); }
void CShow3DView::OnViewXZ() { SetRotation(-90, 0, 0); }
void CShow3DView::OnViewYZ() { SetRotation(0, 90, 0); }
void CShow3DView::OnViewIsometric() { SetRotation(-20, -20, 20); }

void CShow3DView::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton) {
        const QPoint p = event->position().toPoint();
        m_nLastX = p.x();
        m_nLastY = p.y();
        m_bDragging = button == Qt::LeftButton;
        m_bTurning = button != Qt::LeftButton;
    }
    QOpenGLWidget::mousePressEvent(event);
}

// A left drag moves the picture with the pointer, one to one; a right or
// middle drag turns it about the picture's centre (across: about Z, up and
// down: about the screen's X axis).
void CShow3DView::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging || m_bTurning) {
        const QPoint p = event->position().toPoint();
        const int dx = p.x() - m_nLastX;
        const int dy = p.y() - m_nLastY;
        m_nLastX = p.x();
        m_nLastY = p.y();
        kp::Camera c = CurrentCamera();
        if (m_bDragging) {
            kp::PanByPixels(c, CurrentViewport(), QPointF(dx, dy));
        } else {
            const auto wrap = [](float a) { return std::fmod(a, 360.0f); };
            kp::TurnKeepingCentre(c, wrap(c.rotX + float(dy) * kDragDegreesPerPixel), c.rotY,
                                  wrap(c.rotZ + float(dx) * kDragDegreesPerPixel), CurrentViewport().FreeCentre());
        }
        Apply(c);  // a repaint only draws the buffer: the drawing follows the mouse
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

void CShow3DView::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if ((button == Qt::LeftButton && m_bDragging) ||
        ((button == Qt::RightButton || button == Qt::MiddleButton) && m_bTurning)) {
        m_bDragging = m_bTurning = false;
        update();
    }
    QOpenGLWidget::mouseReleaseEvent(event);
}

// The wheel zooms about the point under the pointer.
void CShow3DView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 && delta.x() != 0) {  // a sideways wheel does not zoom
        QOpenGLWidget::wheelEvent(event);
        return;
    }
    // One step per wheel event, whatever its size.
    kp::Camera c = CurrentCamera();
    kp::ZoomAbout(c, delta.y() > 0 ? 1.1f : 0.9f, CurrentViewport().ToView(event->position()));
    Apply(c);
    event->accept();
}

// + and - zoom (as the toolbar does), 0 and Home fit, the arrows move the
// picture the arrow's way. Keys with Ctrl or Alt are the menus' shortcuts.
void CShow3DView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    const kp::Viewport viewport = CurrentViewport();
    const float step = kArrowStep * float(std::min(viewport.width, viewport.height));
    kp::Camera c = CurrentCamera();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        OnEnlarge();
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        OnShrink();
        break;
    case Qt::Key_0:
    case Qt::Key_Home:
        OnFit();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int key = event->key();
        const QPointF move(key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0.0f,
                           key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0.0f);
        kp::PanByPixels(c, viewport, move);
        Apply(c);
        break;
    }
    default:
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
