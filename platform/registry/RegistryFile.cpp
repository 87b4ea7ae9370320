#include "platform/registry/RegistryFile.h"

#include "platform/Exception.h"
#include "platform/registry/RegularFile.h"
#include "platform/text/CodePage.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One UTF-8 encoded character at p; a malformed sequence reads as U+FFFD and
// consumes one byte, so that decoding always moves on.
char32_t readUtf8(const char*& p, const char* end)
{
    const auto lead = static_cast<unsigned char>(*p);
    int length = 0;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    }
    if (length == 0 || end - p < length) {
        ++p;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80) {
            ++p;
            return 0xFFFD;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++p;
        return 0xFFFD;
    }
    p += length;
    return codePoint;
}

// Decodes one character of an escaped name or string at p, which is not at
// end, into one or two UTF-16 units; returns how many. Escapes: the C ones,
// \xHHHH (at most four hex digits, one UTF-16 code unit), \ooo (octal), and
// a backslash before any other character standing for that character.
int decodeCharacter(const char*& p, const char* end, char16_t units[2])
{
    const auto codePoint = [&units](char32_t c) {
        if (c >= 0x10000) {
            units[0] = QChar::highSurrogate(c);
            units[1] = QChar::lowSurrogate(c);
            return 2;
        }
        units[0] = char16_t(c);
        return 1;
    };
    const char c = *p;
    if (static_cast<unsigned char>(c) >= 0x80)
        return codePoint(readUtf8(p, end));
    ++p;
    if (c != '\\' || p == end) {
        units[0] = char16_t(c);
        return 1;
    }
    const char e = *p++;
    switch (e) {
    case 'a':
        units[0] = u'\a';
        return 1;
    case 'b':
        units[0] = u'\b';
        return 1;
    case 'e':
        units[0] = 27;
        return 1;
    case 'f':
        units[0] = u'\f';
        return 1;
    case 'n':
        units[0] = u'\n';
        return 1;
    case 'r':
        units[0] = u'\r';
        return 1;
    case 't':
        units[0] = u'\t';
        return 1;
    case 'v':
        units[0] = u'\v';
        return 1;
    case 'x': {
        char16_t unit = 0;
        int digits = 0;
        while (digits < 4 && p < end && hexDigit(*p) >= 0) {
            unit = char16_t(unit * 16 + hexDigit(*p++));
            ++digits;
        }
        units[0] = digits ? unit : u'x';
        return 1;
    }
    default:
        break;
    }
    if (e >= '0' && e <= '7') {
        char16_t unit = char16_t(e - '0');
        for (int digits = 1; digits < 3 && p < end && *p >= '0' && *p <= '7'; ++digits)
            unit = char16_t(unit * 8 + (*p++ - '0'));
        units[0] = unit;
        return 1;
    }
    if (static_cast<unsigned char>(e) >= 0x80) {
        --p;
        return codePoint(readUtf8(p, end));
    }
    units[0] = char16_t(e);
    return 1;
}

// Decodes an escaped name or string from p up to the unescaped terminator
// (the closing quote or bracket) within [p, end), appending it to out. On
// success p stands after the terminator.
bool decodeEscaped(const char*& p, const char* end, char terminator, QString& out)
{
    while (p < end) {
        if (*p == terminator) {
            ++p;
            return true;
        }
        char16_t units[2];
        const int n = decodeCharacter(p, end, units);
        out.append(reinterpret_cast<const QChar*>(units), n);
    }
    return false;
}

bool sameLetterIgnoringCase(char16_t a, char16_t b)
{
    if (a == b)
        return true;
    if (a < 0x80 && b < 0x80) {
        const auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; };
        return lower(a) == lower(b);
    }
    return QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
}

enum class KeyMatch {
    None,
    Same, // the header names the key asked for
    Beneath, // the header names a subkey of it
};

// Compares a key name, fed one UTF-16 unit at a time, with the key asked for,
// without regard to letter case. It settles at the first difference, so that
// passing over the many keys that are not asked for costs little.
class KeyComparison {
public:
    explicit KeyComparison(const QString& target)
        : m_target(reinterpret_cast<const char16_t*>(target.constData()))
        , m_length(target.size())
    {
    }

