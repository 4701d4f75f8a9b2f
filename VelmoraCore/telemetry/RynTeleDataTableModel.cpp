/*
 * Shows one telemetry item as a table whose rows are the item's elements. Setting an item swaps
 * the element list inside a model reset and subscribes to the item's changes; after that, cells
 * are read live from the shared elements, so a change needs only a repaint signal, not a new copy
 * of values.
 */
#include "VelmoraCore/telemetry/RynTeleDataTableModel.h"

#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QFont>

RynTeleDataTableModel::RynTeleDataTableModel(QObject *parent) : QAbstractTableModel(parent) {}

RynTeleDataTableModel::~RynTeleDataTableModel() = default;

void RynTeleDataTableModel::setTeleDataItem(const std::shared_ptr<RynTeleBaseDataItem> &item)
{
    if (!item || item == m_item)
        return;
    // The old item may live on with other owners, and the change handler does not compare its
    // sender with the item shown, so a link left in place would keep repainting this table. It
    // must go before the pointer is replaced.
    if (m_item)
        disconnect(m_item.get(), nullptr, this, nullptr);
    m_item = item;
    beginResetModel();
    // Rows are fixed here until another item is set; later changes never reread the list.
    m_elements = m_item->dataElementList();
    endResetModel();
    connect(m_item.get(), &RynTeleBaseDataItem::dataChanged, this, &RynTeleDataTableModel::handleTeleDataChanged);
}

int RynTeleDataTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children: a table that claimed rows under them would send a view recursing.
    return parent.isValid() ? 0 : int(m_elements.size());
}

int RynTeleDataTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RynTeleDataTableModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1, so this test covers it too.
    if (row < 0 || row >= m_elements.size())
        return {};
    const std::shared_ptr<RynTeleDataElement> &element = m_elements.at(row);
    if (!element)
        return {};

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case NameColumn: return element->displayName();
        case ValueColumn: return element->displayValue();
        case UnitColumn: return element->unit();
        default: return {};
        }
    case Qt::FontRole: {
        QFont font;
        font.setPixelSize(kFontPixelSize);
        return font;
    }
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft);
    default: return {};
    }
}

QVariant RynTeleDataTableModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (section) {
    case NameColumn: return tr("名称");
    case ValueColumn: return tr("值");
    case UnitColumn: return tr("单位");
    default: return {};
    }
}

void RynTeleDataTableModel::handleTeleDataChanged(int dataRole)
{
    // The sender is set only during a signal delivery; a direct call ends here.
    auto *item = qobject_cast<RynTeleBaseDataItem *>(sender());
    // weak_from_this rather than selfPointer: an item that no shared pointer holds would throw.
    if (!item || item->weak_from_this().expired())
        return;
    // With no rows the last index would be row -1, which is invalid.
    if (m_elements.isEmpty())
        return;
    const int column = dataRole == RynTeleBaseDataItem::ProtoDataRole ? ValueColumn : NameColumn;
    // Thirty elements with new values give rows 0 to 29 of column 1; the empty role list means all
    // roles may have changed.
    emit dataChanged(index(0, column), index(int(m_elements.size()) - 1, column), {});
}
