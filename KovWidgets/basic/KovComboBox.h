#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QComboBox>

// A combo box whose drop-down list follows the style sheet (item height, colours).
class KOVWIDGETS_EXPORT KovComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit KovComboBox(QWidget *parent = nullptr);
    ~KovComboBox() override;
};
