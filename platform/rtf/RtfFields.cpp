/*
 * Reads the instruction text of two kinds of RTF field, HYPERLINK and SYMBOL. Both functions split
 * the text with the same word reader, check that the first word is the bare field name in any
 * case, and then take arguments and switches in the order they come.
 */
#include "platform/rtf/RtfFields.h"

#include <algorithm>

namespace rtf {

namespace {

// The words of a field instruction: a quoted argument is one word, in
// which a backslash makes the next character stand for itself; a switch
// (\l) is a word of its own.
class InstructionWords {
public:
    // Keeps only a view, so the text must outlive this object.
    explicit InstructionWords(QStringView text)
        : m_text(text)
    {
    }

    // False at the end; quoted tells a quoted argument from a bare word.
    bool next(QString& word, bool& quoted)
    {
        while (m_at < m_text.size() && m_text[m_at].isSpace())
            ++m_at;
        if (m_at >= m_text.size())
            return false;
        word.clear();
        quoted = m_text[m_at] == u'"';
        if (quoted) {
            ++m_at;
            while (m_at < m_text.size() && m_text[m_at] != u'"') {
                if (m_text[m_at] == u'\\' && m_at + 1 < m_text.size())
                    ++m_at;
                word.append(m_text[m_at++]);
            }
            // With no closing quote this leaves m_at one past the end, which is why the end test
            // above is >= and not ==.
            ++m_at; // the closing quote
            return true;
        }
        // A quote also ends a bare word, so \l"top" gives \l and then top. Backslashes are kept
        // here, which lets the callers recognise switches.
        while (m_at < m_text.size() && !m_text[m_at].isSpace() && m_text[m_at] != u'"')
            word.append(m_text[m_at++]);
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

QString hyperlinkTarget(QStringView instruction)
{
    InstructionWords words(instruction);
    QString word;
    bool quoted = false;
    if (!words.next(word, quoted) || quoted
        || word.compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
        return {};
    QString address;
    QString bookmark;
    bool haveAddress = false;
    while (words.next(word, quoted)) {
        if (!quoted && word.startsWith(u'\\')) {
            const QString option = word.mid(1).toLower();
            // Switches with an argument: the bookmark, a frame, a tip.
            if (option == QLatin1String("l") || option == QLatin1String("t")
                || option == QLatin1String("o")) {
                // The argument is consumed for all three switches, or a frame name or tip standing
                // first would be taken for the address.
                QString argument;
                if (words.next(argument, quoted) && option == QLatin1String("l"))
                    bookmark = argument;
            }
            continue;
        }
        if (!haveAddress) {
            address = word;
            haveAddress = true;
        }
    }
    // "a.htm" \l "top" gives a.htm#top; without an address it is #top.
    if (!bookmark.isEmpty())
        return address + u'#' + bookmark;
    if (address.isEmpty())
        return {};
    return address;
}

std::optional<SymbolField> symbolField(QStringView instruction)
{
    InstructionWords words(instruction);
    QString word;
    bool quoted = false;
    if (!words.next(word, quoted) || quoted
        || word.compare(QLatin1String("SYMBOL"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!words.next(word, quoted))
        return std::nullopt;
    SymbolField field;
    bool ok = false;
    if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        field.code = word.mid(2).toInt(&ok, 16);
    else
        field.code = word.toInt(&ok, 10);
    // The upper bound keeps the code within one UTF-16 unit; 0x41 and 65 both give 65.
    if (!ok || field.code <= 0 || field.code > 0xFFFF)
        return std::nullopt;
    while (words.next(word, quoted)) {
        if (quoted || word.size() != 2 || word[0] != u'\\')
            continue;
        const char16_t option = word[1].toLower().unicode();
        QString argument;
        if (option == 'f' && words.next(argument, quoted)) {
            field.font = argument.trimmed();
        } else if (option == 's' && words.next(argument, quoted)) {
            const double points = argument.toDouble(&ok);
            // Capped before the conversion, as a double too large for int has no defined result.
            // 10.5 points give 21; the most is 3276, or 1638 points.
            if (ok && points > 0)
                field.halfPoints = int(std::min(points * 2, 3276.0));
        } else if (option == 'u') {
            field.unicode = true;
        }
    }
    return field;
}

} // namespace rtf
