/*
 * Fills the fields a form part needs; file path and extra headers start empty.
 */
#include "KovCore/http/KovHttpPart.h"

KovHttpPart::KovHttpPart(const QString &name, const QByteArray &body, const QString &fileName,
                         const QString &contentType)
    : m_name(name)
    , m_fileName(fileName)
    , m_contentType(contentType)
    , m_body(body)
{}
