/*
 * Stores a telemetry figure as a number and turns it into text only when somebody reads it. The
 * setters record the number, mark the cached texts as stale and judge the range; the const readers
 * then rebuild what is stale and clear the mark. Views read through value() and displayValue(),
 * which hide a figure outside its range, while the recorder's path skips that check and writes
 * digits straight into its byte buffer. Both paths share one exact conversion and leave to Qt what
 * it cannot handle.
 */
#include "VelmoraCore/telemetry/RynTeleDataElement.h"

#include <QStringEncoder>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// With at most 9 decimals the scale factor stays below 2^30, which keeps the 128-bit arithmetic in
// writeFixed() from overflowing.
constexpr int kMaxFixedDecimals = 9;
constexpr std::uint64_t kPowersOfTen[kMaxFixedDecimals + 1] = {1,      10,      100,      1000,      10000,
                                                               100000, 1000000, 10000000, 100000000, 1000000000};

// Encodes straight into the end of bytes, with no text in between.
void appendUtf8(QByteArray &bytes, QStringView text)
{
    // Kept per thread to avoid building an encoder for each text. Stateless means that nothing
    // carries over from one text to the next.
    thread_local QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype start = bytes.size();
    // requiredSpace() is an upper bound, so the array grows to that first and is cut back to the
    // bytes really written below.
    bytes.resize(start + encoder.requiredSpace(text.size()));
    const char *end = encoder.appendToBuffer(bytes.data() + start, text);
    bytes.resize(end - bytes.constData());
}

} // namespace

RynTeleDataElement::RynTeleDataElement() = default;

RynTeleDataElement::RynTeleDataElement(TeleElementId id, const QString &name, const QString &value, const QString &unit,
                                       short dataCommand)
    : m_hasDisplayText(!value.isEmpty())
    , m_id(id)
    , m_value(value)
    , m_displayValue(value)
    , m_name(name)
    , m_unit(unit)
    , m_dataCommand(dataCommand)
{}

// Out of line so every library shares one definition of the element's life cycle.
RynTeleDataElement::RynTeleDataElement(const RynTeleDataElement &other) = default;
RynTeleDataElement &RynTeleDataElement::operator=(const RynTeleDataElement &other) = default;
RynTeleDataElement::~RynTeleDataElement() = default;

QString RynTeleDataElement::value() const
{
    // Tested before the cache, so the number and its stale mark stay untouched for the recorder.
    if (m_outOfRange)
        return unknownText();
    if (m_valueStale) {
        m_value = numberText();
        m_valueStale = false;
    }
    return m_value;
}

QString RynTeleDataElement::displayValue() const
{
    if (m_outOfRange)
        return unknownText();
    refreshDisplayText();
    return m_hasDisplayText ? m_displayValue : value();
}

void RynTeleDataElement::appendRecordedValueUtf8(QByteArray &bytes) const
{
    // Must come first: m_hasDisplayText is not settled until a stale code has been turned into
    // text.
    refreshDisplayText();
    if (m_hasDisplayText)
        appendUtf8(bytes, m_displayValue);
    else if (m_valueStale)
        appendNumberUtf8(bytes);
    else
        appendUtf8(bytes, m_value);
}

void RynTeleDataElement::refreshDisplayText() const
{
    if (!m_displayStale)
        return;
    // The stale mark is set only together with a non-null function, so the pointer needs no test
    // here. An empty result makes the readers fall back to the number.
    m_displayValue = m_codeText(m_integer);
    m_hasDisplayText = !m_displayValue.isEmpty();
    m_displayStale = false;
}

void RynTeleDataElement::setValue(const QString &value)
{
    m_value = value;
    m_valueStale = false;
    // Forgetting the form also makes the next number count as new. Otherwise an equal number would
    // return early and leave this text standing.
    m_form = NumberForm::None;
    m_outOfRange = false; // a text has no range
}

void RynTeleDataElement::setRangeKind(VehicleFigureLimits::Kind kind)
{
    // A number already held is judged again at once, since writing the same number later returns
    // before the range test.
    m_rangeKind = kind;
    if (m_form == NumberForm::Fixed)
        m_outOfRange = !VehicleFigureLimits::within(kind, m_number);
    else if (m_form == NumberForm::Integer)
        m_outOfRange = !VehicleFigureLimits::within(kind, double(m_integer));
}

void RynTeleDataElement::setDisplayValue(const QString &displayValue)
{
    m_displayValue = displayValue;
    m_hasDisplayText = !displayValue.isEmpty();
    m_displayStale = false;
    // Drops the code function, so a later setCodeNumber() with the same code is not taken as
    // unchanged and replaces this fixed text.
    m_codeText = nullptr;
}

void RynTeleDataElement::setFixedNumber(double value, int decimals)
{
    // An unchanged number keeps its text (NaN never equals itself and is simply rewritten).
    if (m_form == NumberForm::Fixed && m_decimals == decimals && m_number == value)
        return;
    m_form = NumberForm::Fixed;
    m_number = value;
    m_decimals = qint8(decimals);
    m_valueStale = true;
    m_outOfRange = !VehicleFigureLimits::within(m_rangeKind, value);
}

