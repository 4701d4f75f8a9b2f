// Arbitrary bytes as a body, URL or header that the HTTP client logs: redaction must never crash,
// never recurse a level per nesting level, and never quote more than a few KiB of a body however
// long it is. The bytes are also repeated past the quoting limit, so the cut-off head is redacted
// as well as the whole body.

#include "KovCore/http/KovHttpLogRedact.h"
#include "KovCore/util/KovInputLimits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// A masked value is never more than a few characters longer than what it replaces, and every
// secret needs a key of three characters or more in front of it.
constexpr qsizetype kMaxLoggedChars = 3 * KovInputLimits::kMaxLoggedBodyBytes + 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString body = KovHttpLogRedact::body(bytes);
    check(bytes.isEmpty() == body.isEmpty());
    if (!KovInputLimits::jsonDepthWithin(bytes))
        check(body.startsWith(QLatin1String("[nested too deep]")));
    if (bytes.size() > KovInputLimits::kMaxLoggedBodyBytes)
        check(body.size() <= kMaxLoggedChars);

    if (!bytes.isEmpty()) {
        const QByteArray longBody = bytes.repeated(KovInputLimits::kMaxLoggedBodyBytes / bytes.size() + 2);
        const QString head = KovHttpLogRedact::body(longBody);
        check(head.size() <= kMaxLoggedChars);
        check(head.endsWith(QStringLiteral("[%1 bytes in all]").arg(longBody.size())));
    }

    const QString text = QString::fromUtf8(bytes);
    KovHttpLogRedact::url(text);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    KovHttpLogRedact::headerValue(text.left(colon), text.mid(colon + 1));
    KovHttpLogRedact::maskEmailAddress(text);
    return 0;
}
