/*
 * Carries file names between raw bytes and QString, turning a byte that is not part of valid UTF-8
 * into a lone low surrogate. pathFromBytes makes these escapes, pathToBytes turns them back into
 * bytes, and displayPath replaces them with something readable. The last two rely on the same
 * test: an escape is a unit from U+DC80 to U+DCFF that does not follow a high surrogate.
 */
#include "platform/text/FilePath.h"

#include "platform/text/CodePage.h"

namespace {

constexpr char16_t escapeBase = 0xDC00;

// The range starts at 0x80 because a byte below that is valid UTF-8 by itself and is not escaped.
bool isEscape(char16_t c)
{
    return c >= escapeBase + 0x80 && c <= escapeBase + 0xFF;
}

// Length of the valid UTF-8 sequence at data[i], 0 when there is none.
// Overlong forms, surrogates and values past U+10FFFF are not valid.
int validSequence(const unsigned char* data, qsizetype size, qsizetype i, char32_t& value)
{
    const unsigned char lead = data[i];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads length - 1 bytes past the lead.
    if (size - i < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char trail = data[i + k];
        if ((trail & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (trail & 0x3F);
    }
    // E0 80 AF has the right shape but gives 0x2F, below the minimum of 0x800, and is refused.
    // value is meaningful only when the result is not 0.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString pathFromBytes(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t value = 0;
        const int length = validSequence(data, size, i, value);
        if (length == 0) {
            // Only one byte is escaped before the scan resumes. A cut-off E2 82 thus becomes
            // U+DCE2 and U+DC82, and a valid character after a bad byte is still found.
            out.append(QChar(char16_t(escapeBase + data[i])));
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(value)));
            out.append(QChar(QChar::lowSurrogate(value)));
        } else {
            out.append(QChar(char16_t(value)));
        }
        i += length;
    }
    return out;
}

// Ordinary text is converted in runs, so a surrogate pair reaches toUtf8 whole, while escapes are
// written as bytes between the runs. For "a", U+DCE9, "b" the result is 61 E9 62.
QByteArray pathToBytes(QStringView path)
{
    QByteArray out;
    out.reserve(path.size());
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            out.append(path.mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        // A low surrogate right after a high one is half of a real character.
        const bool paired = i > 0 && QChar::isHighSurrogate(path[i - 1].unicode());
        if (isEscape(c) && !paired) {
            flushRun(i);
            out.append(char(c - escapeBase));
            runStart = i + 1;
        }
    }
    // Writes the text after the last escape, or the whole path when there was none.
    flushRun(path.size());
    return out;
}

QString displayPath(QStringView path, int codePage)
{
    const CodePage* table = CodePage::get(codePage);
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        const bool paired = i > 0 && QChar::isHighSurrogate(path[i - 1].unicode());
        if (isEscape(c) && !paired) {
            const auto byte = static_cast<unsigned char>(c - escapeBase);
            // In a double-byte page a single byte may be half of a character, so it is shown as
            // U+FFFD, as it is when there is no table.
            const char16_t shown = table && !table->isDoubleByte() ? table->single(byte) : char16_t(0xFFFD);
            // A byte the code page leaves undefined (kept there as a control
            // or private-use stand-in) shows as the usual mark.
            const bool undefined
                = shown < 0x20 || (shown >= 0x7F && shown <= 0x9F) || (shown >= 0xD800 && shown <= 0xF8FF);
            out.append(QChar(undefined ? char16_t(0xFFFD) : shown));
        } else {
            out.append(path[i]);
        }
    }
    return out;
}
