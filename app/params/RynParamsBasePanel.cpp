/*
 * Sets up the scroll area shared by the parameter forms and supplies helpers for them: JSON
 * readers that answer a missing or mistyped member with a default instead of an exception, and a
 * builder for section headings.
 */
#include "app/params/RynParamsBasePanel.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include <cstdint>

RynParamsBasePanel::RynParamsBasePanel(QWidget *parent) : QScrollArea(parent)
{
    setProperty("form", true);
    // Lets the page a form installs grow and shrink with the scroll area instead of keeping its
    // own size.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

int jsonInt(const nlohmann::json &object, const std::string &key, const int &defaultValue)
{
    if (!object.is_object()) {
        return defaultValue;
    }
    const auto member = object.find(key);
    if (member == object.end()) {
        return defaultValue;
    }
    // Unsigned values are tested first because is_number_integer() is true for them as well.
    // Keeping the low 32 bits turns 4294967295 into -1 and 4294967297 into 1.
    if (member->is_number_unsigned()) {
        return static_cast<int>(static_cast<uint32_t>(member->get<uint64_t>()));
    }
    if (member->is_number_integer()) {
        // The detour through unsigned types keeps the bit pattern, so -1 stays -1.
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(member->get<int64_t>())));
    }
    return defaultValue;
}

QString jsonString(const nlohmann::json &object, const std::string &key, const QString &defaultValue)
{
    if (!object.is_object()) {
        return defaultValue;
    }
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        return defaultValue;
    }
    // get_ref throws on a kind mismatch, so the is_string() test above has to come first.
    return QString::fromStdString(member->get_ref<const std::string &>());
}

void addSectionTitle(QBoxLayout *layout, const QString &title, QWidget *parent)
{
    auto makeLine = [parent]() {
        auto *line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        line->setProperty("class", QStringLiteral("basic-params-section-line"));
        return line;
    };
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    auto *label = new QLabel(title, parent);
    label->setProperty("class", QStringLiteral("basic-params-section-title"));
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(makeLine(), 1);
    row->addWidget(label, 0);
    row->addWidget(makeLine(), 1);
    layout->addLayout(row);
}
