#pragma once

#include <QMetaType>
#include <QtGlobal>

// Icon slots of tool buttons; the numbers follow QIcon::Mode so a table maps onto an icon as is.
enum KovButtonState : qint32 {
    KovButtonStateNormal = 0,
    KovButtonStateDisabled = 1,
    KovButtonStateHover = 2,
    KovButtonStatePressed = 3,
};

// Looks of the painted buttons (image, text, menu and icon-text buttons).
enum KovButtonDetailState : qint32 {
    KovButtonDetailNormal = 0,
    KovButtonDetailHover = 1,
    KovButtonDetailPressed = 2,
    KovButtonDetailChecked = 3,
    KovButtonDetailDisabled = 4,
};

// How an image button places its icon.
enum KovButtonMode : qint32 {
    KovButtonModeFill = 0,     // the icon fills the button, aspect kept
    KovButtonModeCentered = 1, // the icon at the button's icon size, centred
};

enum KovStepCircleState : qint32 {
    KovStepCirclePending = 0,
    KovStepCircleRunning = 1,
    KovStepCircleDone = 2,
};

// Fill modes of KovImage.
enum KovImageFillMode : qint32 {
    KovImageStretch = 0,      // the image takes the whole widget
    KovImageFit = 1,          // scaled to fit, aspect kept, centred
    KovImageFitExpanding = 2, // scaled to cover, aspect kept, cropped in the middle
};

Q_DECLARE_METATYPE(KovButtonState)
Q_DECLARE_METATYPE(KovButtonDetailState)
Q_DECLARE_METATYPE(KovStepCircleState)
