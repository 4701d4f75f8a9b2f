/*
 * Declares a QLineEdit subclass with its own class name, which style sheet type selectors can
 * match.
 */
#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QLineEdit>

class KOVWIDGETS_EXPORT KovLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KovLineEdit(QWidget *parent = nullptr);
    explicit KovLineEdit(const QString &text, QWidget *parent = nullptr);
    ~KovLineEdit() override;
};
