/*
 * Turns code page bytes into text and back, through tables filled by probing a Qt decoder with one
 * short sequence at a time. CodePage::get builds a page on first request and keeps it for later
 * calls; after construction its tables are only read, so decode and encode take no lock.
 * ByteDecoder steps through the same tables one byte at a time, or runs its own UTF-8 state
 * machine when it has no table. Its flush has to be called when the input ends, or an unfinished
 * sequence stays pending and does not reach the text.
 */
#include "platform/text/CodePage.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

// An entry of pairs is null for a byte that starts no pair. bytesOf holds one byte sequence per
// character, so encoding has no choice to make.
struct CodePage::Tables {
    // Trail tables of the lead bytes, 0 where a pair has no character.
    std::array<std::unique_ptr<char16_t[]>, 256> pairs;
    // Character to its bytes: one byte in the low 8 bits, or lead << 8 | trail
    // with bit 16 set for a pair.
    QHash<char16_t, quint32> bytesOf;
};

namespace {

// Sits just above the 16 bits of lead and trail: the pair 0x82 0xA0 is stored as 0x182A0, the
// single byte 0x41 as plain 0x41.
constexpr quint32 PairFlag = 0x10000;

// Expects a number that isKnownCodePage accepts. Of those, only 1250 to 1258 get as far as the
// last return.
QByteArray converterName(int codePage)
{
    switch (codePage) {
    case 10000:
        return "macintosh";
    case 10001:
        return "Shift_JIS";
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-centraleurroman";
    case 10079:
        return "x-mac-iceland";
    case 10081:
        return "x-mac-turkish";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 1361:
        return "ibm-1361";
    default:
        break;
    }
    // 28591 gives ISO-8859-1 and 28605 gives ISO-8859-15.
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    // 437 becomes ibm-437 and 932 becomes windows-932; 874 is the one number below 900 that takes
    // the windows prefix.
    if (codePage < 1000)
        return codePage == 874 || codePage >= 900 ? "windows-" + QByteArray::number(codePage)
                                                  : "ibm-" + QByteArray::number(codePage);
    return "windows-" + QByteArray::number(codePage);
}

// A byte with no character of its own keeps its value: the C1 control of the
// same number where that is free (as Windows itself does for 0x81 in 1252),
// otherwise a private-use character.
char16_t standIn(unsigned char byte, const QHash<char16_t, quint32>& taken)
{
    if (byte >= 0x80 && byte <= 0x9F && !taken.contains(char16_t(byte)))
        return char16_t(byte);
    // Some code pages map user-defined ranges into the private-use area;
    // a lone low surrogate is a code unit no decoder ever produces.
    if (!taken.contains(char16_t(0xF700 + byte)))
        return char16_t(0xF700 + byte);
    return char16_t(0xDC00 + byte);
}

} // namespace

CodePage::CodePage(int number)
    : m_number(number)
    , m_tables(std::make_shared<Tables>())
{
    QStringDecoder decoder(converterName(number).constData(), QStringConverter::Flag::Stateless);
    auto& bytesOf = m_tables->bytesOf;
    auto decodeOne = [&](const char* bytes, int size) -> char16_t {
        // A lead byte tried alone may leave the decoder waiting for a trail; the reset keeps it
        // from joining the next probe.
        decoder.resetState();
        const QString s = decoder.decode(QByteArrayView(bytes, size));
        // An empty result, several code units or U+FFFD all count as no character. 0 can stand for
        // that because byte 0 is mapped without asking the decoder.
        if (s.size() != 1 || s[0] == QChar::ReplacementCharacter)
            return 0;
        return s[0].unicode();
    };
    bool missing[256] = {};
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const char16_t c = b == 0 ? char16_t(0) : decodeOne(&byte, 1);
        if ((c != 0 || b == 0) && !bytesOf.contains(c)) {
            m_single[b] = c;
            bytesOf.insert(c, quint32(b));
        } else {
            missing[b] = true;
        }
    }
    for (int b = 0x80; b < 256; ++b) {
        if (!missing[b])
            continue;
        std::unique_ptr<char16_t[]> trails;
        // Trails below 0x20 are not tried, so a CR or LF after a lead byte stays a character of
        // its own. Searching raw bytes for line ends depends on this.
        for (int t = 0x20; t < 256; ++t) {
            const char seq[2] = {char(b), char(t)};
            const char16_t c = decodeOne(seq, 2);
            // A pair whose character already has bytes is left out of the table. Its two bytes
            // then decode separately and are written back as they were.
            if (c == 0 || bytesOf.contains(c))
                continue;
            if (!trails)
                trails = std::make_unique<char16_t[]>(256);
            trails[t] = c;
            bytesOf.insert(c, PairFlag | quint32(b) << 8 | quint32(t));
        }
        if (trails) {
            m_lead[b] = true;
            m_doubleByte = true;
            m_tables->pairs[b] = std::move(trails);
        }
    }
    for (int b = 0; b < 256; ++b) {
        if (!missing[b])
            continue;
        const char16_t c = standIn(static_cast<unsigned char>(b), bytesOf);
        m_single[b] = c;
        bytesOf.insert(c, quint32(b));
    }
}

