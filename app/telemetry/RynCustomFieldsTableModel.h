#pragma once

#include <QAbstractTableModel>

#include <memory>
#include <vector>

struct RynCustomNameField;

// The entries of one custom-name table: built-in name (read only) and the operator's name. The
// entries are the name manager's own objects, so an edit here is the manager's name at once;
// only a save writes it to the cache and tells the rest of the station.
//
// GUI thread only.
class RynCustomFieldsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Fields = std::vector<std::shared_ptr<RynCustomNameField>>;

    enum Column { NameColumn = 0, CustomNameColumn = 1, ColumnCount = 2 };

    explicit RynCustomFieldsTableModel(QObject *parent = nullptr);
    ~RynCustomFieldsTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setFields(Fields &&fields);
    void setFields(const Fields &fields);
    const Fields &fields() const { return m_fields; }

private:
    RynCustomNameField *fieldAt(const QModelIndex &index) const;

    Fields m_fields;
};
