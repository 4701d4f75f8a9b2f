#include "KovMedia/player/MpvVideoPlayerWidget.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <spdlog/spdlog.h>

#include <QByteArray>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// libmpv and FFmpeg open far more than network streams and files (lavfi graphs, memory, file
// descriptors, EDL lists); a stream URL from the settings store is held to the kinds a camera
// or a recording comes in.
const QSet<QString> &acceptedSchemes()
{
    static const QSet<QString> schemes{
        QStringLiteral("rtsp"), QStringLiteral("rtsps"), QStringLiteral("rtp"),
        QStringLiteral("udp"),  QStringLiteral("tcp"),   QStringLiteral("srt"),
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
    };
    return schemes;
}

// The scheme as libmpv reads it: the text before "://", when that text is a scheme at all.
// Anything without it is a local path to libmpv, so it has no scheme here.
QString urlScheme(const QString &url)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch match = scheme.match(url);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// A command's arguments as the null-terminated array of UTF-8 strings libmpv takes.
class CommandArgs
{
public:
    explicit CommandArgs(const QList<QString> &args)
    {
        m_utf8.reserve(args.size());
        for (const QString &arg : args)
            m_utf8.push_back(arg.toUtf8());
        for (const QByteArray &arg : m_utf8)
            m_argv.push_back(arg.constData());
        m_argv.push_back(nullptr);
    }

    const char **data() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_utf8;
    std::vector<const char *> m_argv;
};

} // namespace

MpvVideoPlayerWidget::MpvVideoPlayerWidget(QWidget *parent) : QOpenGLWidget(parent, Qt::WindowFlags())
{
    setMinimumSize(320, 180);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    updateStatus(tr("Idle"));
}

MpvVideoPlayerWidget::~MpvVideoPlayerWidget()
{
    stopPlayback(false);
    releaseMpv();
    m_glInitialized = false;
}

bool MpvVideoPlayerWidget::openUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) {
        emitError(tr("Video URL is empty."));
        return false;
    }
    // Only the scheme goes into the message: the rest may carry a user name and password.
    const QString scheme = urlScheme(trimmed);
    if (!acceptedSchemes().contains(scheme)) {
        emitError(tr("Unsupported video URL scheme: %1").arg(scheme.isEmpty() ? tr("none") : scheme));
        return false;
    }
    if (!ensureMpv())
        return false;

    if (m_glInitialized && !m_renderContext) {
        makeCurrent();
        const bool made = ensureRenderContext();
        doneCurrent();
        if (!made)
            return false;
    }

    updateStatus(tr("Loading video..."));
    if (!m_glInitialized) {
        m_currentUrl = trimmed;
        m_loaded = true;
        m_loadDeferred = true;
        return true;
    }
    if (!sendLoad(trimmed))
        return false;
    m_currentUrl = trimmed;
    m_loaded = true;
    return true;
}

bool MpvVideoPlayerWidget::sendLoad(const QString &url)
{
    // The load goes with a reply id so that the events of the files it replaces, which libmpv may
    // still be sending when it is asked, can be told from those of the new file: only what comes
    // after its reply is the new file's. A count of expected ends cannot do that, as a file that
    // was stopped before libmpv started it never ends at all.
    const quint64 serial = m_loadSerial + 1;
    if (!runCommandAsync({QStringLiteral("loadfile"), url, QStringLiteral("replace")}, serial))
        return false;
    m_loadSerial = serial;
    m_loadExecuted = false;
    return true;
}

void MpvVideoPlayerWidget::stop()
{
    stopPlayback(true);
}

void MpvVideoPlayerWidget::prepareForClose()
{
    stopPlayback(true, true);
}

void MpvVideoPlayerWidget::setMuted(bool muted)
{
    if (!ensureMpv())
        return;
    setOptionString("mute", muted ? "yes" : "no");
}

bool MpvVideoPlayerWidget::isReady() const
{
    return m_ready;
}

QString MpvVideoPlayerWidget::currentUrl() const
{
    return m_currentUrl;
}

void MpvVideoPlayerWidget::initializeGL()
{
    m_glInitialized = true;
    if (m_ready)
        ensureRenderContext();
    if (m_loadDeferred)
        loadDeferredUrl();
}

void MpvVideoPlayerWidget::loadDeferredUrl()
{
    m_loadDeferred = false;
    if (m_renderContext && sendLoad(m_currentUrl))
        return;
    // openUrl promised a start or an end; the error has been reported, this is the end.
    m_loaded = false;
    m_currentUrl.clear();
    emit playbackStopped();
}

