#include "KovWidgets/feedback/KovToast.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Wider texts wrap.
constexpr int kMaxTextWidth = 480;

// The one toast window; a new text replaces the shown one instead of stacking windows.
class KovToastWidget : public QWidget
{
public:
    KovToastWidget() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("kovToast"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 12, 20, 12);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("kovToastText"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setMaximumWidth(kMaxTextWidth);
        layout->addWidget(m_label);
        // Styled here, not by the application sheet: a toast must read the same on every page.
        setStyleSheet(QStringLiteral("#kovToast { background: rgba(16, 32, 64, 235); border: 1px solid #2D5090;"
                                     " border-radius: 8px; }"
                                     "#kovToastText { color: #FEFEFE; font-size: 14px; background: transparent; }"));
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    }

    void showMessage(const QString &text, QWidget *reference, int durationMs)
    {
        m_label->setText(text);
        // A word-wrapped label picks a width of its own and breaks short texts early, leaving a
        // character alone on a line: the text's own width decides, one line up to the widest
        // allowed. Measured in the font the sheet gives.
        m_label->ensurePolished();
        const QRect needed =
            QFontMetrics(m_label->font())
                .boundingRect(QRect(0, 0, kMaxTextWidth, QWIDGETSIZE_MAX), Qt::TextWordWrap | Qt::AlignCenter, text);
        m_label->setFixedWidth(qMin(kMaxTextWidth, needed.width() + 2));
        adjustSize();
        QRect area;
        if (reference)
            area = QRect(reference->mapToGlobal(QPoint(0, 0)), reference->size());
        else if (QWidget *active = QApplication::activeWindow())
            area = active->frameGeometry();
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            move(area.center().x() - width() / 2, area.top() + area.height() * 2 / 3 - height() / 2);
        show();
        raise();
        m_timer.start(durationMs);
    }

private:
    QLabel *m_label = nullptr;
    QTimer m_timer;
};

QPointer<KovToastWidget> g_toast;
QString g_lastText;
int g_shownCount = 0;
int g_durationMs = 2000;
bool g_cleanupRegistered = false;

// The toast has no owner; it goes with the application object so nothing outlives it.
void deleteToast()
{
    delete g_toast.data();
    g_toast.clear();
    g_cleanupRegistered = false;
}

} // namespace

void KovToast::showText(const QString &text, QWidget *parent)
{
    g_lastText = text;
    ++g_shownCount;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (!g_toast) {
        g_toast = new KovToastWidget();
        if (!g_cleanupRegistered) {
            qAddPostRoutine(deleteToast);
            g_cleanupRegistered = true;
        }
    }
    QWidget *reference = parent ? parent->window() : nullptr;
    g_toast->showMessage(text, reference, g_durationMs);
}

void KovToast::setDurationMs(int durationMs)
{
    g_durationMs = qMax(100, durationMs);
}

QString KovToast::lastText()
{
    return g_lastText;
}

int KovToast::shownCount()
{
    return g_shownCount;
}

void KovToast::resetTestRecord()
{
    g_lastText.clear();
    g_shownCount = 0;
}

QWidget *KovToast::currentToast()
{
    return g_toast && g_toast->isVisible() ? g_toast.data() : nullptr;
}
