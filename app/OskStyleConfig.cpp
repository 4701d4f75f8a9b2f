/*
 * Keeps a table of colour texts by key and turns a text into a colour only when it is asked for.
 * load derives the path from the current style type and passes it to loadFrom, which replaces the
 * table as a whole. After a style change the old colours remain until load runs again.
 */
#include "app/OskStyleConfig.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

OskStyleConfig::OskStyleConfig(QObject *parent) : QObject(parent) {}

OskStyleConfig *OskStyleConfig::instance()
{
    static OskStyleConfig config;
    return &config;
}

void OskStyleConfig::load()
{
    loadFrom(DrawUiUtils::joinStyleFilePath(DrawUiUtils::styleType(), QStringLiteral("/StyleConfig.json")));
}

bool OskStyleConfig::loadFrom(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        spdlog::warn("<Style> open style config failed: {}", file.errorString().toStdString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    // The final false turns exceptions off: malformed text yields a discarded value, which the
    // object test below rejects.
    const nlohmann::json doc =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    // A half-usable table would colour some widgets and leave others invalid: take the file
    // whole or not at all, so a broken override keeps the built-in colours.
    if (!doc.is_object()) {
        spdlog::warn("<Style> style config is not a JSON object: {}", path.toStdString());
        return false;
    }
    // Filled aside, so a bad value found halfway leaves m_colors untouched.
    std::unordered_map<std::string, std::string> colors;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_string()) {
            spdlog::warn("<Style> style config value of {} is not a string: {}", it.key(), path.toStdString());
            return false;
        }
        colors.emplace(it.key(), it.value().get<std::string>());
    }
    m_colors = std::move(colors);
    return true;
}

QColor OskStyleConfig::color(const std::string &key) const
{
    const auto it = m_colors.find(key);
    if (it == m_colors.end()) {
        return QColor();
    }
    // Texts are not checked on loading; one that QColor cannot read gives an invalid colour here,
    // just like an unknown key.
    return QColor(QString::fromStdString(it->second));
}
