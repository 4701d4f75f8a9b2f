#include "KovWidgets/basic/KovComboBox.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

KovComboBox::KovComboBox(QWidget *parent) : QComboBox(parent)
{
    // The default delegate ignores the sheet's item rules; the styled one follows them.
    setItemDelegate(new QStyledItemDelegate(this));
    setCursor(Qt::PointingHandCursor);
    view()->setCursor(Qt::PointingHandCursor);
}

KovComboBox::~KovComboBox() = default;