void RynTeleDataElement::setIntegerNumber(qlonglong value)
{
    if (m_form == NumberForm::Integer && m_integer == value)
        return;
    m_form = NumberForm::Integer;
    m_integer = value;
    m_valueStale = true;
    m_outOfRange = !VehicleFigureLimits::within(m_rangeKind, double(value));
}

void RynTeleDataElement::setCodeNumber(qlonglong code, CodeTextFunction codeText)
{
    if (m_form == NumberForm::Integer && m_integer == code && m_codeText == codeText)
        return;
    setIntegerNumber(code);
    m_codeText = codeText;
    // Set even when setIntegerNumber() returned early, because the same code with another function
    // still needs a new text.
    m_displayStale = codeText != nullptr;
    if (!codeText) {
        m_displayValue.clear();
        m_hasDisplayText = false;
    }
}

void RynTeleDataElement::appendNumberUtf8(QByteArray &bytes) const
{
    char buffer[kFixedTextCapacity];
    // Stays -1 when the number cannot be written here; numberText() then supplies the text through
    // Qt.
    int length = -1;
    if (m_form == NumberForm::Integer)
        length = int(std::to_chars(buffer, buffer + sizeof buffer, m_integer).ptr - buffer);
    else if (m_form == NumberForm::Fixed)
        length = writeFixed(m_number, m_decimals, buffer);
    if (length >= 0)
        bytes.append(buffer, length);
    else
        appendUtf8(bytes, numberText());
}

QString RynTeleDataElement::numberText() const
{
    switch (m_form) {
    case NumberForm::Integer: return QString::number(m_integer);
    case NumberForm::Fixed: {
        char buffer[kFixedTextCapacity];
        const int length = writeFixed(m_number, m_decimals, buffer);
        return length >= 0 ? QString::fromLatin1(buffer, length) : QString::number(m_number, 'f', m_decimals);
    }
    case NumberForm::None: break;
    }
    return m_value;
}

int RynTeleDataElement::writeFixed(double value, int decimals, char *buffer)
{
    if (decimals < 0 || decimals > kMaxFixedDecimals)
        return -1;
    if (std::isnan(value)) {
        std::memcpy(buffer, "nan", 3);
        return 3;
    }
    if (std::isinf(value)) {
        std::memcpy(buffer, value < 0 ? "-inf" : "inf", value < 0 ? 4 : 3);
        return value < 0 ? 4 : 3;
    }

    // |value| = mantissa * 2^exponent exactly; scaled by 10^decimals it fits 128 bits, so the
    // rounding is exact and halves round away from zero, as Qt's own conversion does.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased != 0)
        mantissa |= std::uint64_t(1) << 52;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. Subnormal numbers have a biased
    // field of 0 but the scale of 1, and no hidden bit.
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    using u128 = unsigned __int128;
    // The mantissa is below 2^53 and the factor below 2^30, so the product is below 2^83 and a
    // left shift of up to 10 still fits.
    const u128 scaled = u128(mantissa) * kPowersOfTen[decimals];
    u128 rounded = 0;
    if (exponent >= 0) {
        if (exponent > 10)
            return -1; // beyond 2^63: rare enough for Qt's own conversion
        rounded = scaled << exponent;
    } else if (-exponent < 100) {
        const int shift = -exponent;
        // The bits shifted out decide the rounding. For 2.5 with 0 decimals the mantissa is 5 *
        // 2^50 and the shift 51: the quotient is 2, the remainder 2^50 equals one half, and the
        // result is 3.
        const u128 remainder = scaled & ((u128(1) << shift) - 1);
        rounded = (scaled >> shift) + (remainder >= (u128(1) << (shift - 1)) ? 1 : 0);
    } // else below 2^-46 and so rounds to zero at any of the decimals

    // Digits from the lowest up, then reversed into place.
    char digits[48];
    int count = 0;
    // 128-bit division is a library call; telemetry values fit 64 bits but for the top digits.
    while (rounded > u128(UINT64_MAX)) {
        digits[count++] = char('0' + int(rounded % 10));
        rounded /= 10;
    }
    std::uint64_t low = std::uint64_t(rounded);
    do {
        digits[count++] = char('0' + int(low % 10));
        low /= 10;
    } while (low != 0);
    // Guarantees a digit before the point: 0.05 with 2 decimals leaves the single digit 5, padded
    // to three and written as "0.05".
    while (count < decimals + 1)
        digits[count++] = '0';

    int length = 0;
    // Qt writes the sign of a negative value even when it rounds to zero, never that of -0.
    if (value < 0)
        buffer[length++] = '-';
    // At most 28 digits with a sign and a point are written, well within the buffer. No
    // terminating zero follows, so callers must use the returned length.
    for (int i = count - 1; i >= 0; --i) {
        buffer[length++] = digits[i];
        if (i == decimals && decimals > 0)
            buffer[length++] = '.';
    }
    return length;
}
