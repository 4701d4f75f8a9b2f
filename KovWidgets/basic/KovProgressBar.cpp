/*
 * A QProgressBar that starts with its text visible and centred.
 */
#include "KovWidgets/basic/KovProgressBar.h"

KovProgressBar::KovProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

KovProgressBar::~KovProgressBar() = default;
