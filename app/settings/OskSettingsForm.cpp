/*
 * Creates the labels and input controls of the settings pages with one text size of 16 pixels, and
 * gives spin and combo boxes the same 224 by 36 size so that they line up. The given parent owns
 * each control, but the caller still has to place it in a layout.
 */
#include "app/settings/OskSettingsForm.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QLabel>
#include <QSpinBox>

namespace OskSettingsForm {

QLabel *label(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setProperty("class", QStringLiteral("generalLabel"));
    DrawUiUtils::setFontPixelSize(label, 16);
    return label;
}

QSpinBox *spinBox(int minimum, int maximum, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setProperty("class", QStringLiteral("osk-form-spinbox"));
    DrawUiUtils::setFontPixelSize(box, 16);
    box->setFixedSize(224, 36);
    box->setRange(minimum, maximum);
    return box;
}

KovComboBox *comboBox(QWidget *parent)
{
    auto *combo = new KovComboBox(parent);
    combo->setFixedSize(224, 36);
    DrawUiUtils::setFontPixelSize(combo, 16);
    return combo;
}

void selectItemByData(QComboBox *combo, int data)
{
    const int index = combo->findData(data, Qt::UserRole);
    // findData returns -1 when no item matches, and passing that on to setCurrentIndex would clear
    // the selection.
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

} // namespace OskSettingsForm
