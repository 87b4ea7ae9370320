/*
 * Converts numbers between their stored forms and decimal spellings. Formatting splits a value
 * into digits and a power of ten, tests whether the short rendering parses back to the same value,
 * falls back to the shortest exact one if not, and then lays the digits out in fixed or scientific
 * notation. Floating-point parsing runs through one template that insists on consuming the whole
 * text. Currency stays in integer arithmetic, except when the text has an exponent. The functions
 * share no state apart from a C locale that is created once.
 */
#include "platform/forms/FormNumbers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace FormNumbers {

namespace {

// With a 64-bit significand the first ten bytes of a long double in memory already are the stored
// layout, so they can be copied as they stand.
constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64;

// A value in scientific digits: `digits` without the point, `exponent` the
// power of ten of the first digit.
struct Decimal {
    // Kept apart from the digits so that a negative zero keeps its sign.
    bool negative = false;
    QByteArray digits;
    int exponent = 0;
};

// The precision counts digits after the point, so 15 gives 16 significant digits; without it the
// shortest digits that read back are produced. For example, 0.75 at precision 2 prints as
// "7.50e-01" and becomes digits "750" with exponent -1.
template<typename T>
Decimal toDecimal(T value, std::optional<int> precision)
{
    char buffer[128];
    const auto result = precision
        ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, *precision)
        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QByteArrayView text(buffer, result.ptr - buffer);
    Decimal decimal;
    qsizetype i = 0;
    if (text.startsWith('-')) {
        decimal.negative = true;
        ++i;
    }
    const qsizetype e = text.indexOf('e');
    for (; i < e; ++i) {
        if (text[i] != '.')
            decimal.digits.append(text[i]);
    }
    decimal.exponent = text.sliced(e + 1).toInt();
    return decimal;
}

// Parses at type T, because the same digits can round differently in double and long double. A
// failed parse counts as a mismatch, which sends the caller to the shortest exact digits.
template<typename T>
bool readsBack(const Decimal& decimal, T value)
{
    QByteArray text = decimal.negative ? "-" : "";
    text += decimal.digits.front();
    text += '.' + decimal.digits.mid(1) + 'e' + QByteArray::number(decimal.exponent);
    T back {};
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), back);
    return result.ec == std::errc() && back == value;
}

// One digit is kept at the least, so zero stays "0" and front() remains valid for the callers.
void trimZeros(Decimal& decimal)
{
    while (decimal.digits.size() > 1 && decimal.digits.endsWith('0'))
        decimal.digits.chop(1);
}

// "1.5E30", "1E-5": the IDE's scientific spelling, no plus and no padding.
QByteArray scientific(Decimal decimal)
{
    trimZeros(decimal);
    QByteArray out = decimal.negative ? "-" : "";
    out += decimal.digits.front();
    if (decimal.digits.size() > 1)
        out += '.' + decimal.digits.mid(1);
    out += 'E' + QByteArray::number(decimal.exponent);
    return out;
}

// Fixed notation with at least `decimals` digits after the point (0: as few as needed).
QByteArray fixed(const Decimal& decimal, int decimals)
{
    QByteArray integerPart;
    QByteArray fraction;
    const qsizetype count = decimal.digits.size();
    // Digit i stands for ten to the power exponent - i. Digits "125" with exponent 1 put "12"
    // before the point and "5" after it.
    for (qsizetype i = 0; i < count; ++i) {
        const int power = decimal.exponent - int(i);
        if (power >= 0)
            integerPart += decimal.digits[i];
        else
            fraction += decimal.digits[i];
    }
    // Zeros fill the gap between the digits and the point: "25" with exponent -3 becomes 0.0025,
    // and "5" with exponent 3 becomes 5000.
    if (decimal.exponent < 0)
        fraction.prepend(QByteArray(-decimal.exponent - 1, '0'));
    else if (decimal.exponent >= count)
        integerPart += QByteArray(decimal.exponent - count + 1, '0');
    if (integerPart.isEmpty())
        integerPart = "0";
    // Padding only lengthens the fraction; digits beyond `decimals` are not cut, so the caller
    // must choose the notation beforehand.
    if (decimals > 0) {
        if (fraction.size() < decimals)
            fraction += QByteArray(decimals - fraction.size(), '0');
    } else {
        while (fraction.endsWith('0'))
            fraction.chop(1);
    }
    QByteArray out = decimal.negative ? "-" : "";
    out += integerPart;
    if (!fraction.isEmpty())
        out += '.' + fraction;
    return out;
}

