#include "KovCore/http/KovHttpLogRedact.h"

#include "KovCore/util/KovInputLimits.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace {

const QString &maskText()
{
    static const QString mask = QString::fromLatin1(KovHttpLogRedact::kMask);
    return mask;
}

// An address keeps its first character and its domain, enough to tell accounts apart in a log.
QString maskEmailValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    const qsizetype at = value.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return maskText();
    return value.left(1) + maskText() + value.mid(at);
}

const QRegularExpression &emailPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re([A-Za-z0-9._%+\-]+@(?:[A-Za-z0-9\-]+\.)+[A-Za-z]{2,})re"));
    return re;
}

void redactJson(nlohmann::json &value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            nlohmann::json &member = it.value();
            if (KovHttpLogRedact::isSecretKey(key)) {
                if (!member.is_null())
                    member = KovHttpLogRedact::kMask;
            } else if (KovHttpLogRedact::isEmailKey(key) && member.is_string()) {
                member = maskEmailValue(QString::fromStdString(member.get<std::string>())).toStdString();
            } else {
                redactJson(member);
            }
        }
    } else if (value.is_array()) {
        for (auto &element : value)
            redactJson(element);
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        const QString masked = KovHttpLogRedact::maskEmails(text);
        if (masked != text)
            value = masked.toStdString();
    }
}

// Where the JSON value that starts at from ends: after a string's closing quote, an object's or
// array's closing bracket or a bare word; at the text's end when the text breaks off first.
qsizetype valueEnd(const QString &text, qsizetype from)
{
    const qsizetype n = text.size();
    if (from >= n)
        return n;
    const QChar first = text.at(from);
    if (first == QLatin1Char('"')) {
        for (qsizetype i = from + 1; i < n; ++i) {
            if (text.at(i) == QLatin1Char('\\'))
                ++i;
            else if (text.at(i) == QLatin1Char('"'))
                return i + 1;
        }
        return n;
    }
    if (first == QLatin1Char('{') || first == QLatin1Char('[')) {
        int depth = 0;
        bool inString = false;
        for (qsizetype i = from; i < n; ++i) {
            const QChar c = text.at(i);
            if (inString) {
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('"'))
                    inString = false;
            } else if (c == QLatin1Char('"')) {
                inString = true;
            } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                ++depth;
            } else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0) {
                return i + 1;
            }
        }
        return n;
    }
    qsizetype i = from;
    while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('}')
           && text.at(i) != QLatin1Char(']'))
        ++i;
    return i;
}

// Text that is not well-formed JSON: a truncated body or the head of a long one, form data, a
// query string.
QString redactText(QString text)
{
    static const QRegularExpression key(QStringLiteral(R"re("([^"\\]*)"\s*:\s*)re"));
    static const QRegularExpression pair(QStringLiteral(R"re((^|[&?;\s])([^=&?;\s"]+)=([^&;\s]*))re"));

    // A secret's value goes whole, whatever it is, and a value cut off by the end of the text goes
    // too. Other string values are stepped over, so a key-like text inside one is not taken for a key.
    QString out;
    qsizetype last = 0;
    qsizetype pos = 0;
    for (QRegularExpressionMatch m = key.match(text, pos); m.hasMatch(); m = key.match(text, pos)) {
        pos = m.capturedEnd();
        if (!KovHttpLogRedact::isSecretKey(m.captured(1))) {
            if (pos < text.size() && text.at(pos) == QLatin1Char('"'))
                pos = valueEnd(text, pos);
            continue;
        }
        const qsizetype end = valueEnd(text, pos);
        if (end == pos)
            continue;
        out += QStringView(text).mid(last, pos - last);
        out += QLatin1Char('"') + maskText() + QLatin1Char('"');
        last = pos = end;
    }
    out += QStringView(text).mid(last);
    text = out;

    out.clear();
    last = 0;
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString key = QUrl::fromPercentEncoding(m.captured(2).toUtf8());
        if (!KovHttpLogRedact::isSecretKey(key))
            continue;
        out += QStringView(text).mid(last, m.capturedStart(3) - last);
        out += maskText();
        last = m.capturedEnd(3);
    }
    out += QStringView(text).mid(last);
    return KovHttpLogRedact::maskEmails(out);
}

} // namespace

