/*
 * Lays out a form's numeric fields as label and edit pairs and moves their texts to and from JSON.
 * Keys, edits and labels are parallel lists in the order of the specs, whatever their grid places,
 * so one index means the same field in all of them. build() has to run first; until then the lists
 * are empty and the other methods do nothing.
 */
#include "app/params/RynParamsGridFields.h"

#include "app/params/RynParamRangeFields.h"
#include "app/params/RynParamsBasePanel.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>

#include <algorithm>
#include <numeric>

void RynParamsGridFields::build(QScrollArea *form, RynParamRangeFields &rangeFields,
                                const QVector<RynGridFieldSpec> &specs)
{
    auto *page = new QWidget(form);
    page->setProperty("form", true);
    QGridLayout *grid = DrawUiUtils::createGLayout(10, 10, 10, 10, 10, 10, page);

    m_keys.clear();
    // Sized up front because the loop below visits the fields in grid order but stores each one at
    // its spec index.
    m_edits = QVector<QLineEdit *>(specs.size(), nullptr);
    m_labels = QVector<QLabel *>(specs.size(), nullptr);
    for (const RynGridFieldSpec &spec : specs) {
        m_keys << spec.key;
    }
    // Registration follows reading order, so the write check lists the fields as they stand.
    QVector<int> order(specs.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted, not the specs. Fields at (1,0), (0,2) and (0,0) are visited as 2, 1, 0,
    // and equal places keep their spec order.
    std::stable_sort(order.begin(), order.end(), [&specs](int a, int b) {
        return std::make_pair(specs.at(a).row, specs.at(a).column)
               < std::make_pair(specs.at(b).row, specs.at(b).column);
    });
    for (int index : order) {
        const RynGridFieldSpec &spec = specs.at(index);
        auto *label = new QLabel(spec.label, form);
        grid->addWidget(label, spec.row, spec.column);
        KovUnitLineEdit *edit = DrawUiUtils::createUnitLineEdit(QString(), QString(), QString(), nullptr, form);
        QWidget *container =
            rangeFields.addField(edit, spec.key, RynParamRangeFields::labelName(label, spec.key), spec.limit);
        // The pair takes two columns, so the next field in the same row has to start at least two
        // columns further right.
        grid->addWidget(container, spec.row, spec.column + 1);
        m_labels[index] = label;
        m_edits[index] = edit;
    }
    // The spacer spans from row 6 to the grid's far edges and takes up the spare room, which keeps
    // fields in rows 0 to 5 together at the top left.
    grid->addItem(new QSpacerItem(300, 20, QSizePolicy::Expanding, QSizePolicy::Expanding), 6, 0, -1, -1);
    // The page is handed over only once its layout is complete. The scroll area then owns it and
    // deletes a page set earlier.
    form->setWidget(page);
}

nlohmann::json RynParamsGridFields::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    for (int i = 0; i < m_edits.size(); ++i) {
        object[m_keys.at(i).toStdString()] = m_edits.at(i)->text().toStdString();
    }
    return object;
}

void RynParamsGridFields::fromJson(const nlohmann::json &value)
{
    for (int i = 0; i < m_edits.size(); ++i) {
        m_edits.at(i)->setText(jsonString(value, m_keys.at(i).toStdString(), QString()));
    }
}

void RynParamsGridFields::showValues(const QVector<double> &values)
{
    // The shorter of the two lists sets the end; edits without a value keep their text.
    for (int i = 0; i < m_edits.size() && i < values.size(); ++i) {
        m_edits.at(i)->setText(QString::number(values.at(i), 'f', 2));
    }
}