// The code pages a Windows program can meet in a file; anything else is not
// looked up at all, so that a document cannot make us open converters by
// the thousand.
bool isKnownCodePage(int codePage)
{
    static constexpr int others[]
        = {437, 708, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866, 869, 874, 932,
            936, 949, 950, 1361, 10000, 10001, 10006, 10007, 10029, 10079, 10081, 20866, 21866};
    return (codePage >= 1250 && codePage <= 1258) || (codePage >= 28591 && codePage <= 28605)
        || std::find(std::begin(others), std::end(others), codePage) != std::end(others);
}

const CodePage* CodePage::get(int codePage)
{
    // The lock is held while a page is built, so two threads asking for the same number cannot
    // build it twice. Entries are not erased, which keeps the returned pointers valid.
    static QMutex mutex;
    static std::map<int, std::unique_ptr<CodePage>> pages;
    if (!isKnownCodePage(codePage))
        return nullptr;
    QMutexLocker lock(&mutex);
    auto it = pages.find(codePage);
    if (it != pages.end())
        return it->second.get();
    std::unique_ptr<CodePage> page;
    // A missing converter is stored as a null entry, so the next request for that number is
    // answered from the map without another try.
    if (QStringDecoder(converterName(codePage).constData()).isValid())
        page.reset(new CodePage(codePage));
    return pages.emplace(codePage, std::move(page)).first->second.get();
}

// Gives 0 both for a byte that starts no pair and for a trail the lead does not accept.
char16_t CodePage::pair(unsigned char lead, unsigned char trail) const
{
    const auto& trails = m_tables->pairs[lead];
    return trails ? trails[trail] : char16_t(0);
}

QString CodePage::decode(QByteArrayView bytes) const
{
    QString out;
    // Each character uses up at least one byte, so the byte count is an upper bound; the truncate
    // below cuts what pairs saved.
    out.resize(bytes.size());
    QChar* dst = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p++;
        if (m_lead[b] && p < end) {
            if (const char16_t c = pair(b, *p)) {
                *dst++ = QChar(c);
                ++p;
                continue;
            }
        }
        *dst++ = QChar(m_single[b]);
    }
    out.truncate(dst - out.constData());
    return out;
}

// Appends to out and works by UTF-16 code unit. A character above U+FFFF fails at its high
// surrogate, which has no entry.
bool CodePage::encode(QStringView text, QByteArray& out) const
{
    const auto& bytesOf = m_tables->bytesOf;
    out.reserve(out.size() + text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // Skips the hash lookup for plain ASCII, but only where the page maps that byte to itself.
        if (c < 0x80 && m_single[c] == c) {
            out.append(char(c));
            continue;
        }
        const auto it = bytesOf.constFind(c);
        if (it == bytesOf.constEnd())
            return false;
        // For 0x182A0 this writes 0x82, and the line after the test writes 0xA0.
        if (*it & PairFlag)
            out.append(char(*it >> 8 & 0xFF));
        out.append(char(*it & 0xFF));
    }
    return true;
}

// Applies the same test per character as encode, so the two agree; nothing is written.
bool CodePage::canEncode(QStringView text) const
{
    const auto& bytesOf = m_tables->bytesOf;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!(c < 0x80 && m_single[c] == c) && !bytesOf.contains(c))
            return false;
    }
    return true;
}

void ByteDecoder::setCodePage(int codePage, QString* out)
{
    // Choosing the current page again keeps a pending sequence, so a pair may continue across the
    // call.
    if (codePage == m_codePage && (m_table || codePage == CodePage::Utf8))
        return;
    // Has to run before m_table changes, because flush looks the pending lead byte up in the old
    // page. Without out the pending bytes are discarded.
    if (m_pendingCount && out)
        flush(*out);
    m_pendingCount = 0;
    m_utf8Need = 0;
    m_codePage = codePage;
    m_table = codePage == CodePage::Utf8 ? nullptr : CodePage::get(codePage);
    if (!m_table && codePage != CodePage::Utf8) {
        // codePage() reports 1252 from here on, not the number that was asked for.
        m_codePage = 1252;
        m_table = CodePage::get(1252);
    }
}

