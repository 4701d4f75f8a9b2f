#pragma once

// Readers of route and waypoint JSON members that never throw: a member counts only when the
// value is an object, the key is there and the member has an accepted kind.

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <string>

namespace RynRouteJson {

inline const nlohmann::json *member(const nlohmann::json &value, const char *key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Signed or unsigned integers only; a floating value does not count.
inline bool readInteger(const nlohmann::json &value, const char *key, int64_t &out)
{
    const nlohmann::json *m = member(value, key);
    if (!m || !m->is_number_integer())
        return false;
    out = m->is_number_unsigned() ? static_cast<int64_t>(m->get<uint64_t>()) : m->get<int64_t>();
    return true;
}

// Floating or integer members, integers through a signed 64-bit value.
inline bool readDouble(const nlohmann::json &value, const char *key, double &out)
{
    const nlohmann::json *m = member(value, key);
    if (!m || !m->is_number())
        return false;
    if (m->is_number_float())
        out = m->get<double>();
    else
        out =
            static_cast<double>(m->is_number_unsigned() ? static_cast<int64_t>(m->get<uint64_t>()) : m->get<int64_t>());
    return true;
}

// Floating members narrowed to float; integers read as int, then to float.
inline bool readFloat(const nlohmann::json &value, const char *key, float &out)
{
    const nlohmann::json *m = member(value, key);
    if (!m || !m->is_number())
        return false;
    if (m->is_number_float()) {
        out = static_cast<float>(m->get<double>());
    } else {
        int64_t wide = 0;
        readInteger(value, key, wide);
        out = static_cast<float>(static_cast<int>(static_cast<uint32_t>(wide)));
    }
    return true;
}

inline bool readString(const nlohmann::json &value, const char *key, QString &out)
{
    const nlohmann::json *m = member(value, key);
    if (!m || !m->is_string())
        return false;
    out = QString::fromStdString(m->get_ref<const std::string &>());
    return true;
}

// The text of a JSON value as the route files hold it: UTF-8 unescaped, invalid UTF-8 replaced.
inline std::string dump(const nlohmann::json &value, int indent)
{
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace RynRouteJson