    // False once the outcome no longer depends on what follows.
    bool feed(char16_t unit)
    {
        if (m_index == m_length) {
            m_settled = unit == u'\\' ? KeyMatch::Beneath : KeyMatch::None;
            return false;
        }
        if (!sameLetterIgnoringCase(unit, m_target[m_index])) {
            m_settled = KeyMatch::None;
            return false;
        }
        ++m_index;
        return true;
    }

    KeyMatch result() const
    {
        if (m_settled)
            return *m_settled;
        return m_index == m_length ? KeyMatch::Same : KeyMatch::None;
    }

private:
    const char16_t* m_target;
    qsizetype m_length;
    qsizetype m_index = 0;
    std::optional<KeyMatch> m_settled;
};

// A Wine section header: the key escaped as strings are, up to the first
// unescaped closing bracket, relative to the hive's root.
KeyMatch matchWineHeader(const char* p, const char* end, const QString& target)
{
    KeyComparison comparison(target);
    while (p < end) {
        if (*p == ']')
            return comparison.result();
        char16_t units[2];
        const int n = decodeCharacter(p, end, units);
        for (int k = 0; k < n; ++k) {
            if (!comparison.feed(units[k]))
                return comparison.result();
        }
    }
    return KeyMatch::None;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// An export's section header: the full key name, root first, as it stands
// (a key name may hold a closing bracket, so the last one on the line ends
// it). "[-key]" deletes the key when the file is imported: it heads no
// section.
KeyMatch matchExportHeader(const char* p, const char* end, const QString& target)
{
    while (end > p && isBlank(end[-1]))
        --end;
    if (end == p || end[-1] != ']' || *p == '-')
        return KeyMatch::None;
    --end;
    const char* rootEnd = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
    const std::string_view root(p, size_t((rootEnd ? rootEnd : end) - p));
    const auto sameAscii = [&root](std::string_view name) {
        return root.size() == name.size()
            && std::equal(root.begin(), root.end(), name.begin(),
                [](char a, char b) { return sameLetterIgnoringCase(char16_t(a), char16_t(b)); });
    };
    if (!sameAscii("HKEY_CURRENT_USER") && !sameAscii("HKCU"))
        return KeyMatch::None;
    KeyComparison comparison(target);
    for (p = rootEnd ? rootEnd + 1 : end; p < end;) {
        char16_t units[2];
        int n = 1;
        if (static_cast<unsigned char>(*p) < 0x80) {
            units[0] = char16_t(*p++);
        } else {
            const char32_t c = readUtf8(p, end);
            n = QChar::requiresSurrogates(c) ? 2 : 1;
            units[0] = n == 2 ? QChar::highSurrogate(c) : char16_t(c);
            units[1] = QChar::lowSurrogate(c);
        }
        for (int k = 0; k < n; ++k) {
            if (!comparison.feed(units[k]))
                return comparison.result();
        }
    }
    return comparison.result();
}

const char* lineEnd(const char* p, const char* end)
{
    const void* newline = std::memchr(p, '\n', size_t(end - p));
    return newline ? static_cast<const char*>(newline) : end;
}

bool startsWith(const char* p, const char* end, const char* literal)
{
    const size_t length = std::strlen(literal);
    return size_t(end - p) >= length && std::memcmp(p, literal, length) == 0;
}

// The type number of "hex(N):" and "str(N):", written in hex; -1 when the text
// at p is not "(N):".
qint64 typeInParentheses(const char*& p, const char* end)
{
    if (p == end || *p != '(')
        return -1;
    ++p;
    qint64 type = 0;
    int digits = 0;
    while (p < end && hexDigit(*p) >= 0 && digits < 8) {
        type = type * 16 + hexDigit(*p++);
        ++digits;
    }
    if (!digits || !startsWith(p, end, "):"))
        return -1;
    p += 2;
    return type;
}

// A list of hex bytes separated by commas; a backslash at the end of a line
// continues the list on the next one. Stops at the first line end that does
// not continue it, or at anything that is not part of the list.
QByteArray readHexList(const char* p, const char* end)
{
    QByteArray bytes;
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == ','))
            ++p;
        if (p < end && *p == '\\') {
            ++p;
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
                ++p;
            if (p < end && *p == '\n') {
                ++p;
                continue;
            }
            break;
        }
        if (end - p < 2 || hexDigit(p[0]) < 0 || hexDigit(p[1]) < 0)
            break;
        bytes.append(char(hexDigit(p[0]) * 16 + hexDigit(p[1])));
        p += 2;
    }
    return bytes;
}

