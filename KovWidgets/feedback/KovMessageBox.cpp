/*
 * Shows modal error, information and question boxes and turns the way they close into an int. The
 * static calls meet in ask(), which records the request in one process-wide hook, then tries a
 * queued answer, the answerer and the offscreen platform before it builds a dialog and blocks in
 * exec(). The hook keeps its state until resetTestHook(), so answers left in the queue reach later
 * boxes.
 */
#include "KovWidgets/feedback/KovMessageBox.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

struct TestHook
{
    KovMessageBox::TestAnswerer answerer;
    QQueue<int> answers;
    QString lastTitle;
    QString lastText;
    KovMessageBox::Kind lastKind = KovMessageBox::Information;
    int shownCount = 0;
};

// Built on first use, so it is ready whatever the order of static initialisation.
TestHook &hook()
{
    static TestHook instance;
    return instance;
}

// Agrees with what ask() returns when a real box is closed without confirming.
int dismissedAnswer(KovMessageBox::Kind kind)
{
    return kind == KovMessageBox::Question ? 0 : 1;
}

} // namespace

KovMessageBox::KovMessageBox(Kind kind, const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("kovMessageBox"));
    setProperty("messageKind", static_cast<int>(kind));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(360);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 20, 24, 20, 16, this);
    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setObjectName(QStringLiteral("kovMessageBoxTitle"));
    DrawUiUtils::setFontPixelSize(m_titleLabel, 16);
    m_textLabel = new QLabel(text, this);
    m_textLabel->setObjectName(QStringLiteral("kovMessageBoxText"));
    // Markup characters in the text are shown literally.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    DrawUiUtils::setFontPixelSize(m_textLabel, 14);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_textLabel, 1);

    // Has no parent yet; addLayout() below hands it to the dialog's layout.
    QHBoxLayout *buttons = DrawUiUtils::createHLayout(0, 0, 0, 0, 12);
    buttons->addStretch();
    // For the other kinds m_cancelButton stays null.
    if (kind == Question) {
        m_cancelButton = DrawUiUtils::createBtn(QStringLiteral("normalBtn"), tr("取消"), this);
        m_cancelButton->setFixedSize(84, 36);
        connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(m_cancelButton);
    }
    m_okButton = DrawUiUtils::createBtn(kind == Error ? QStringLiteral("errorBtn") : QStringLiteral("normalBtn"),
                                        tr("确定"), this);
    m_okButton->setFixedSize(84, 36);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    // The errorBtn rule weighs the same as the hover rule and comes after it, so the button of an
    // error box keeps its red under the pointer; swapping the two would change that.
    setStyleSheet(QStringLiteral("#kovMessageBox { background: #102040; border: 1px solid #2D5090; }"
                                 "#kovMessageBoxTitle { color: #FEFEFE; font-weight: 600; }"
                                 "#kovMessageBoxText { color: #B4C0CC; }"
                                 "#kovMessageBox QPushButton { color: #FEFEFE; background: #1F78D1; border: none;"
                                 " border-radius: 6px; }"
                                 "#kovMessageBox QPushButton:hover { background: #338EF5; }"
                                 "#kovMessageBox QPushButton[btnClass=\"errorBtn\"] { background: #C0392B; }"));
}

KovMessageBox::~KovMessageBox() = default;

int KovMessageBox::error(const QString &title, const QString &text, QWidget *parent)
{
    return ask(Error, title, text, parent);
}

int KovMessageBox::information(const QString &title, const QString &text, QWidget *parent)
{
    return ask(Information, title, text, parent);
}

int KovMessageBox::question(const QString &title, const QString &text, QWidget *parent)
{
    return ask(Question, title, text, parent);
}

int KovMessageBox::ask(Kind kind, const QString &title, const QString &text, QWidget *parent)
{
    TestHook &h = hook();
    // Must stay ahead of the early returns, or boxes answered below would go unrecorded.
    h.lastTitle = title;
    h.lastText = text;
    h.lastKind = kind;
    ++h.shownCount;
    // The number goes back unchanged and is not checked against the kind. With 1 and 0 queued, the
    // first box returns 1, the second 0, and the third falls through to the answerer.
    if (!h.answers.isEmpty())
        return h.answers.dequeue();
    if (h.answerer)
        return h.answerer(kind, title, text);
    // Comes after both hook checks, so scripted answers work on this platform too, and before the
    // dialog, whose exec() would wait for a click.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        spdlog::warn("<KovMessageBox> no answer scripted, box dismissed: {}", title.toStdString());
        return dismissedAnswer(kind);
    }
    KovMessageBox box(kind, title, text, parent);
    const int result = box.exec();
    if (kind == Question)
        return result == QDialog::Accepted ? 1 : 0;
    // Escape counts as acknowledged too, so the result of exec() is not looked at here.
    return 1;
}

void KovMessageBox::setTestAnswerer(TestAnswerer answerer)
{
    hook().answerer = std::move(answerer);
}

void KovMessageBox::queueTestAnswer(int answer)
{
    hook().answers.enqueue(answer);
}

void KovMessageBox::resetTestHook()
{
    hook() = TestHook();
}

QString KovMessageBox::lastTitle()
{
    return hook().lastTitle;
}

QString KovMessageBox::lastText()
{
    return hook().lastText;
}

// Information until a first box is asked for; shownCount() tells whether the value means anything.
KovMessageBox::Kind KovMessageBox::lastKind()
{
    return hook().lastKind;
}

int KovMessageBox::shownCount()
{
    return hook().shownCount;
}
