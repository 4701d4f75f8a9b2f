/*
 * Declares a QProgressBar subclass whose constructor sets the text's visibility and alignment.
 */
#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QProgressBar>

class KOVWIDGETS_EXPORT KovProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit KovProgressBar(QWidget *parent = nullptr);
    ~KovProgressBar() override;
};
