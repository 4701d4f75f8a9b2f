#include "KovCore/util/KovLogText.h"

#include <QChar>

#include <cstdio>

namespace {

void appendHex(std::string &out, const char *format, unsigned value)
{
    // The longest escape, \U with eight digits, takes 10 characters and a final null, so it fits.
    char buffer[16];
    const int length = std::snprintf(buffer, sizeof(buffer), format, value);
    out.append(buffer, size_t(length));
}

void appendUtf8(std::string &out, char32_t cp)
{
    // Expects a valid code point. U+4E2D takes the three-byte branch and gives E4 B8 AD.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// One code point, printable as it is or as its escape.
void appendCodePoint(std::string &out, char32_t cp)
{
    switch (cp) {
    // Doubled so that a backslash and an n in the text stay distinct from an escaped line break.
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (cp < 0x80) {
        // 0x1B becomes \x1b. DEL, 0x7F, is a control character too, though it lies above the
        // printable ones.
        if (cp < 0x20 || cp == 0x7F)
            appendHex(out, "\\x%02x", unsigned(cp));
        else
            out += char(cp);
        return;
    }
    // Qt counts the line and paragraph separators as printable; a log reader may break lines there.
    const QChar::Category category = QChar::category(cp);
    if (QChar::isPrint(cp) && category != QChar::Separator_Line && category != QChar::Separator_Paragraph) {
        appendUtf8(out, cp);
        return;
    }
    appendHex(out, cp < 0x10000 ? "\\u%04x" : "\\U%08x", unsigned(cp));
}

// The length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when the
// first byte starts none (overlong forms and surrogates included).
int decodeUtf8(std::string_view bytes, char32_t &cp)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked, so bytes must not be empty; the loop in escaped sees to
    // that.
    const unsigned char lead = byte(0);
    int length = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms, and leads above
    // 0xF4 would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < size_t(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        // A following byte must have the form 10xxxxxx and adds six bits: E4 B8 AD takes cp from
        // 0x4 to 0x138 to 0x4E2D.
        if ((byte(size_t(i)) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(size_t(i)) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below 0x800, ED A0 80 gives
    // the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

namespace KovLogText {

std::string escaped(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const unsigned char lead = static_cast<unsigned char>(bytes.front());
        if (lead < 0x80) {
            appendCodePoint(out, lead);
            bytes.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const int length = decodeUtf8(bytes, cp);
        if (length == 0) {
            // Only one byte is consumed, so the scan resumes at the next: E4 41 gives \xe4
            // followed by a plain A.
            appendHex(out, "\\x%02x", lead);
            bytes.remove_prefix(1);
            continue;
        }
        appendCodePoint(out, cp);
        bytes.remove_prefix(size_t(length));
    }
    return out;
}

std::string escaped(const QByteArray &bytes)
{
    return escaped(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::string escaped(const QString &text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // U+1F600 is stored as D83D DE00. The pair is joined here, and the extra step of i keeps
        // the second unit from being read again.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            appendCodePoint(out, QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
            continue;
        }
        // A lone surrogate is not printable and gets its escape.
        appendCodePoint(out, c.unicode());
    }
    return out;
}

} // namespace KovLogText
