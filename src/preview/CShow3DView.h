// The tool-path preview: the path of the job the chosen input makes (or of a
// job file) as a line strip over red axes, cuts green and travel dimmer (or
// hidden), in an orthographic projection that the operator turns, zooms and
// pans with the toolbar, the mouse and the keys, and a readout of the path's
// size and lengths over the picture. The file is converted and decoded once
// per show in a background job into a vertex buffer on the GPU; a repaint
// draws that buffer and never reads the file.
#pragma once

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <algorithm>
#include <memory>

#include "preview/PreviewCamera.h"
#include "preview/PreviewPath.h"
#include "workflow/BackgroundJob.h"

class QLabel;
class QProgressBar;

class CShow3DView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    // Half-spans of the projection on the shorter window side; also the
    // numerators of the fit scale.
    static constexpr float kViewHalf = 3000.0f;
    // Scale of a path without X and Y extent, where the fit has nothing to fit.
    static constexpr float kDefaultScale = 1.0f;
    static constexpr float kRotationStep = 10.0f;
    // A right or middle drag turns the path by this much per pixel.
    static constexpr float kDragDegreesPerPixel = 0.5f;
    // An arrow key moves the picture by this share of the shorter side.
    static constexpr float kArrowStep = 0.1f;
    // Vertices per slice of the buffer upload (24 MiB).
    static constexpr qint64 kUploadSlice = qint64{2} << 20;

    explicit CShow3DView(QWidget* parent = nullptr);
    ~CShow3DView() override;

    // How the next loads read their input: the machine parameters in force
    // and the reading chosen on the form.
    void SetReading(const QString& settingsPath, kervia::Dialect dialect, double depthMm);
    // Measures and loads `filePath` (every show calls this): the conversion
    // and decoding run in a background job; extentsReady or loadFailed follow
    // on this thread. A file that cannot be shown leaves the view empty.
    void OnInitialUpdate(const QString& filePath);
    // Parsing or still filling the vertex buffer.
    bool IsLoading() const { return (m_load && m_load->IsRunning()) || (m_bHasPending && m_bGLReady); }
    // Ends a load still going; nothing of it arrives any more.
    void CancelLoad();
    // Shows nothing: no path, no load going (a file that could not be taken).
    void Clear();

    // Travel moves (rapids, pen up, lifts) drawn or hidden.
    void SetShowTravel(bool show);
    bool ShowsTravel() const { return m_bShowTravel; }

    // View commands of the preview toolbar.
    void OnShrink();         // 32776
    void OnEnlarge();        // 32777
    void OnFit();            // 32784
    void OnRotateX();        // 32778
    void OnRotateY();        // 32779
    void OnRotateZ();        // 32780
    void OnViewXY();         // 32791
    void OnViewXZ();         // 32793
    void OnViewYZ();         // 32794
    void OnViewIsometric();  // 32797

    // The view state, for the frame and for tests.
    float PanX() const { return m_fPanX; }
    float PanY() const { return m_fPanY; }
    float RotX() const { return m_fRotX; }
    float RotY() const { return m_fRotY; }
    float RotZ() const { return m_fRotZ; }
    float Scale() const { return m_fScale; }
    bool IsDragging() const { return m_bDragging; }
    bool IsTurning() const { return m_bTurning; }
    const kervia::preview::Box& Extents() const { return m_extents; }
    qint64 VertexCount() const { return m_nVertexCount; }
    // Cut and travel lengths (mm) and moves of the path shown.
    double CutLength() const { return m_dCutLength; }
    double TravelLength() const { return m_dTravelLength; }
    qint64 MoveCount() const { return m_nMoves; }
    // Vertices per slice of the buffer upload.
    void SetUploadSlice(qint64 vertices) { m_nUploadSlice = std::max<qint64>(1, vertices); }
    QString FilePath() const { return m_strFile; }
    // "minx=…,miny=…,…" for status pane 0.
    static QString ExtentsText(const kervia::preview::Box& b);
    // The readout over the picture: size, extents, lengths and moves.
    static QString ReadoutText(const kervia::preview::Box& b, double cutLength, double travelLength, qint64 moves);
    QString Readout() const;
    // Fit scale for the current extents at the current angles (the default
    // scale for a path that shows as a point).
    float FitScale() const;
    QMatrix4x4 Projection() const;
    QMatrix4x4 ModelView() const;
    kervia::preview::Camera CurrentCamera() const;
    kervia::preview::Viewport CurrentViewport() const;

signals:
    void extentsReady(const QString& text);
    void loadFailed(const QString& message);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnPathLoaded(kervia::preview::LoadResult& result);
    void OnLoadFinished();
    void BeginUpload();
    void UploadSlice(quint64 generation);
    void ReleaseGL();
    static float Stepped(float angle);
    void SetRotation(float x, float y, float z);
    void Apply(const kervia::preview::Camera& camera);
    void FitView();
    void UpdateReadout();

    // View state.
    float m_fPanX = 0.0f, m_fPanY = 0.0f, m_fPanZ = 0.0f;
    float m_fRotX = 0.0f, m_fRotY = 0.0f, m_fRotZ = 0.0f;
    float m_fViewHalfX = kViewHalf, m_fViewHalfY = kViewHalf;
    float m_fScale = 1.0f;
    bool m_bDragging = false;  // left button: pans
    bool m_bTurning = false;   // right or middle button: turns
    bool m_bShowTravel = true;
    int m_nLastX = 0, m_nLastY = 0;
    int m_nWidth = 0, m_nHeight = 0;
    bool m_bFitOnLoad = true;  // a resize came while the extents were unknown
    QString m_strFitted;       // the file the view was last fitted to

    // The path shown.
    QString m_strFile;
    kervia::preview::Box m_extents;
    kervia::preview::Box m_bounds;
    qint64 m_nVertexCount = 0;
    double m_dCutLength = 0.0, m_dTravelLength = 0.0;
    qint64 m_nMoves = 0;
    kervia::preview::PreviewRequest m_request;       // settings and reading of the loads
    std::vector<kervia::preview::Vertex> m_pending;  // parsed, not yet on the GPU
    bool m_bHasPending = false;
    qint64 m_nUploaded = 0;  // vertices in the buffer so far
    qint64 m_nUploadSlice = kUploadSlice;
    quint64 m_nUploadGeneration = 0;  // the path whose slices are on their way

    // GL resources.
    bool m_bGLReady = false;
    QOpenGLShaderProgram m_program;
    QOpenGLBuffer m_pathBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_axesBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLVertexArrayObject m_vao;
    int m_nAxesVertices = 0;

    // Loading: the job that parses the file, and its progress in the view.
    std::unique_ptr<CBackgroundJob> m_load;
    QProgressBar* m_progress = nullptr;
    QLabel* m_readout = nullptr;
};
