/*
 * Holds one piece of a multipart form as plain values. A caller fills it and shares it through a
 * request's part list; buildMultiPart then copies everything but the file path into a QHttpPart,
 * once per attempt. Names are stored unchecked: a quote or line break in one shows up only at
 * sending, when partsAreSendable turns the whole request down.
 */
#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// One form-data part of a multipart upload. filePath travels with the part for the caller's own
// bookkeeping; only name, fileName, contentType, headers and body go on the wire.
class KOVCORE_EXPORT KovHttpPart
{
public:
    KovHttpPart() = default;
    KovHttpPart(const QString &name, const QByteArray &body, const QString &fileName, const QString &contentType);
    KovHttpPart(const KovHttpPart &other) = default;
    KovHttpPart &operator=(const KovHttpPart &other) = default;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    QString contentType() const { return m_contentType; }
    // Left empty, the part gets no Content-Type from this field.
    void setContentType(const QString &contentType) { m_contentType = contentType; }

    QByteArray body() const { return m_body; }
    // Spares the copy; the reference is good only while the part lives.
    const QByteArray &bodyRef() const { return m_body; }
    void setBody(const QByteArray &body) { m_body = body; }

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &filePath) { m_filePath = filePath; }

    QMap<QString, QString> headers() const { return m_headers; }
    const QMap<QString, QString> &headersRef() const { return m_headers; }
    // A repeated key replaces the earlier value; keys that differ in case stay separate.
    void setHeader(const QString &key, const QString &value) { m_headers.insert(key, value); }

private:
    QString m_name;
    QString m_fileName;
    QString m_contentType;
    QByteArray m_body;
    QString m_filePath;
    QMap<QString, QString> m_headers;
};
