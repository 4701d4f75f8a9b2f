#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Paints one telemetry card: the name above the value with its unit, in a faint rounded frame. A
// text wider than the card is drawn smaller, then elided at its end, never cut at its start.
class CustomTeleDataListViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CustomTeleDataListViewDelegate(QObject *parent = nullptr);
    ~CustomTeleDataListViewDelegate() override;

    void setBorderColor(const QColor &color) { m_borderColor = color; }
    void setTextColors(const QColor &name, const QColor &value, const QColor &unit);
    QColor borderColor() const { return m_borderColor; }
    QColor nameColor() const { return m_nameColor; }
    QColor valueColor() const { return m_valueColor; }
    QColor unitColor() const { return m_unitColor; }

    // The four colours of the current style ("customTeleListDel…Color"); a colour the style
    // does not name keeps its value.
    void applyStyleConfigColors();

    // While stale (no vehicle, or its data lost) every card reads "--" in the lost grey.
    void setStale(bool stale) { m_stale = stale; }
    bool isStale() const { return m_stale; }

    // The value with its unit appended, unless the value text already carries it; "--" for a
    // value no frame has written yet.
    static QString valueLine(const QString &value, const QString &unit);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QColor m_borderColor{0xff, 0xff, 0xff};
    QColor m_nameColor{0xB4, 0xC0, 0xCC};
    QColor m_valueColor{0x44, 0xf1, 0xff};
    QColor m_unitColor{0xB4, 0xC0, 0xCC}; // kept for the style table; units share the value colour
    bool m_stale = false;
};
