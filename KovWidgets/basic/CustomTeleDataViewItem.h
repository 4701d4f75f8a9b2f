#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QString>
#include <QWidget>

class QLabel;

// A telemetry figure: its name above its value. The value tone ("muted", "normal", "accent",
// "warn") colours the value; it is also the dynamic property "valueTone" for the style sheets.
class KOVWIDGETS_EXPORT CustomTeleDataViewItem : public QWidget
{
    Q_OBJECT
public:
    explicit CustomTeleDataViewItem(QWidget *parent = nullptr);
    ~CustomTeleDataViewItem() override;

    void setName(const QString &name);
    QString name() const;
    void setValue(const QString &value);
    QString value() const;
    // An unknown tone is taken as "normal".
    void setValueTone(const QString &tone);
    QString valueTone() const;
    void setNameFontPixelSize(int pixelSize);
    void setValueFontPixelSize(int pixelSize);

private:
    QLabel *m_nameLabel = nullptr;
    QLabel *m_valueLabel = nullptr;
    QString m_tone;
};
