/*
 * Passes its constructor arguments on to QLineEdit and adds no behaviour.
 */
#include "KovWidgets/basic/KovLineEdit.h"

KovLineEdit::KovLineEdit(QWidget *parent) : QLineEdit(parent) {}

KovLineEdit::KovLineEdit(const QString &text, QWidget *parent) : QLineEdit(text, parent) {}

KovLineEdit::~KovLineEdit() = default;
