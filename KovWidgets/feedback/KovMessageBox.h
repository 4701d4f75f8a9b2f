#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// Modal message boxes in the kit's look. error and information return 1 when acknowledged;
// question returns 1 when the user confirmed and 0 otherwise. GUI thread only.
//
// Test hook (no box ever blocks a test):
// - queueTestAnswer(n) queues answers; each box takes the oldest one instead of opening.
// - setTestAnswerer(f) answers every box for which no queued answer is left; f gets the kind,
//   title and text. An empty function removes it.
// - Under the "offscreen" platform a box with neither answers at once, as if dismissed
//   (question 0, the others 1), and logs a warning, so a forgotten answer cannot hang a run.
// - lastTitle(), lastText(), lastKind() and shownCount() record every box asked for, answered by
//   the hook or not; resetTestHook() clears answers, answerer and record.
class KOVWIDGETS_EXPORT KovMessageBox : public QDialog
{
    Q_OBJECT
public:
    enum Kind { Error = 0, Information = 1, Question = 2 };
    using TestAnswerer = std::function<int(Kind kind, const QString &title, const QString &text)>;

    static int error(const QString &title, const QString &text, QWidget *parent = nullptr);
    static int information(const QString &title, const QString &text, QWidget *parent = nullptr);
    static int question(const QString &title, const QString &text, QWidget *parent = nullptr);

    static void setTestAnswerer(TestAnswerer answerer);
    static void queueTestAnswer(int answer);
    static void resetTestHook();
    static QString lastTitle();
    static QString lastText();
    static Kind lastKind();
    static int shownCount();

    KovMessageBox(Kind kind, const QString &title, const QString &text, QWidget *parent = nullptr);
    ~KovMessageBox() override;

private:
    static int ask(Kind kind, const QString &title, const QString &text, QWidget *parent);

    QLabel *m_titleLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
