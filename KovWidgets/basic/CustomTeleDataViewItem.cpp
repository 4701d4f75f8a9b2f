/*
 * Stacks two centred labels, a name above a value, and colours them from KovTheme. The setters and
 * getters work straight on the labels, so the label texts are the only store for name and value.
 * The tone is kept separately: it is first reduced to a known word, which then drives the dynamic
 * property and the labels' own sheets.
 */
#include "KovWidgets/basic/CustomTeleDataViewItem.h"

#include "KovWidgets/common/KovTheme.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QColor toneColor(const QString &tone)
{
    if (tone == QLatin1String("muted"))
        return KovTheme::mutedText();
    if (tone == QLatin1String("accent"))
        return KovTheme::accent();
    if (tone == QLatin1String("warn"))
        return KovTheme::warning();
    return KovTheme::text();
}

// Folds an unlisted word, the empty string included, into "normal", so m_tone holds one of four
// words once the constructor has run.
QString knownTone(const QString &tone)
{
    if (tone == QLatin1String("muted") || tone == QLatin1String("accent") || tone == QLatin1String("warn"))
        return tone;
    return QStringLiteral("normal");
}

} // namespace

CustomTeleDataViewItem::CustomTeleDataViewItem(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *layout = DrawUiUtils::createVLayout(6, 0, 6, 0, 2, this);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("teleDataName"));
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_valueLabel = new QLabel(QStringLiteral("--"), this);
    m_valueLabel->setObjectName(QStringLiteral("teleDataValue"));
    m_valueLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_nameLabel);
    layout->addWidget(m_valueLabel);
    DrawUiUtils::setFontPixelSize(m_nameLabel, 12);
    DrawUiUtils::setFontPixelSize(m_valueLabel, 14);
    // m_tone is still empty here, so this first call passes the equality check and gives both
    // labels their sheets.
    setValueTone(QStringLiteral("muted"));
}

CustomTeleDataViewItem::~CustomTeleDataViewItem() = default;

void CustomTeleDataViewItem::setName(const QString &name)
{
    m_nameLabel->setText(name);
}

QString CustomTeleDataViewItem::name() const
{
    return m_nameLabel->text();
}

void CustomTeleDataViewItem::setValue(const QString &value)
{
    m_valueLabel->setText(value);
}

QString CustomTeleDataViewItem::value() const
{
    return m_valueLabel->text();
}

void CustomTeleDataViewItem::setValueTone(const QString &tone)
{
    const QString known = knownTone(tone);
    // Compares the folded word: with "normal" already set, a call with "foo" returns here and the
    // sheets are left alone.
    if (known == m_tone)
        return;
    m_tone = known;
    setProperty("valueTone", m_tone);
    // The name stays muted whatever the tone; only the value's colour below depends on it.
    m_nameLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(KovTheme::mutedText().name()));
    m_valueLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(toneColor(m_tone).name()));
}

QString CustomTeleDataViewItem::valueTone() const
{
    return m_tone;
}

void CustomTeleDataViewItem::setNameFontPixelSize(int pixelSize)
{
    DrawUiUtils::setFontPixelSize(m_nameLabel, pixelSize);
}

void CustomTeleDataViewItem::setValueFontPixelSize(int pixelSize)
{
    DrawUiUtils::setFontPixelSize(m_valueLabel, pixelSize);
}
