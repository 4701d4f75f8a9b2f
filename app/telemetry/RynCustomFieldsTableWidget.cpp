/*
 * Joins a model, its delegate and a table view in one widget and passes the field list through to
 * the model. The view reads cells from the model and leaves drawing and editing to the delegate,
 * so this class holds no entries itself.
 */
#include "app/telemetry/RynCustomFieldsTableWidget.h"

#include "app/telemetry/RynCustomFieldsTableItemDelegate.h"
#include "app/telemetry/RynCustomFieldsTableModel.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

RynCustomFieldsTableWidget::RynCustomFieldsTableWidget(QWidget *parent)
    : KovWidget(parent)
    , m_model(new RynCustomFieldsTableModel(this))
    , m_delegate(new RynCustomFieldsTableItemDelegate(this))
    , m_view(new QTableView(this))
{
    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    layout->addWidget(m_view);

    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // The delegate draws its own separator lines; the view's grid would add a second set.
    m_view->setShowGrid(false);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setMouseTracking(true);
    m_view->viewport()->setMouseTracking(true);
    m_view->verticalHeader()->setVisible(false);
    // The vertical header sets the row height even while hidden.
    m_view->verticalHeader()->setDefaultSectionSize(RynCustomFieldsTableItemDelegate::kRowHeight);
    QHeaderView *header = m_view->horizontalHeader();
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Stretch divides the width evenly, so in a view 600 pixels wide the two columns get about 300
    // each.
    header->setSectionResizeMode(QHeaderView::Stretch);

    m_view->setProperty("class", QStringLiteral("custom-fields-table"));
    DrawUiUtils::loadStyleSheet(m_view, QStringLiteral("/tools/RynCustomFieldsTableView.css"));
}

RynCustomFieldsTableWidget::~RynCustomFieldsTableWidget() = default;

void RynCustomFieldsTableWidget::setFields(Fields &&fields)
{
    spdlog::debug("setFields &&");
    // The named parameter is an lvalue here; without std::move the copying overload would be
    // chosen.
    m_model->setFields(std::move(fields));
}

void RynCustomFieldsTableWidget::setFields(const Fields &fields)
{
    spdlog::debug("setFields &");
    m_model->setFields(fields);
}

const RynCustomFieldsTableWidget::Fields &RynCustomFieldsTableWidget::fields() const
{
    // This refers to the model's own vector, so a later setFields changes what the reference
    // shows.
    return m_model->fields();
}
