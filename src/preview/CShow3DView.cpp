#include "preview/CShow3DView.h"

#include <QCoreApplication>
#include <QFile>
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
    auto* layout = new QVBoxLayout(this);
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
    if (m_bFitOnLoad) {
        m_fScale = FitScale();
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
    // Every resize fits the drawing again; pan and rotation stay.
    m_fScale = FitScale();
    if (IsLoading()) m_bFitOnLoad = true;
}

float CShow3DView::FitScale() const {
    const float extent = std::max(m_extents.maxX - m_extents.minX, m_extents.maxY - m_extents.minY);
    return extent > 0.0f ? m_fViewHalfY / extent : kDefaultScale;
}

QMatrix4x4 CShow3DView::ModelView() const {
    QMatrix4x4 m;
    m.translate(m_fPanX, m_fPanY, m_fPanZ);
    m.rotate(m_fRotX, 1, 0, 0);
    m.rotate(m_fRotY, 0, 1, 0);
    m.rotate(m_fRotZ, 0, 0, 1);
    m.scale(m_fScale);
    return m;
}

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
        draw(m_pathBuffer, GL_LINE_STRIP, static_cast<int>(m_nVertexCount), QVector4D(0, 1, 0, 1),
             m_bShowTravel ? QVector4D(0.35f, 0.55f, 0.85f, 1) : QVector4D(0, 0, 0, 0));
    if (m_vao.isCreated()) m_vao.release();
    m_program.release();
}

// ---------------------------------------------------------------- navigation

void CShow3DView::OnShrink() {
    m_fScale *= 0.5f;
    update();
}

void CShow3DView::OnEnlarge() {
    m_fScale *= 2.0f;
    update();
}

void CShow3DView::OnFit() {
    m_fPanX = m_fPanY = 0.0f;
    const float extent = std::max(m_extents.maxX - m_extents.minX, m_extents.maxY - m_extents.minY);
    m_fScale = extent > 0.0f ? m_fViewHalfX / extent : kDefaultScale;
    update();
}

// 10, 20, ..., 350, 360, 10: only a result above 360 wraps.
void CShow3DView::Rotate(float& angle) {
    angle += kRotationStep;
    if (angle > 360.0f) angle -= 360.0f;
    update();
}

void CShow3DView::OnRotateX() { Rotate(m_fRotX); }
void CShow3DView::OnRotateY() { Rotate(m_fRotY); }
void CShow3DView::OnRotateZ() { Rotate(m_fRotZ); }

void CShow3DView::SetRotation(float x, float y, float z) {
    m_fRotX = x;
    m_fRotY = y;
    m_fRotZ = z;
    update();
}

void CShow3DView::OnViewXY() { SetRotation(0, 0, 0); }
void CShow3DView::OnViewXZ() { SetRotation(-90, 0, 0); }
void CShow3DView::OnViewYZ() { SetRotation(0, 90, 0); }
void CShow3DView::OnViewIsometric() { SetRotation(-20, -20, 20); }

void CShow3DView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        m_nLastX = p.x();
        m_nLastY = p.y();
        m_bDragging = true;
    }
    QOpenGLWidget::mousePressEvent(event);
}

void CShow3DView::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging) {
        const QPoint p = event->position().toPoint();
        const int dx = p.x() - m_nLastX;
        const int dy = p.y() - m_nLastY;
        m_nLastX = p.x();
        m_nLastY = p.y();
        m_fPanX += float(dx) * m_fScale;
        m_fPanY -= float(dy) * m_fScale;
        update();  // a repaint only draws the buffer: the drawing follows the mouse
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

void CShow3DView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = false;
        update();
    }
    QOpenGLWidget::mouseReleaseEvent(event);
}

void CShow3DView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 && delta.x() != 0) {  // a sideways wheel does not zoom
        QOpenGLWidget::wheelEvent(event);
        return;
    }
    // One step per wheel event, whatever its size.
    m_fScale *= delta.y() > 0 ? 1.1f : 0.9f;
    update();
    event->accept();
}
