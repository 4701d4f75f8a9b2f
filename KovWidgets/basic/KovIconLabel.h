/*
 * Declares a widget that paints its icon and text itself; text, icon size and spacing feed
 * sizeHint, while the colour and the icon path affect only the painting.
 */
#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

// An icon followed by a text, drawn in one widget (a status read-out).
class KOVWIDGETS_EXPORT KovIconLabel : public QWidget
{
    Q_OBJECT
public:
    explicit KovIconLabel(QWidget *parent = nullptr);
    explicit KovIconLabel(const QString &text, QWidget *parent = nullptr);
    ~KovIconLabel() override;

    void setText(const QString &text);
    QString text() const;
    void setTextColor(const QColor &color);
    QColor textColor() const;
    // An empty path shows the text alone, starting at the left edge.
    void setIconPath(const QString &path);
    QString iconPath() const;
    void setIconSize(const QSize &size);
    void setSpacing(int spacing);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_textColor;
    QString m_iconPath;
    // In logical pixels; paintEvent passes the device pixel ratio separately.
    QSize m_iconSize = QSize(16, 16);
    int m_spacing = 4;
};
