#pragma once

#include <QScrollArea>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

class QBoxLayout;

// The common base of the parameter forms. The parameter manager drives every form only through
// these six operations, in this order; forms add their own vehicle binding and response slots.
class RynParamsBasePanel : public QScrollArea
{
    Q_OBJECT
public:
    explicit RynParamsBasePanel(QWidget *parent = nullptr);

    // Fixed, never translated: the form's member in parameter files and its range settings group.
    virtual QString name() const { return QString(); }
    virtual void read() {}
    virtual void write() {}
    virtual nlohmann::json toJson() const { return nlohmann::json(); }
    virtual void fromJson(const nlohmann::json &value) { (void)value; }
    virtual void refreshFromDataItem() {}
};

// A member that is a JSON integer, cut to its low 32 bits; the default for anything else
// (a missing member, a float, a string, not an object).
int jsonInt(const nlohmann::json &object, const std::string &key, const int &defaultValue);
// A member that is a JSON string; the default for anything else.
QString jsonString(const nlohmann::json &object, const std::string &key, const QString &defaultValue);

// A centred section title between two lines, appended to the layout.
void addSectionTitle(QBoxLayout *layout, const QString &title, QWidget *parent);
