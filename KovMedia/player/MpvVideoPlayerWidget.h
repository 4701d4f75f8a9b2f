#pragma once

#include "KovMedia/KovMediaGlobal.h"

#include <QList>
#include <QOpenGLWidget>
#include <QString>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

// Plays one stream through libmpv and draws it into this widget's framebuffer.
//
// Lives in the GUI thread, and every member runs there. libmpv calls the two static callbacks
// from its own threads; they only queue a call into the widget's thread and never call libmpv.
// The core is made on the first openUrl or setMuted, the render context on the first show once
// the core is ready; both live until the widget goes, the render context freed first.
class KOVMEDIA_EXPORT MpvVideoPlayerWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit MpvVideoPlayerWidget(QWidget *parent = nullptr);
    ~MpvVideoPlayerWidget() override; // stops silently, then frees the render context and the core

    bool openUrl(const QString &url);
    void stop();
    // Like stop, without waiting for libmpv: for the moment before the widget or its window goes.
    void prepareForClose();
    void setMuted(bool muted);

    bool isReady() const;
    QString currentUrl() const;

signals:
    void statusTextChanged(const QString &text);
    void errorOccurred(const QString &message);
    void playbackStarted();
    void playbackStopped();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool ensureMpv();
    bool ensureRenderContext();
    bool runCommand(const QList<QString> &args);
    bool runCommandAsync(const QList<QString> &args, quint64 replyId = 0);
    bool sendLoad(const QString &url);
    void loadDeferredUrl();
    bool setOptionString(const char *name, const char *value);
    void stopPlayback(bool notify, bool async = false);
    void releaseMpv();
    void drainEvents();
    void handleMpvEvent(mpv_event *event);
    void maybeUpdate();
    void emitError(const QString &message);
    void updateStatus(const QString &text);

    static void wakeupCallback(void *context);
    static void renderUpdateCallback(void *context);
    static void *getProcAddress(void *context, const char *name);

    mpv_handle *m_mpv = nullptr;
    mpv_render_context *m_renderContext = nullptr;
    QString m_currentUrl;
    // Reply id of the latest load command, and whether libmpv has run it: events that come
    // before its reply belong to files loaded earlier, which this widget has replaced or stopped.
    quint64 m_loadSerial = 0;
    bool m_loadExecuted = false;
    bool m_ready = false;
    bool m_loaded = false;
    bool m_glInitialized = false;
    // libmpv cannot open a video output before the render context exists, and it ends a file it
    // cannot show; a URL opened before the first show is held here until initializeGL.
    bool m_loadDeferred = false;
};
