#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Number conversions shared by the binary and the text side: the 80-bit
// extended layout, and floats spelled as the text form spells them.
namespace FormNumbers {

// The ten bytes of an x87 extended, little-endian, to and from long double.
// Exact where long double is the 80-bit type (x86); elsewhere rounded.
long double extendedFromBytes(const char* bytes);
void extendedToBytes(long double value, char* bytes);

// An Extended as the IDE writes it: 16 significant digits in fixed notation
// with 18 decimals ("0.750000000000000000"), or "1.5E30" where the integer
// part would need more than 16 digits. Where 16 digits would not read back
// as the same value, as many digits as it takes are written, so no bits of
// a stored value are lost on the way through text.
QByteArray formatExtended(long double value);

// Single, Double and Date in the short general form ("0.75", "36891.6526012731",
// "1E-5"), 15 significant digits or more where 15 would not read back exactly.
// `mantissaBits` is the precision of the stored type: 24, 53 or 64.
QByteArray formatGeneral(long double value, int mantissaBits);

// A currency amount, stored in ten-thousandths, exactly ("12.5", "-0.0001").
QByteArray formatCurrency(qint64 tenThousandths);

// Narrowing that saturates to infinity instead of leaving the range.
float toSingle(long double value);
double toDouble(long double value);

// Parses "[-]digits[.digits][E[+|-]digits]" (and "-INF") without any
// locale, rounded once, straight to the type that will be stored.
// Magnitudes below the smallest normal number are kept; overflow fails.
std::optional<long double> parseFloat(QByteArrayView text);
std::optional<double> parseDouble(QByteArrayView text);
std::optional<float> parseSingle(QByteArrayView text);
// Parses a decimal amount to ten-thousandths, rounding half away from zero;
// nullopt when it does not fit.
std::optional<qint64> parseCurrency(QByteArrayView text);

} // namespace FormNumbers
