#pragma once

#include <QString>

#include <memory>

class OskLoginManager;
class QLineEdit;
class QPushButton;
class QWidget;

// Small pieces the account dialogs share.
namespace OskAccountUi {

// The process-wide login manager, or empty before the application controller exists.
std::shared_ptr<OskLoginManager> loginManager();

// A password field in its rounded container with the show/hide button on its right; the button
// goes into showButton.
QWidget *createPasswordInput(QLineEdit *field, QPushButton *&showButton, QWidget *parent);

// Flips the field between hidden and plain text and gives the button the matching eye.
void togglePasswordVisible(QLineEdit *field, QPushButton *showButton);

} // namespace OskAccountUi
