#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"
#include "KovWidgets/common/KovWidgetEnums.h"

#include <QImage>
#include <QString>
#include <QWidget>

// Shows one image file, SVG drawn sharp at any size.
class KOVWIDGETS_EXPORT KovImage : public QWidget
{
    Q_OBJECT
public:
    explicit KovImage(QWidget *parent = nullptr);
    ~KovImage() override;

    // fillMode is a KovImageFillMode value; roundClip clips the picture to an ellipse and
    // grayscale draws it without colour. False when the file cannot be read (nothing is shown).
    bool setImagePath(const QString &path, int fillMode = KovImageFit, bool roundClip = false, bool grayscale = false);
    QString imagePath() const;
    // The image as loaded from the file, at its own size.
    QImage getOriginImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    QImage m_origin;
    bool m_isSvg = false;
    int m_fillMode = KovImageFit;
    bool m_roundClip = false;
    bool m_grayscale = false;
};
