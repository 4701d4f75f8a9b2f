/*
 * Presents a flat list of shared name entries as a two-column table and lets the second column be
 * changed. Reads and edits both resolve their index through fieldAt, so the range check sits in
 * one place. An accepted edit changes the shared entry first and signals the views after it, while
 * a new list goes in through a model reset.
 */
#include "app/telemetry/RynCustomFieldsTableModel.h"

#include "VelmoraCore/telemetry/RynCustomNameField.h"

RynCustomFieldsTableModel::RynCustomFieldsTableModel(QObject *parent) : QAbstractTableModel(parent) {}

RynCustomFieldsTableModel::~RynCustomFieldsTableModel() = default;

int RynCustomFieldsTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_fields.size());
}

int RynCustomFieldsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

RynCustomNameField *RynCustomFieldsTableModel::fieldAt(const QModelIndex &index) const
{
    // With 3 entries, rows 0 to 2 pass and row 3 gives null. An entry that is itself a null
    // pointer also comes out as null, so callers need a single test.
    if (!index.isValid() || index.model() != this || index.row() < 0 || size_t(index.row()) >= m_fields.size())
        return nullptr;
    return m_fields[size_t(index.row())].get();
}

QVariant RynCustomFieldsTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const RynCustomNameField *field = fieldAt(index);
    if (!field)
        return {};
    switch (index.column()) {
    case NameColumn: return field->name;
    case CustomNameColumn: return field->customName;
    default: return {};
    }
}

bool RynCustomFieldsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != CustomNameColumn)
        return false;
    RynCustomNameField *field = fieldAt(index);
    if (!field)
        return false;
    const QString name = value.toString().trimmed();
    // An unchanged name counts as accepted but signals nothing: with "Yaw" stored, " Yaw " trims
    // to the same text and returns true.
    if (name == field->customName)
        return true;
    field->customName = name;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant RynCustomFieldsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn: return tr("名称");
    case CustomNameColumn: return tr("自定义名称");
    default: return {};
    }
}

Qt::ItemFlags RynCustomFieldsTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Without this flag the view opens no editor on the cell.
    if (index.column() == CustomNameColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

void RynCustomFieldsTableModel::setFields(Fields &&fields)
{
    // The list changes between the two reset calls, so attached views drop their old indexes and
    // selection before they ask for the new row count.
    beginResetModel();
    m_fields = std::move(fields);
    endResetModel();
}

void RynCustomFieldsTableModel::setFields(const Fields &fields)
{
    beginResetModel();
    // Copies the pointers, not the entries: the caller's list and the model go on sharing the same
    // name objects.
    m_fields = fields;
    endResetModel();
}
