#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QMenu>

// A menu on a rounded dark panel; the corners outside the panel stay transparent.
class KOVWIDGETS_EXPORT KovMenu : public QMenu
{
    Q_OBJECT
public:
    explicit KovMenu(QWidget *parent = nullptr);
    explicit KovMenu(const QString &title, QWidget *parent = nullptr);
    ~KovMenu() override;
};