bool KovHttpLogRedact::isSecretKey(const QString &key)
{
    // Compared without case and separators: "client_secret", "X-Api-Key" and "accessKey" are named
    // in every style.
    QString k = key.toLower();
    k.remove(QLatin1Char('_'));
    k.remove(QLatin1Char('-'));
    static const char *const kParts[] = {"password", "passwd", "passphrase", "pwd",        "token",        "captcha",
                                         "secret",   "apikey", "accesskey",  "credential", "authorization"};
    for (const char *part : kParts) {
        if (k.contains(QLatin1String(part)))
            return true;
    }
    // "pass" as a word of its own ("pass", "user_pass", "mqttPass"), not the end of "compass".
    if (!key.endsWith(QLatin1String("pass"), Qt::CaseInsensitive))
        return false;
    const qsizetype at = key.size() - 4;
    return at == 0 || key.at(at) == QLatin1Char('P') || QStringLiteral("_-.").contains(key.at(at - 1));
}

bool KovHttpLogRedact::isEmailKey(const QString &key)
{
    return key.contains(QLatin1String("mail"), Qt::CaseInsensitive);
}

QString KovHttpLogRedact::maskEmailAddress(const QString &address)
{
    return maskEmailValue(address);
}

QString KovHttpLogRedact::maskEmails(const QString &text)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString out;
    qsizetype last = 0;
    for (auto it = emailPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += maskEmailValue(m.captured());
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString KovHttpLogRedact::body(const QByteArray &body)
{
    if (body.isEmpty())
        return QString();
    // The walk below takes a stack frame per level, and a reply may nest without end.
    if (!KovInputLimits::jsonDepthWithin(body))
        return QStringLiteral("[nested too deep] [%1 bytes in all]").arg(body.size());
    // Only a log line's worth is quoted, so only that much is redacted: the cut-off head is no
    // JSON document any more and goes by the text patterns.
    if (body.size() > KovInputLimits::kMaxLoggedBodyBytes) {
        const QByteArray quoted = KovInputLimits::bodyForLog(body);
        const QByteArray head = body.left(KovInputLimits::kMaxLoggedBodyBytes);
        return redactText(QString::fromUtf8(head)) + QString::fromUtf8(quoted.mid(head.size()));
    }
    nlohmann::json doc = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!doc.is_discarded() && (doc.is_object() || doc.is_array())) {
        redactJson(doc);
        return QString::fromStdString(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return redactText(QString::fromUtf8(body));
}

QString KovHttpLogRedact::url(const QString &url)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0)
        return maskEmails(url);
    const qsizetype hash = url.indexOf(QLatin1Char('#'), q);
    const QString query = url.mid(q + 1, hash < 0 ? -1 : hash - q - 1);
    QStringList items = query.split(QLatin1Char('&'));
    for (QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = QUrl::fromPercentEncoding(item.left(eq).toUtf8());
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
        if (isSecretKey(key)) {
            item = item.left(eq + 1) + maskText();
        } else {
            const QString masked = isEmailKey(key) ? maskEmailValue(value) : maskEmails(value);
            if (masked != value)
                item = item.left(eq + 1) + QString::fromLatin1(QUrl::toPercentEncoding(masked, "*@"));
        }
    }
    return maskEmails(url.left(q)) + QLatin1Char('?') + items.join(QLatin1Char('&'))
           + (hash < 0 ? QString() : url.mid(hash));
}

QString KovHttpLogRedact::headerValue(const QString &name, const QString &value)
{
    const QString n = name.toLower();
    if (isSecretKey(n) || n == QLatin1String("cookie") || n == QLatin1String("set-cookie"))
        return maskText();
    if (isEmailKey(n))
        return maskEmailValue(value);
    return value;
}