QString utf16LittleEndian(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(
            char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

// The data of a value line after its "=". Lines that do not parse still name
// an existing value, of no type that reads as a string. Strings in hex lists
// are UTF-16LE, but in the ANSI code page where one is given (REGEDIT4).
RegistryValue readData(const char* p, const char* lineEndPos, const char* contentEnd, const CodePage* ansi)
{
    RegistryValue value;
    if (p < lineEndPos && *p == '"') {
        ++p;
        value.type = REG_SZ;
        if (!decodeEscaped(p, lineEndPos, '"', value.text))
            value = RegistryValue();
        return value;
    }
    if (startsWith(p, lineEndPos, "str")) {
        p += 3;
        const qint64 type = typeInParentheses(p, lineEndPos);
        if (type >= 0 && p < lineEndPos && *p == '"') {
            ++p;
            value.type = quint32(type);
            if (!decodeEscaped(p, lineEndPos, '"', value.text))
                value = RegistryValue();
        }
        return value;
    }
    if (startsWith(p, lineEndPos, "dword:")) {
        p += 6;
        quint32 number = 0;
        int digits = 0;
        while (p < lineEndPos && hexDigit(*p) >= 0 && digits < 8) {
            number = number * 16 + quint32(hexDigit(*p++));
            ++digits;
        }
        if (digits == 8) {
            value.type = REG_DWORD;
            for (int i = 0; i < 4; ++i)
                value.data.append(char(number >> (8 * i)));
        }
        return value;
    }
    if (startsWith(p, lineEndPos, "hex")) {
        p += 3;
        qint64 type = REG_BINARY;
        if (startsWith(p, lineEndPos, ":"))
            ++p;
        else
            type = typeInParentheses(p, lineEndPos);
        if (type >= 0) {
            value.type = quint32(type);
            value.data = readHexList(p, contentEnd);
            if (value.isString() || value.type == REG_MULTI_SZ)
                value.text = ansi ? ansi->decode(value.data) : utf16LittleEndian(value.data);
        }
        return value;
    }
    return value;
}

// The UTF-16LE text of bytes, as UTF-8; a lone surrogate becomes U+FFFD.
QByteArray utf8FromUtf16LittleEndian(const char* p, const char* end)
{
    return utf16LittleEndian(QByteArray::fromRawData(p, end - p)).toUtf8();
}

QString describedProblem(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot read registry file %1: %2")
        .arg(displayPath(path, systemAnsiCodePage()), reason);
}

// The hive of the file at path; null when the file is missing (problem left
// empty) or cannot be used (problem says why).
std::shared_ptr<RegistryFile> readRegistryFile(const QString& path, QString& problem)
{
    const RegularFileContent file = readRegularFile(path, RegistryFile::MaxFileBytes);
    if (file.status == RegularFileContent::Status::Missing)
        return nullptr;
    if (file.status == RegularFileContent::Status::Refused) {
        problem = describedProblem(path, file.reason);
        return nullptr;
    }
    auto registry = std::make_shared<RegistryFile>(file.bytes);
    if (registry->format() == RegistryFile::Format::Unknown) {
        problem = describedProblem(path, QStringLiteral("not a registry file"));
        return nullptr;
    }
    return registry;
}

const char Utf16Bom[] = "\xff\xfe";
const char Utf8Bom[] = "\xef\xbb\xbf";

} // namespace

RegistryFile::Format RegistryFile::formatOf(const QByteArray& content)
{
    // The first line, long enough to tell the formats apart.
    QByteArray line;
    if (content.startsWith(Utf16Bom)) {
        const char* begin = content.constData() + 2;
        line = utf8FromUtf16LittleEndian(begin, begin + qMin<qsizetype>(content.size() - 2, 128));
    } else {
        line = content.left(64);
        if (line.startsWith(Utf8Bom))
            line.remove(0, 3);
    }
    const qsizetype newline = line.indexOf('\n');
    if (newline >= 0)
        line.truncate(newline);
    while (!line.isEmpty() && isBlank(line.back()))
        line.chop(1);
    if (line.startsWith("WINE REGISTRY Version "))
        return Format::Wine;
    if (line == "REGEDIT4")
        return Format::Regedit4;
    if (line == "Windows Registry Editor Version 5.00")
        return Format::Regedit5;
    return Format::Unknown;
}

RegistryFile::RegistryFile(QByteArray content)
    : m_format(formatOf(content))
    , m_content(std::move(content))
{
    // Kept as UTF-8 whatever it came in, so that one reader serves all.
    if (m_content.startsWith(Utf16Bom))
        m_content = utf8FromUtf16LittleEndian(m_content.constData() + 2, m_content.constEnd());
    else if (m_content.startsWith(Utf8Bom))
        m_content.remove(0, 3);
    if (m_format == Format::Regedit4) {
        m_ansi = CodePage::get(systemAnsiCodePage());
        if (!m_ansi)
            m_ansi = CodePage::get(1252);
        if (m_ansi && !isUtf8(m_content))
            m_content = m_ansi->decode(m_content).toUtf8();
    }
}

std::shared_ptr<RegistryFile> RegistryFile::open(const QString& path)
{
    QString problem;
    auto registry = readRegistryFile(path, problem);
    if (!registry)
        throw Exception(problem.isEmpty() ? describedProblem(path, QStringLiteral("no such file")) : problem);
    return registry;
}

std::shared_ptr<RegistryFile> RegistryFile::load(const QString& path)
{
    QString problem;
    auto registry = readRegistryFile(path, problem);
    if (registry)
        return registry;
    // Absent settings are the usual case, not worth a word.
    if (!problem.isEmpty())
        qWarning("%s; its settings are not used", qUtf8Printable(problem));
    return std::make_shared<RegistryFile>(QByteArray());
}

const RegistryFile::Section& RegistryFile::findSection(const QString& keyPath) const
{
    if (m_hasCachedSection && m_cachedKey == keyPath)
        return m_cachedSection;

    const char* const begin = m_content.constData();
    const char* const end = begin + m_content.size();
    const bool isExport = this->isExport();
    // Only header lines begin with a bracket (continuation lines are
    // indented), so the search can jump from one header to the next.
    const std::string_view content(begin, std::size_t(end - begin));
    const auto nextHeader = [&](const char* from) -> const char* {
        const std::size_t at = content.find("\n[", std::size_t(from - begin));
        return at == std::string_view::npos ? nullptr : begin + at + 1;
    };
    Section found;
    for (const char* header = content.starts_with('[') ? begin : nextHeader(begin); header;) {
        const char* next = lineEnd(header, end);
        if (found.begin >= 0) {
            found.end = header - begin;
            break;
        }
        const KeyMatch match = isExport ? matchExportHeader(header + 1, next, keyPath)
                                        : matchWineHeader(header + 1, next, keyPath);
        if (match == KeyMatch::Same)
            found.begin = (next < end ? next + 1 : end) - begin;
        if (match != KeyMatch::None)
            found.keyExists = true;
        header = next < end ? nextHeader(next) : nullptr;
    }
    if (found.begin >= 0 && found.end < 0)
        found.end = m_content.size();

    m_cachedKey = keyPath;
    m_cachedSection = found;
    m_hasCachedSection = true;
    return m_cachedSection;
}

bool RegistryFile::hasKey(const QString& keyPath) const
{
    const QString key = normalizedKeyPath(keyPath);
    return key.isEmpty() || findSection(key).keyExists;
}

std::optional<RegistryValue> RegistryFile::value(const QString& keyPath, const QString& name) const
{
    const Section section = findSection(normalizedKeyPath(keyPath));
    if (section.begin < 0)
        return std::nullopt;

    const char* const contentEnd = m_content.constData() + m_content.size();
    const char* const sectionEnd = m_content.constData() + section.end;
    QString candidate;
    for (const char* line = m_content.constData() + section.begin; line < sectionEnd;) {
        const char* next = lineEnd(line, sectionEnd);
        const char* p = line;
        bool named = false;
        candidate.clear();
        if (*p == '@') {
            ++p;
            named = true;
        } else if (*p == '"') {
            ++p;
            named = decodeEscaped(p, next, '"', candidate);
        }
        if (named) {
            while (p < next && (*p == ' ' || *p == '\t'))
                ++p;
            if (p < next && *p == '=' && candidate.compare(name, Qt::CaseInsensitive) == 0) {
                ++p;
                while (p < next && (*p == ' ' || *p == '\t'))
                    ++p;
                // An export's "name"=- deletes the value when imported.
                if (isExport() && p < next && *p == '-')
                    return std::nullopt;
                return readData(p, next, contentEnd, m_ansi);
            }
        }
        line = next < sectionEnd ? next + 1 : sectionEnd;
    }
    return std::nullopt;
}
