#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QByteArray>
#include <QString>

// Makes HTTP bodies, URLs and headers safe to log: passwords, tokens, captchas, secrets, API and
// access keys, credentials and authorization values are replaced by "***" and e-mail addresses
// keep only their first character and domain ("j***@example.com"). Everything else is left as it
// is so the log still tells what was sent.
class KOVCORE_EXPORT KovHttpLogRedact
{
public:
    static constexpr const char *kMask = "***";

    // A JSON body is redacted field by field (nested objects and arrays included); any other text
    // (form data, broken JSON) by key=value and "key":"value" patterns. E-mail addresses are masked
    // wherever they appear. A long body gives only its redacted head and its full length; one that
    // nests deeper than the input limit gives "[nested too deep]" and its length.
    static QString body(const QByteArray &body);
    // The URL with the values of secret query parameters masked.
    static QString url(const QString &url);
    // The header value as it may be logged ("***" for token, password and credential headers).
    static QString headerValue(const QString &name, const QString &value);

    static bool isSecretKey(const QString &key);
    static bool isEmailKey(const QString &key);
    static QString maskEmails(const QString &text);
    // One address as typed, masked whether or not it looks like an address ("***" without an "@").
    static QString maskEmailAddress(const QString &address);
};
