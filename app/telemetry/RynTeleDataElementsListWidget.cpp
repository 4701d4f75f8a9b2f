/*
 * Builds one checkable tile per element and turns a click on a tile into a signal with the
 * element's id. The id travels in the tile's item data, so the click handler needs no lookup in
 * the element list. Names are read once, while the tiles are built.
 */
#include "app/telemetry/RynTeleDataElementsListWidget.h"

#include "KovWidgets/utils/DrawUiUtils.h"

RynTeleDataElementsListWidget::RynTeleDataElementsListWidget(const QList<std::shared_ptr<RynTeleDataElement>> &elements,
                                                             QWidget *parent)
    : QListWidget(parent)
    , m_elements(elements)
{
    setupView();
    addTiles();
    // Listens for clicks rather than item changes, so a setCheckState call from code reports
    // nothing.
    connect(this, &QListWidget::itemClicked, this, &RynTeleDataElementsListWidget::onTeleDataElemListItemClicked);
}

RynTeleDataElementsListWidget::~RynTeleDataElementsListWidget() = default;

void RynTeleDataElementsListWidget::onTeleDataElemListItemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const auto eid = RynTeleDataElement::TeleElementId(item->data(kElementIdRole).toInt());
    emit teleDataElementToggled(eid, item->checkState() == Qt::Checked);
}

void RynTeleDataElementsListWidget::setupView()
{
    setProperty("class", "teleElemsListWgt");
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    // Icon mode lets tiles be dragged by default; Static pins them in place.
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setLayoutMode(QListView::SinglePass);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(true);
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/telemetry/RynTeleDataElementsListWidget.css"));
}

void RynTeleDataElementsListWidget::addTiles()
{
    for (const auto &element : std::as_const(m_elements)) {
        // A null element gets no tile, so a tile's row can differ from its element's position in
        // the list.
        if (!element)
            continue;
        auto *item = new QListWidgetItem(element->displayName());
        item->setSizeHint(QSize(100, 72));
        item->setToolTip(element->displayName());
        // Leaving out Qt::ItemIsSelectable means a tile can be checked but not selected.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(kElementIdRole, int(element->id()));
        // An item shows a check box only once it has a check state, so the unchecked state is set
        // explicitly.
        item->setCheckState(Qt::Unchecked);
        addItem(item);
    }
}