template<typename T>
std::optional<T> parse(QByteArrayView text)
{
    T value {};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Checked before the error code: an out-of-range number is still matched to its end, so the
    // fallback below sees only text that is a complete number.
    if (result.ptr != end)
        return std::nullopt;
#ifdef __GLIBC__
    if constexpr (std::is_same_v<T, long double>) {
        if (result.ec == std::errc::result_out_of_range) {
            // The standard library gives up on subnormal extended values; the
            // C library's reading, pinned to the C locale, delivers them.
            static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
            // strtold_l needs a terminating zero, which a view does not promise.
            const QByteArray copy = text.toByteArray();
            const long double subnormal = strtold_l(copy.constData(), nullptr, cLocale);
            // Only a nonzero value below the smallest normal is accepted. Overflow and underflow
            // to zero fall through to the failure below.
            if (subnormal != 0 && std::fabs(subnormal) < std::numeric_limits<long double>::min())
                return subnormal;
        }
    }
#endif
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

QByteArray special(long double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

} // namespace

long double extendedFromBytes(const char* bytes)
{
    quint64 mantissa = 0;
    for (int i = 7; i >= 0; --i)
        mantissa = (mantissa << 8) | quint8(bytes[i]);
    const quint16 signExponent = quint16(quint8(bytes[8]) | (quint8(bytes[9]) << 8));
    const bool negative = signExponent & 0x8000;
    const int exponent = signExponent & 0x7FFF;
    long double value;
    // The shift discards the explicit integer bit, so the fraction bits alone tell infinity from
    // NaN.
    if (exponent == 0x7FFF) {
        value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                     : std::numeric_limits<long double>::quiet_NaN();
    } else {
        // Built arithmetically rather than copied, so that the encodings the
        // x87 itself rejects (unnormals) arrive as the number they spell.
        value = std::ldexp(static_cast<long double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    }
    return negative ? -value : value;
}

void extendedToBytes(long double value, char* bytes)
{
    if constexpr (kLongDoubleIsX87) {
        // The type is usually padded beyond ten bytes; the padding must not be copied.
        std::memcpy(bytes, &value, 10);
        return;
    }
    quint64 mantissa = 0;
    int exponent = 0;
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int power = 0;
        // frexp yields a fraction from 0.5 up to 1, so scaling by 2^64 puts the leading bit at bit
        // 63. For 1.0 that is 0.5 and power 1, hence the power - 1 in the exponent.
        const long double fraction = std::frexp(std::fabs(value), &power);
        mantissa = static_cast<quint64>(std::ldexp(fraction, 64));
        exponent = power - 1 + 16383;
        if (exponent <= 0) {
            // A subnormal has no exponent of its own, so the mantissa is shifted down instead. The
            // guard is needed because shifting a 64-bit value by 64 or more is undefined.
            mantissa = 1 - exponent < 64 ? mantissa >> (1 - exponent) : 0;
            exponent = 0;
        }
    }
    // signbit also sees the sign of a negative zero, which a comparison with zero would miss.
    const quint16 signExponent = quint16(exponent | (std::signbit(value) ? 0x8000 : 0));
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(mantissa >> (8 * i));
    bytes[8] = char(signExponent & 0xFF);
    bytes[9] = char(signExponent >> 8);
}

QByteArray formatExtended(long double value)
{
    if (!std::isfinite(value))
        return special(value);
    Decimal decimal = toDecimal(value, 15);
    if (!readsBack(decimal, value))
        decimal = toDecimal(value, std::nullopt);
    trimZeros(decimal);
    // Where the IDE's form would drop digits (more than 16 integer digits, or
    // digits beyond the 18th decimal) the scientific form keeps them all.
    const int lastPower = decimal.exponent - int(decimal.digits.size()) + 1;
    if (decimal.exponent + 1 > 16 || lastPower < -18)
        return scientific(decimal);
    return fixed(decimal, 18);
}

QByteArray formatGeneral(long double value, int mantissaBits)
{
    if (!std::isfinite(value))
        return special(value);
    Decimal decimal;
    if (mantissaBits <= 24) {
        // Fifteen digits identify any single, so no check is needed here; 0.1 stored as a single
        // comes out as 0.100000001490116.
        decimal = toDecimal(static_cast<double>(toSingle(value)), 14);
    } else if (mantissaBits <= 53) {
        const double number = toDouble(value);
        decimal = toDecimal(number, 14);
        if (!readsBack(decimal, number))
            decimal = toDecimal(number, std::nullopt);
    } else {
        decimal = toDecimal(value, 14);
        if (!readsBack(decimal, value))
            decimal = toDecimal(value, std::nullopt);
    }
    trimZeros(decimal);
    if (decimal.digits == "0")
        return decimal.negative ? "-0" : "0";
    // 0.0001 has exponent -4 and stays fixed, while 0.00001 becomes "1E-5"; 1E15 is the first
    // power of ten written in scientific form.
    if (decimal.exponent < -4 || decimal.exponent >= 15)
        return scientific(decimal);
    return fixed(decimal, 0);
}

QByteArray formatCurrency(qint64 tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Negated as unsigned because the lowest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    QByteArray out = negative ? "-" : "";
    out += QByteArray::number(magnitude / 10000);
    // Leading zeros hold the decimal places: 5 gives "0005" and so "0.0005", while 125000 gives
    // "12.5".
    QByteArray fraction = QByteArray::number(magnitude % 10000).rightJustified(4, '0');
    while (fraction.endsWith('0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        out += '.' + fraction;
    return out;
}

float toSingle(long double value)
{
    // Converting a finite value outside the target's range is undefined, so it is caught before
    // the cast.
    if (std::fabs(value) > std::numeric_limits<float>::max() && std::isfinite(value))
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

double toDouble(long double value)
{
    if (std::fabs(value) > std::numeric_limits<double>::max() && std::isfinite(value))
        return value < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return static_cast<double>(value);
}

std::optional<long double> parseFloat(QByteArrayView text)
{
    return parse<long double>(text);
}

std::optional<double> parseDouble(QByteArrayView text)
{
    return parse<double>(text);
}

std::optional<float> parseSingle(QByteArrayView text)
{
    return parse<float>(text);
}

std::optional<qint64> parseCurrency(QByteArrayView text)
{
    if (text.contains('e') || text.contains('E')) {
        const auto value = parseFloat(text);
        if (!value)
            return std::nullopt;
        const long double scaled = std::round(*value * 10000);
        // Written as a negated "less than" so that NaN fails too. The bound lies just below the
        // qint64 maximum, which keeps the cast in range.
        if (!(std::fabs(scaled) < 9.2e18L))
            return std::nullopt;
        return static_cast<qint64>(scaled);
    }
    qsizetype i = 0;
    const bool negative = text.startsWith('-');
    if (negative)
        ++i;
    // The most negative amount has no positive twin, so the bound depends on the sign.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    // Tests the bound before multiplying, so the magnitude never wraps or passes the limit.
    const auto push = [limit](quint64& magnitude, unsigned digit) {
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        return true;
    };
    quint64 magnitude = 0;
    // Stays -1 until the point is seen, then counts the digits after it.
    int decimals = -1;
    bool roundUp = false;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        anyDigit = true;
        // The fifth decimal alone decides the rounding; later ones are only checked to be digits.
        // "1.23455" collects 12345 and ends as 12346.
        if (decimals >= 4) {
            if (decimals == 4)
                roundUp = c >= '5';
            ++decimals;
            continue;
        }
        if (!push(magnitude, unsigned(c - '0')))
            return std::nullopt;
        if (decimals >= 0)
            ++decimals;
    }
    // Refuses empty text, a lone "-" and a lone point.
    if (!anyDigit)
        return std::nullopt;
    // Scales to ten-thousandths: "12.5" has collected 125 with one decimal, and three zeros make
    // it 125000.
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) {
        if (!push(magnitude, 0))
            return std::nullopt;
    }
    if (roundUp) {
        if (magnitude == limit)
            return std::nullopt;
        ++magnitude;
    }
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

} // namespace FormNumbers