void MpvVideoPlayerWidget::paintGL()
{
    if (!m_renderContext) {
        QOpenGLFunctions *gl = context()->functions();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }

    const qreal ratio = devicePixelRatioF();
    const int w = std::max(1, static_cast<int>(std::lround(width() * ratio)));
    const int h = std::max(1, static_cast<int>(std::lround(height() * ratio)));
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), w, h, 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_renderContext, params);
    mpv_render_context_report_swap(m_renderContext);
}

void MpvVideoPlayerWidget::resizeEvent(QResizeEvent *event)
{
    QOpenGLWidget::resizeEvent(event);
}

bool MpvVideoPlayerWidget::ensureMpv()
{
    if (m_ready)
        return true;
    if (!m_mpv) {
        m_mpv = mpv_create();
        if (!m_mpv) {
            emitError(tr("Failed to create mpv instance."));
            return false;
        }
    }

    // No user configuration, scripts or downloader: the player runs only what the station asks.
    static const char *const options[][2] = {
        {"terminal", "no"}, {"vo", "libmpv"},       {"force-window", "yes"},
        {"idle", "yes"},    {"keep-open", "no"},    {"profile", "low-latency"},
        {"untimed", "no"},  {"cache", "no"},        {"demuxer-lavf-o", "rtsp_transport=tcp"},
        {"ytdl", "no"},     {"load-scripts", "no"}, {"config", "no"},
    };
    for (const auto &option : options) {
        if (!setOptionString(option[0], option[1]))
            return false;
    }

    const int result = mpv_initialize(m_mpv);
    if (result < 0) {
        emitError(tr("Failed to initialize mpv: %1").arg(QString::fromUtf8(mpv_error_string(result))));
        mpv_destroy(m_mpv);
        m_mpv = nullptr;
        m_ready = false;
        return false;
    }

    mpv_set_wakeup_callback(m_mpv, &MpvVideoPlayerWidget::wakeupCallback, this);
    m_ready = true;
    updateStatus(tr("Ready"));
    return true;
}

bool MpvVideoPlayerWidget::ensureRenderContext()
{
    if (m_renderContext)
        return true;
    if (!m_mpv || !m_ready) {
        emitError(tr("mpv is not initialized."));
        return false;
    }
    if (!QOpenGLContext::currentContext()) {
        emitError(tr("OpenGL context is not current."));
        return false;
    }

    mpv_opengl_init_params glInit{&MpvVideoPlayerWidget::getProcAddress, nullptr};
    char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, apiType},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int result = mpv_render_context_create(&m_renderContext, m_mpv, params);
    if (result < 0) {
        m_renderContext = nullptr;
        emitError(tr("Failed to initialize mpv render context: %1").arg(QString::fromUtf8(mpv_error_string(result))));
        return false;
    }
    mpv_render_context_set_update_callback(m_renderContext, &MpvVideoPlayerWidget::renderUpdateCallback, this);
    return true;
}

bool MpvVideoPlayerWidget::runCommand(const QList<QString> &args)
{
    if (!m_mpv) {
        emitError(tr("mpv is not initialized."));
        return false;
    }
    CommandArgs argv(args);
    const int result = mpv_command(m_mpv, argv.data());
    if (result < 0) {
        emitError(tr("mpv command failed: %1").arg(QString::fromUtf8(mpv_error_string(result))));
        return false;
    }
    return true;
}

bool MpvVideoPlayerWidget::runCommandAsync(const QList<QString> &args, quint64 replyId)
{
    if (!m_mpv) {
        emitError(tr("mpv is not initialized."));
        return false;
    }
    CommandArgs argv(args);
    const int result = mpv_command_async(m_mpv, replyId, argv.data());
    if (result < 0) {
        emitError(tr("mpv async command failed: %1").arg(QString::fromUtf8(mpv_error_string(result))));
        return false;
    }
    return true;
}

bool MpvVideoPlayerWidget::setOptionString(const char *name, const char *value)
{
    if (!m_mpv) {
        emitError(tr("mpv is not initialized."));
        return false;
    }
    const int result = mpv_set_option_string(m_mpv, name, value);
    if (result < 0) {
        emitError(tr("Failed to set mpv option %1: %2")
                      .arg(QString::fromUtf8(name), QString::fromUtf8(mpv_error_string(result))));
        return false;
    }
    return true;
}