// Needs m_table to be set, which both callers check. With western lone leads on, 0x95 gives the
// bullet U+2022 of code page 1252.
QChar ByteDecoder::loneLead(unsigned char byte) const
{
    static const CodePage* western = CodePage::get(1252);
    return QChar(m_westernLoneLeads && western ? western->single(byte) : m_table->single(byte));
}

void ByteDecoder::feed(unsigned char byte, QString& out)
{
    if (m_table) {
        if (m_pendingCount) {
            const unsigned char lead = m_pending[0];
            m_pendingCount = 0;
            if (const char16_t c = m_table->pair(lead, byte)) {
                out.append(QChar(c));
                return;
            }
            // The lead turned out to stand alone. The current byte is then handled afresh below
            // and may itself start a pair.
            out.append(loneLead(lead));
        }
        if (m_table->isLead(byte)) {
            m_pending[0] = byte;
            m_pendingCount = 1;
            return;
        }
        out.append(QChar(m_table->single(byte)));
        return;
    }
    // UTF-8
    if (m_utf8Need) {
        if ((byte & 0xC0) == 0x80) {
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            m_utf8Value = m_utf8Value << 6 | (byte & 0x3F);
            m_pending[m_pendingCount++] = byte;
            if (--m_utf8Need)
                return;
            const char32_t v = m_utf8Value;
            // m_pendingCount includes the lead byte, so it is the sequence length here. Two-byte
            // overlong forms cannot occur, as C0 and C1 are refused as leads.
            const bool overlong = (m_pendingCount == 3 && v < 0x800) || (m_pendingCount == 4 && v < 0x10000);
            m_pendingCount = 0;
            if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
                out.append(QChar::ReplacementCharacter);
            } else if (v >= 0x10000) {
                out.append(QChar(QChar::highSurrogate(v)));
                out.append(QChar(QChar::lowSurrogate(v)));
            } else {
                out.append(QChar(char16_t(v)));
            }
            return;
        }
        // The broken sequence becomes one U+FFFD, and the byte that broke it is then read as the
        // start of something new.
        m_utf8Need = 0;
        m_pendingCount = 0;
        out.append(QChar::ReplacementCharacter);
    }
    if (byte < 0x80) {
        out.append(QChar(byte));
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        m_utf8Need = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        m_utf8Value = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
        m_pending[0] = byte;
        m_pendingCount = 1;
    } else {
        out.append(QChar::ReplacementCharacter);
    }
}

// Does nothing when no sequence is open, so calling it twice is harmless.
void ByteDecoder::flush(QString& out)
{
    if (!m_pendingCount)
        return;
    if (m_table)
        out.append(loneLead(m_pending[0]));
    else
        out.append(QChar::ReplacementCharacter);
    m_pendingCount = 0;
    m_utf8Need = 0;
}

// Some results, such as 42 and 10008, are not in isKnownCodePage: CodePage::get returns nullptr
// for them and ByteDecoder uses 1252.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return 42;
    case 77:
        return 10000;
    case 78:
        return 10001;
    case 79:
        return 10003;
    case 80:
        return 10008;
    case 81:
        return 10002;
    case 83:
        return 10005;
    case 84:
        return 10004;
    case 85:
        return 10006;
    case 86:
        return 10081;
    case 87:
        return 10021;
    case 88:
        return 10029;
    case 89:
        return 10007;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
    case 179:
    case 180:
    case 181:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// Not a full inverse of codePageOfCharset: 178 to 181 all read as 1256, which is written as 178. A
// page without a case, 1252 among them, gives 0.
int charsetOfCodePage(int codePage)
{
    switch (codePage) {
    case 1250:
        return 238;
    case 1251:
        return 204;
    case 1253:
        return 161;
    case 1254:
        return 162;
    case 1255:
        return 177;
    case 1256:
        return 178;
    case 1257:
        return 186;
    case 1258:
        return 163;
    case 874:
        return 222;
    case 932:
        return 128;
    case 936:
        return 134;
    case 949:
        return 129;
    case 950:
        return 136;
    default:
        return 0;
    }
}
