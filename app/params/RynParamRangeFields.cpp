/*
 * Ties each registered numeric edit to a wire limit and lets its text become a wire integer only
 * while it fits the range in force. That range is the field's base limit unless the settings hold
 * a usable pair for it, and hints, checks and conversions all ask for it through the same call. A
 * field's position in the list is its identity: the range button keeps that index, and a click
 * leads from there through the dialog to the settings and the refreshed hint. The edits are held
 * as plain pointers, so they must stay alive while their fields are used.
 */
#include "app/params/RynParamRangeFields.h"

#include "app/params/RynParamRangeDialog.h"

#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

QString tr(const char *text)
{
    // The context is given by hand because this is a free function with no QObject behind it;
    // translations must be filed under this exact context name.
    return QCoreApplication::translate("RynParamRangeFields", text);
}

RynProtoWireRange rangeOf(const RynProtoScaledLimit &limit)
{
    RynProtoWireRange range;
    // Zero is only a probe and the verdict is ignored. Taking the range from the function that
    // judges values keeps the bounds shown to the operator in step with the check.
    rynProtoScaledValueFits(0.0, limit, nullptr, &range);
    return range;
}

void applyRangeHint(QLineEdit *edit, const RynProtoScaledLimit &limit)
{
    if (!edit) {
        return;
    }
    const QString text = RynParamRangeFields::rangeText(limit);
    edit->setPlaceholderText(text);
    edit->setToolTip(text);
}

void appendViolation(QStringList &lines, const QString &name, const QString &text, const RynProtoScaledLimit &limit)
{
    int64_t wire = 0;
    if (RynParamRangeFields::parseWireValue(text, limit, &wire)) {
        return;
    }
    const QString trimmed = text.trimmed();
    const QString current = trimmed.isEmpty() ? tr("空") : trimmed;
    // The text is parsed a second time only to choose the wording: a number out of range and a
    // text that is no number get different lines. Empty text counts as no number.
    bool isNumber = false;
    if (!trimmed.isEmpty()) {
        trimmed.toDouble(&isNumber);
    }
    const RynProtoWireRange range = rangeOf(limit);
    const QString minimum = RynParamRangeFields::formatWireValue(range.minimum, limit.scale);
    const QString maximum = RynParamRangeFields::formatWireValue(range.maximum, limit.scale);
    const QString line = isNumber ? tr("%1：当前 %2，允许 %3 ~ %4") : tr("%1：当前 %2，不是有效数字，允许 %3 ~ %4");
    // All four texts are filled in by one call, so a "%1" typed into the edit or standing in a
    // label stays plain text and is not replaced in turn.
    lines << line.arg(name, current, minimum, maximum);
}

bool reportViolations(const QStringList &lines, QWidget *parent)
{
    if (lines.isEmpty()) {
        return true;
    }
    KovMessageBox::information(tr("提示"),
                               tr("以下参数超出允许范围，已取消写入：\n%1").arg(lines.join(QLatin1Char('\n'))), parent);
    return false;
}

} // namespace

std::function<QString()> RynParamRangeFields::labelName(QLabel *label, const QString &fallback)
{
    // The guarded pointer turns null when the label is destroyed, so the returned function may
    // outlive it. The text is read at each call, which picks up a label changed later.
    const QPointer<QLabel> guarded(label);
    return [guarded, fallback]() {
        if (!guarded) {
            return fallback;
        }
        QString text = guarded->text().trimmed();
        // Both the ASCII and the full-width colon are recognised, and one of them is cut: "Kp ："
        // becomes "Kp".
        if (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) {
            text.chop(1);
            text = text.trimmed();
        }
        return text.isEmpty() ? fallback : text;
    };
}

QWidget *RynParamRangeFields::addField(QLineEdit *edit, const QString &key, std::function<QString()> labelName,
                                       const RynProtoScaledLimit &limit)
{
    if (!edit) {
        return nullptr;
    }
    // Taken before the append, so it is the new entry's position. The button keeps the index
    // rather than a pointer, because a growing vector may move its elements.
    const int index = m_fields.size();
    m_fields.append(RynParamRangeField{edit, key, std::move(labelName), limit});
    refreshHint(index);

    auto *container = new QWidget(edit->parentWidget());
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *button = new QPushButton(QStringLiteral("…"), container);
    button->setProperty("class", QStringLiteral("param-range-btn"));
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tr("设置范围"));
    DrawUiUtils::loadStyleSheet(button, QStringLiteral("/params/RynParamRange.css"));

    layout->addWidget(edit, 1);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    // The connection ends with the container, but the lambda also holds this object's address, so
    // this object must stay in place as long as the button can be clicked.
    QObject::connect(button, &QPushButton::clicked, container, [this, index]() { editRange(index); });
    return container;
}

bool RynParamRangeFields::validateAll(QWidget *parent) const
{
    QStringList lines;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].edit) {
            appendViolation(lines, fieldDisplayName(i), m_fields[i].edit->text(), effectiveLimit(i));
        }
    }
    return reportViolations(lines, parent);
}

bool RynParamRangeFields::wireValue(const QString &key, int64_t *value) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        // With a duplicate key the first field that still has an edit decides, even when its text
        // does not parse.
        if (m_fields[i].key == key && m_fields[i].edit) {
            return parseWireValue(m_fields[i].edit->text(), effectiveLimit(i), value);
        }
    }
    return false;
}