void MpvVideoPlayerWidget::stopPlayback(bool notify, bool async)
{
    if (!m_loaded && m_currentUrl.isEmpty())
        return;
    m_loaded = false;
    m_currentUrl.clear();

    if (m_loadDeferred) {
        m_loadDeferred = false; // nothing went to libmpv yet
    } else if (m_mpv && m_ready) {
        const QList<QString> stopCommand{QStringLiteral("stop")};
        if (!notify) {
            const char *args[] = {"stop", nullptr};
            mpv_command(m_mpv, args);
        } else if (async) {
            runCommandAsync(stopCommand);
        } else {
            runCommand(stopCommand);
        }
    }

    if (notify) {
        updateStatus(tr("Stopped"));
        emit playbackStopped();
    }
}

void MpvVideoPlayerWidget::releaseMpv()
{
    // The render context draws with the core's decoders, so it goes first, with its GL context
    // current; removing each callback first means no libmpv thread still holds this widget.
    if (m_renderContext) {
        makeCurrent();
        mpv_render_context_set_update_callback(m_renderContext, nullptr, nullptr);
        mpv_render_context_free(m_renderContext);
        m_renderContext = nullptr;
        doneCurrent();
    }
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
    }
    m_ready = false;
    m_loaded = false;
    m_loadDeferred = false;
}

void MpvVideoPlayerWidget::drainEvents()
{
    while (m_mpv) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleMpvEvent(event);
    }
}

void MpvVideoPlayerWidget::handleMpvEvent(mpv_event *event)
{
    if (!event)
        return;
    if (event->error < 0)
        emitError(QString::fromUtf8(mpv_error_string(event->error)));

    switch (event->event_id) {
    case MPV_EVENT_SHUTDOWN:
        updateStatus(tr("mpv shutdown"));
        m_ready = false;
        m_loaded = false;
        // Only libmpv itself ends its core, and a core that has shut down takes no new file;
        // the next openUrl or setMuted makes a fresh one.
        releaseMpv();
        m_currentUrl.clear();
        break;
    case MPV_EVENT_COMMAND_REPLY:
        if (event->reply_userdata == 0 || event->reply_userdata != m_loadSerial)
            break;
        m_loadExecuted = true;
        // The error itself has been reported above; what was loading has ended with it.
        if (event->error < 0 && m_loaded) {
            m_loaded = false;
            m_currentUrl.clear();
            emit playbackStopped();
        }
        break;
    case MPV_EVENT_END_FILE: {
        if (!m_loaded || !m_loadExecuted)
            break;
        // A file the latest load replaced ends as stopped; the new file ends at its end or on
        // an error.
        const auto *end = static_cast<const mpv_event_end_file *>(event->data);
        if (!end || (end->reason != MPV_END_FILE_REASON_EOF && end->reason != MPV_END_FILE_REASON_ERROR))
            break;
        m_loaded = false;
        m_currentUrl.clear();
        updateStatus(tr("Playback ended"));
        emit playbackStopped();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (m_loaded && m_loadExecuted) {
            updateStatus(tr("Playing"));
            emit playbackStarted();
        }
        break;
    default: break;
    }
}

void MpvVideoPlayerWidget::maybeUpdate()
{
    if (!m_renderContext || !m_glInitialized)
        return;
    // Qt paints no minimised window, but libmpv's frame timing waits for each swap.
    QWidget *top = window();
    if (top && top->windowHandle() && top->isMinimized()) {
        makeCurrent();
        paintGL();
        QOpenGLContext *ctx = context();
        if (ctx)
            ctx->swapBuffers(ctx->surface());
        doneCurrent();
        return;
    }
    update();
}

void MpvVideoPlayerWidget::emitError(const QString &message)
{
    spdlog::error("MpvVideoPlayerWidget error: {}", message.toStdString());
    emit errorOccurred(message);
    emit statusTextChanged(message);
}

void MpvVideoPlayerWidget::updateStatus(const QString &text)
{
    emit statusTextChanged(text);
}

void MpvVideoPlayerWidget::wakeupCallback(void *context)
{
    auto *self = static_cast<MpvVideoPlayerWidget *>(context);
    if (!self)
        return;
    QMetaObject::invokeMethod(self, &MpvVideoPlayerWidget::drainEvents, Qt::QueuedConnection);
}

void MpvVideoPlayerWidget::renderUpdateCallback(void *context)
{
    auto *self = static_cast<MpvVideoPlayerWidget *>(context);
    if (!self)
        return;
    QMetaObject::invokeMethod(self, &MpvVideoPlayerWidget::maybeUpdate, Qt::QueuedConnection);
}

void *MpvVideoPlayerWidget::getProcAddress(void *context, const char *name)
{
    Q_UNUSED(context);
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (!current)
        return nullptr;
    return reinterpret_cast<void *>(current->getProcAddress(QByteArray(name)));
}
