#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QString>
#include <QWidget>

// A round step marker (its number, or a tick once done) with the step's title below it.
class KOVWIDGETS_EXPORT KovStepCircleWidget : public QWidget
{
    Q_OBJECT
public:
    KovStepCircleWidget(const QString &number, const QString &title, QWidget *parent = nullptr);
    ~KovStepCircleWidget() override;

    void setStepState(KovStepCircleState state);
    KovStepCircleState stepState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_number;
    QString m_title;
    KovStepCircleState m_state = KovStepCirclePending;
};
