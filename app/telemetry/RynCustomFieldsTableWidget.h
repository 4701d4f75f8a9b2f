#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>
#include <vector>

class QTableView;
class RynCustomFieldsTableItemDelegate;
class RynCustomFieldsTableModel;
struct RynCustomNameField;

// One tab of the custom-name editor: the entries of one table, the custom name editable in place.
class RynCustomFieldsTableWidget : public KovWidget
{
    Q_OBJECT
public:
    using Fields = std::vector<std::shared_ptr<RynCustomNameField>>;

    explicit RynCustomFieldsTableWidget(QWidget *parent = nullptr);
    ~RynCustomFieldsTableWidget() override;

    void setFields(Fields &&fields);
    void setFields(const Fields &fields);
    const Fields &fields() const;

    QTableView *view() const { return m_view; }

private:
    RynCustomFieldsTableModel *m_model = nullptr;
    RynCustomFieldsTableItemDelegate *m_delegate = nullptr;
    QTableView *m_view = nullptr;
};