RynProtoScaledLimit RynParamRangeFields::effectiveLimit(int index) const
{
    // For an index out of range value() yields a default field instead of failing, so this line
    // may precede the bounds check below.
    RynProtoScaledLimit limit = m_fields.value(index).baseLimit;
    OskSettings *settings = OskSettings::getInstance();
    if (!settings || index < 0 || index >= m_fields.size()) {
        return limit;
    }
    const QVariant stored = settings->getValue(settingsKey(m_fields[index].key));
    if (!stored.isValid()) {
        return limit;
    }
    // Anything but a list of exactly two integers falls back to the base limit as a whole; one
    // good bound is never combined with a default one.
    const QVariantList bounds = stored.toList();
    if (bounds.size() != 2) {
        return limit;
    }
    bool minOk = false;
    bool maxOk = false;
    int64_t minimum = bounds[0].toLongLong(&minOk);
    int64_t maximum = bounds[1].toLongLong(&maxOk);
    if (!minOk || !maxOk) {
        return limit;
    }
    // The stored pair is cut to the wire type, not to the base limit, so it may be wider than the
    // form's own bounds. If the type spans -32768 to 32767, a stored [-40000, 500] becomes
    // [-32768, 500].
    const RynProtoWireRange typeRange = rynProtoWireTypeRange(limit.type);
    minimum = std::max(minimum, typeRange.minimum);
    maximum = std::min(maximum, typeRange.maximum);
    // A reversed pair such as [500, 100], or one lying wholly outside the type, fails here and
    // leaves the base limit in force.
    if (minimum <= maximum) {
        limit.minimum = minimum;
        limit.maximum = maximum;
    }
    return limit;
}

QString RynParamRangeFields::settingsKey(const QString &key) const
{
    // The group keeps equal field keys of different forms apart. It must be set before fields are
    // added, since addField already looks up the stored range for its hint.
    return QStringLiteral("ParamsRange/%1/%2").arg(m_group, key);
}

QString RynParamRangeFields::formatWireValue(int64_t wire, double scale)
{
    // Without a usable scale the raw wire integer is shown, which also avoids dividing by zero.
    if (!std::isfinite(scale) || scale <= 0.0) {
        return QString::number(wire);
    }
    // Wire 12345 gives 123.45 at scale 100 and 1234.5 at scale 10. Larger scales are rounded to
    // two decimals, so 1234 at scale 1000 shows as 1.23 and the text need not lead back to the
    // same integer.
    const int decimals = scale >= 100.0 ? 2 : (scale >= 10.0 ? 1 : 0);
    return QString::number(static_cast<double>(wire) / scale, 'f', decimals);
}

QString RynParamRangeFields::rangeText(const RynProtoScaledLimit &limit)
{
    const RynProtoWireRange range = rangeOf(limit);
    return QStringLiteral("%1 ~ %2").arg(formatWireValue(range.minimum, limit.scale),
                                         formatWireValue(range.maximum, limit.scale));
}

bool RynParamRangeFields::parseWireValue(const QString &text, const RynProtoScaledLimit &limit, int64_t *wire)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    bool ok = false;
    // This conversion follows the C locale whatever the system's language, so a decimal comma as
    // in "1,5" is refused.
    const double value = trimmed.toDouble(&ok);
    if (!ok) {
        return false;
    }
    int64_t scaled = 0;
    // The result goes to a local first, so the caller's target changes only on success.
    if (!rynProtoScaledValueFits(value, limit, &scaled)) {
        return false;
    }
    if (wire) {
        *wire = scaled;
    }
    return true;
}

QString RynParamRangeFields::fieldDisplayName(int index) const
{
    const RynParamRangeField &field = m_fields[index];
    if (!field.labelName) {
        return field.key;
    }
    const QString name = field.labelName().trimmed();
    return name.isEmpty() ? field.key : name;
}

void RynParamRangeFields::refreshHint(int index) const
{
    applyRangeHint(m_fields[index].edit, effectiveLimit(index));
}

void RynParamRangeFields::editRange(int index)
{
    if (index < 0 || index >= m_fields.size() || !m_fields[index].edit) {
        return;
    }
    QLineEdit *edit = m_fields[index].edit;
    QWidget *parent = edit->window() ? edit->window() : edit;
    const RynParamRangeDialogResult result = RynParamRangeDialog::getRange(
        parent, fieldDisplayName(index), m_fields[index].baseLimit, effectiveLimit(index));
    OskSettings *settings = OskSettings::getInstance();
    if (!settings || result.action == RynParamRangeDialogResult::Cancelled) {
        return;
    }
    const QString key = settingsKey(m_fields[index].key);
    if (result.action == RynParamRangeDialogResult::RestoreDefault) {
        // Removing the entry, rather than storing the base limits, lets the field follow its base
        // limit again, even if that limit changes later.
        settings->removeValue(key);
    } else {
        // The order matters: effectiveLimit reads the first element as the minimum and the second
        // as the maximum.
        settings->setValue(key, QVariantList{QVariant::fromValue<qlonglong>(result.minimum),
                                             QVariant::fromValue<qlonglong>(result.maximum)});
    }
    // The range holds for this run either way; the operator hears when it will not outlast it.
    if (!settings->sync())
        KovToast::showText(tr("参数范围未保存：%1").arg(settings->lastSaveError()));
    refreshHint(index);
}
