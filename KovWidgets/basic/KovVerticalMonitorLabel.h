#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovMonitorLabelProperties.h"
#include "KovCore/util/KovMonitorValueLevel.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class KovValueComparator;

// A title above a large value, coloured by the value's level. With a comparator the level comes
// from comparing each new value; without one it is the level last set (normal at first). A text
// set without a value (an invalid QVariant, "--" at first) is drawn in the lost grey.
class KOVWIDGETS_EXPORT KovVerticalMonitorLabel : public QWidget
{
    Q_OBJECT
public:
    KovVerticalMonitorLabel(const QString &title,
                            const QMap<KovMonitorValueLevel, KovMonitorLabelProperties> &properties,
                            QWidget *parent = nullptr);
    ~KovVerticalMonitorLabel() override;

    void setValue(const QVariant &value, const QString &text);
    QVariant value() const;
    QString text() const;
    void setValueLevel(KovMonitorValueLevel level);
    KovMonitorValueLevel valueLevel() const;
    void setComparator(std::shared_ptr<KovValueComparator> comparator);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KovMonitorLabelProperties currentProperties() const;

    QString m_title;
    QMap<KovMonitorValueLevel, KovMonitorLabelProperties> m_properties;
    QVariant m_value;
    QString m_text;
    KovMonitorValueLevel m_level = KovMonitorValueNormal;
    std::shared_ptr<KovValueComparator> m_comparator;
};
