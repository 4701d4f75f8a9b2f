/*
 * Converts the version between text and a fixed byte array, by length rather than terminator.
 */
#include "VelmoraCore/params/RynBasicParamsDataItem.h"

#include <algorithm>

RynBasicParamsDataItem::RynBasicParamsDataItem(QObject *parent) : QObject(parent) {}

QString RynBasicParamsDataItem::version() const
{
    return QString::fromLatin1(m_data.version, sizeof(m_data.version));
}

void RynBasicParamsDataItem::setVersion(const QString &version)
{
    const QByteArray bytes = version.toLatin1();
    // "1.2" overwrites three bytes and keeps the rest; longer text is cut.
    const qsizetype count = std::min<qsizetype>(bytes.size(), sizeof(m_data.version));
    std::copy_n(bytes.constData(), count, m_data.version);
}
