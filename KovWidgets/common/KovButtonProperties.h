#pragma once

#include <QColor>
#include <QSize>
#include <QString>

// Look of a painted text button in one detail state. Aggregates, so tables read in field order:
// text colour, background, border colour, border width, corner radius.
struct KovButtonProperties
{
    QColor textColor = QColor(Qt::black);
    QColor backgroundColor = QColor(Qt::white);
    QColor borderColor = QColor(Qt::white);
    int borderWidth = 0;
    int radius = 6;
};

// A menu button adds the drop-down icon drawn right of the text.
struct KovMenuButtonProperties
{
    QColor textColor = QColor(Qt::black);
    QColor backgroundColor = QColor(Qt::white);
    QColor borderColor = QColor(Qt::white);
    int borderWidth = 0;
    int radius = 6;
    QString iconPath;
    QSize iconSize = QSize(20, 20);
    int spacing = 8;
};

// An icon-text button draws its icon left of the text, at the given font size.
struct KovIconTextButtonProperties
{
    QColor textColor = QColor(Qt::black);
    QColor backgroundColor = QColor(Qt::white);
    QColor borderColor = QColor(Qt::white);
    int borderWidth = 0;
    int radius = 6;
    QString iconPath;
    QSize iconSize = QSize(20, 20);
    int spacing = 8;
    int fontPixelSize = 14;
};
