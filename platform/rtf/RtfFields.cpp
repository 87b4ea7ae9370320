#include "platform/rtf/RtfFields.h"

#include <algorithm>

namespace rtf {

namespace {

// Real fields nest a few deep and their instructions are a line long.
constexpr size_t MaxFields = 64;
constexpr qsizetype MaxInstruction = 1024;

// The instruction's words: a quoted one is one word without its quotes.
std::vector<QStringView> wordsOf(QStringView text)
{
    std::vector<QStringView> words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i >= text.size())
            break;
        if (text[i] == QLatin1Char('"')) {
            const qsizetype start = ++i;
            while (i < text.size() && text[i] != QLatin1Char('"'))
                ++i;
            words.push_back(text.mid(start, i - start));
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace() && text[i] != QLatin1Char('"'))
            ++i;
        words.push_back(text.mid(start, i - start));
    }
    return words;
}

} // namespace

void FieldStack::begin(int depth)
{
    if (m_fields.size() < MaxFields && (m_fields.empty() || depth > m_fields.back().depth))
        m_fields.push_back(Field {depth, QString(), -1});
}

bool FieldStack::beginResult(int depth, qint64 contentMark)
{
    if (!beginInstruction(depth))
        return false;
    m_fields.back().resultMark = contentMark;
    return true;
}

void FieldStack::instruction(QChar c)
{
    if (!m_fields.empty() && m_fields.back().instruction.size() < MaxInstruction)
        m_fields.back().instruction.append(c);
}

std::optional<FieldStack::Field> FieldStack::closed(int depth)
{
    if (m_fields.empty() || depth >= m_fields.back().depth)
        return std::nullopt;
    Field field = std::move(m_fields.back());
    m_fields.pop_back();
    return field;
}

std::optional<SymbolField> symbolField(QStringView instruction)
{
    const std::vector<QStringView> words = wordsOf(instruction);
    if (words.size() < 2 || words[0].compare(QLatin1StringView("SYMBOL"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    SymbolField field;
    bool ok = false;
    const QStringView code = words[1];
    if (code.startsWith(QLatin1StringView("0x"), Qt::CaseInsensitive))
        field.code = code.mid(2).toInt(&ok, 16);
    else
        field.code = code.toInt(&ok, 10);
    if (!ok || field.code <= 0 || field.code > 0xFFFF)
        return std::nullopt;
    for (size_t i = 2; i < words.size(); ++i) {
        const QStringView w = words[i];
        if (w.size() != 2 || w[0] != QLatin1Char('\\'))
            continue;
        const char16_t option = w[1].toLower().unicode();
        if (option == 'f' && i + 1 < words.size()) {
            field.font = words[++i].trimmed().toString();
        } else if (option == 's' && i + 1 < words.size()) {
            const double points = words[++i].toDouble(&ok);
            if (ok && points > 0)
                field.halfPoints = int(std::min(points * 2, 3276.0));
        } else if (option == 'u') {
            field.unicode = true;
        }
    }
    return field;
}

} // namespace rtf
