#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QAbstractButton>

// An on/off switch: a track with a round knob. Checkable; setChecked and toggled(bool) are the
// button's own.
class KOVWIDGETS_EXPORT KovSwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit KovSwitchButton(QWidget *parent = nullptr);
    ~KovSwitchButton() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
