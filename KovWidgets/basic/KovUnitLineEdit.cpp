/*
 * Lays a unit label over the right end of the line edit and reserves its width as text margin.
 * setUnit and each resize both end in placeUnit, which keeps the label's geometry and the margin
 * in step. The label lets mouse events through, so clicks on the unit reach the input.
 */
#include "KovWidgets/basic/KovUnitLineEdit.h"

#include <QLabel>

namespace {
constexpr int kUnitGap = 6;
}

KovUnitLineEdit::KovUnitLineEdit(QWidget *parent) : KovLineEdit(parent)
{
    m_unitLabel = new QLabel(this);
    m_unitLabel->setObjectName(QStringLiteral("kovUnitLabel"));
    m_unitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_unitLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_unitLabel->hide();
}

KovUnitLineEdit::~KovUnitLineEdit() = default;

void KovUnitLineEdit::setUnit(const QString &unit)
{
    m_unitLabel->setText(unit);
    m_unitLabel->setVisible(!unit.isEmpty());
    placeUnit();
}

QString KovUnitLineEdit::unit() const
{
    return m_unitLabel->text();
}

void KovUnitLineEdit::resizeEvent(QResizeEvent *event)
{
    KovLineEdit::resizeEvent(event);
    placeUnit();
}

void KovUnitLineEdit::placeUnit()
{
    if (m_unitLabel->text().isEmpty()) {
        setTextMargins(0, 0, 0, 0);
        return;
    }
    // The input must never run under the unit: keep the unit's width free on the right.
    const int unitWidth = m_unitLabel->sizeHint().width();
    const QMargins margins = contentsMargins();
    // In a 200-pixel box without contents margins, a 20-pixel unit sits at x = 174 and ends 6
    // pixels before the edge.
    m_unitLabel->setGeometry(width() - margins.right() - unitWidth - kUnitGap, 0, unitWidth, height());
    setTextMargins(0, 0, unitWidth + kUnitGap, 0);
}
