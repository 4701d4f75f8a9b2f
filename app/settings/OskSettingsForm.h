#pragma once

class KovComboBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QString;
class QWidget;

// The controls the settings pages share, in their common look.
namespace OskSettingsForm {

QLabel *label(const QString &text, QWidget *parent);
QSpinBox *spinBox(int minimum, int maximum, QWidget *parent);
KovComboBox *comboBox(QWidget *parent);
// Makes the item with this user-role data current; without one the current item stays.
void selectItemByData(QComboBox *combo, int data);

} // namespace OskSettingsForm
