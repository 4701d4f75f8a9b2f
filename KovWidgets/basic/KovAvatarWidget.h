#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

// A round avatar: the user name's initial on a colour chosen from the name.
class KOVWIDGETS_EXPORT KovAvatarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KovAvatarWidget(QWidget *parent = nullptr);
    ~KovAvatarWidget() override;

    void setUserName(const QString &name);
    QString userName() const;

    // The first character of the trimmed name (a whole character, also outside the basic plane),
    // upper-cased; empty for an empty or blank name.
    static QString extractInitial(const QString &name);
    // The avatar of the name at size × size logical pixels; a plain circle without an initial.
    static QPixmap renderIcon(const QString &name, int size, qreal devicePixelRatio = 1.0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_userName;
};
