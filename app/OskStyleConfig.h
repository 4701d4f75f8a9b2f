#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <string>
#include <unordered_map>

// Row colours shared by every list and table delegate of the station: each delegate paints the
// row background itself and a one-pixel separator along the row's bottom edge.
inline const QColor kItemBackgroundColor{0x10, 0x20, 0x40};
inline const QColor kItemSelectedBackgroundColor{0x1B, 0x2E, 0x63};
inline const QColor kItemSeparatorColor{0x20, 0x3A, 0x6A};
inline const QColor kRouteItemSeparatorColor{0x2D, 0x50, 0x90};

// Named colours of the current style, read from "StyleConfig.json" of the style folder.
// GUI thread only; the table is not locked.
class OskStyleConfig : public QObject
{
    Q_OBJECT
public:
    static OskStyleConfig *instance();

    // Reads "/StyleConfig.json" of the current style folder. A file that cannot be opened or that
    // is not a JSON object of strings leaves the table as it was (with a warning).
    void load();
    // Same, from a given file.
    bool loadFrom(const QString &path);

    // The colour stored for the key; an invalid colour for a key the table does not hold.
    QColor color(const std::string &key) const;

private:
    explicit OskStyleConfig(QObject *parent = nullptr);

    std::unordered_map<std::string, std::string> m_colors;
};
