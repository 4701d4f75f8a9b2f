/*
 * Keeps a list of custom name fields and exchanges their names as JSON. Loading only overwrites
 * customName on fields already in m_fields, matched by eid, so the list has to be in place first.
 * Saving writes the same shape that loading reads.
 */
#include "VelmoraCore/customname/RynCustomNameFieldsConfig.h"

#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include "KovCore/util/KovInputLimits.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

using json = nlohmann::json;

RynCustomNameFieldsConfig::RynCustomNameFieldsConfig(const Fields &fields) : m_fields(fields) {}

RynCustomNameFieldsConfig::RynCustomNameFieldsConfig(Fields &&fields) : m_fields(std::move(fields)) {}

void RynCustomNameFieldsConfig::mergeField(const QString &eid, const QString &customName)
{
    // Only the first field with this eid is renamed; an unknown eid changes nothing and adds no
    // field.
    for (const auto &field : m_fields) {
        if (field && field->eid == eid) {
            field->customName = customName;
            return;
        }
    }
}

bool RynCustomNameFieldsConfig::loadFromData(const Fields &fields)
{
    for (const auto &field : fields) {
        if (field)
            mergeField(field->eid, field->customName);
    }
    // True even when no eid matched.
    return true;
}

namespace {
QString nameTextOf(const json &value)
{
    // A value that is not a string counts as empty: an eid written as the number 12 does not match
    // the field "12".
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
} // namespace

bool RynCustomNameFieldsConfig::loadFromData(const QByteArray &data)
{
    if (!KovInputLimits::jsonDepthWithin(data)) {
        spdlog::warn("<CustomFields> loadFromData failed, nested deeper than {} levels", KovInputLimits::kMaxJsonDepth);
        return false;
    }
    // Parsed without exceptions: a damaged file is the operator's, not a program error.
    const json root = json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (root.is_discarded()) {
        spdlog::warn("<CustomFields> loadFromData failed, file format error");
        return false;
    }
    if (!root.is_object()) {
        spdlog::warn("<CustomFields> loadFromData failed, file data is not object");
        return false;
    }
    const auto name = root.find("name");
    // A missing name empties m_name rather than keeping the earlier one.
    m_name = name != root.end() ? nameTextOf(*name) : QString();

    const auto fields = root.find("fields");
    if (fields == root.end() || !fields->is_array()) {
        spdlog::warn("<CustomFields> loadFromData failed, <fields> is lost or is not array");
        return false;
    }
    for (const json &entry : *fields) {
        if (!entry.is_object() || !entry.contains("eid") || !entry.contains("customName")) {
            spdlog::warn("<CustomFields> lost eid or customName of customField, ignore the field");
            // A bad entry costs only itself; the rest are still merged.
            continue;
        }
        mergeField(nameTextOf(entry.at("eid")), nameTextOf(entry.at("customName")));
    }
    return true;
}

bool RynCustomNameFieldsConfig::saveToData(QByteArray &data) const
{
    json fields = json::array();
    for (const auto &field : m_fields) {
        if (!field)
            continue;
        // "name" is written along with the others, but loading reads back only "eid" and
        // "customName".
        fields.push_back(json{{"customName", field->customName.toStdString()},
                              {"eid", field->eid.toStdString()},
                              {"name", field->name.toStdString()}});
    }
    const json root{{"fields", std::move(fields)}, {"name", m_name.toStdString()}};
    // An indent of 0 gives line breaks without leading spaces. Broken UTF-8 is replaced, where the
    // default handler would throw.
    const std::string text = root.dump(0, ' ', false, json::error_handler_t::replace);
    data = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    return true;
}
