#include "platform/rtf/RtfReader.h"

#include "platform/rtf/RtfControlWords.h"
#include "platform/rtf/RtfFields.h"
#include "platform/rtf/RtfFontTable.h"
#include "platform/rtf/RtfKeptContent.h"
#include "platform/rtf/RtfLists.h"
#include "platform/rtf/RtfPictures.h"
#include "platform/rtf/RtfRunFormats.h"
#include "platform/rtf/RtfState.h"
#include "platform/rtf/RtfSymbolFonts.h"
#include "platform/rtf/RtfTables.h"
#include "platform/text/CodePage.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

namespace {

using namespace rtf;

// Deeper groups than this share the state of the deepest one kept, so that
// a flood of braces costs no memory of its own.
constexpr int MaxGroupDepth = 1024;
// Fields nest a few levels (a link in a condition); deeper \field groups
// are read as plain groups.
constexpr int MaxFieldDepth = 16;
// Longer instructions are cut here: no link needs more.
constexpr qsizetype MaxInstructionLength = 65536;

enum class Dest : unsigned char {
    Body,
    Skip,
    FontTable,
    ColorTable,
    Picture,
    // Inside \upr: the ANSI rendering, passed over in favour of its \ud.
    Upr,
    // A field's instruction: its text is collected, not shown.
    FieldInstruction,
    // A shape's properties: only its picture is read.
    ShapeInstructions,
    Lists, // \listtable and \listoverridetable
};

struct Group {
    CharState chars;
    ParaState para;
    int uc = 1;
    Dest dest = Dest::Body;
    bool label = false; // a list label: \listtext, \pntext, or one of the list table's
    int fields = 0; // the number of open fields the group is in
    int link = 0; // the link whose result the group's text is, 0 for none
    int shape = 0; // the reader's number of the shape the group is in, 0 for none
};

// An open \field: its instruction, and once its result begins, the link it
// makes (0 for a field that is no link) and how much content had been
// placed before it.
struct Field {
    QString instruction;
    bool resultBegun = false;
    int link = 0;
    qint64 resultMark = -1;
};

struct Link {
    QString instruction;
    QString target;
};

class Parser {
public:
    Parser(QByteArrayView data, QTextDocument& document, const RtfReadOptions& options)
        : m_p(reinterpret_cast<const unsigned char*>(data.data()))
        , m_end(m_p + data.size())
        , m_cursor(&document)
        , m_defaultCodePage(options.defaultCodePage)
        , m_decoder(options.defaultCodePage)
        , m_formats(m_fonts, m_colors)
        , m_tables(m_cursor, 4096 + data.size() / 2)
        , m_pictures(document)
    {
        m_groups.reserve(64);
        // This base group lies under the document's own and is never popped, so group() always has
        // one to return. Text outside any brace is read as body text because of it.
        m_groups.push_back(Group {});
        m_runState.halfPoints = -1; // differs from every real state
    }

    RtfReadResult run();

private:
    Group& group() { return m_groups.back(); }
    CharState& chars() { return m_groups.back().chars; }
    ParaState& para() { return m_groups.back().para; }

    void openGroup();
    void closeGroup();
    void controlWord();
    void controlSymbol(unsigned char symbol);
    void word(ControlWord w, bool hasParam, int param);
    bool documentWord(ControlWord w, bool hasParam, int param);
    void bodyWord(ControlWord w, bool hasParam, int param);
    void unicode(int param);
    char32_t symbolAreaCharacter(char16_t c);
    void settleSurrogate();
    void byte(unsigned char b);
    void text(QChar c);
    void text(char32_t c);
    void text(const QString& s)
    {
        for (QChar c : s)
            text(c);
    }
    void textRun(const unsigned char* begin, const unsigned char* end);

    void charsChanged() { m_charsDirty = true; }
    void fontChanged()
    {
        m_charsDirty = true;
        m_codePageDirty = true;
    }
    // Font names without a code page of their own are in the document's.
    int nameCodePage() const { return m_documentCodePage ? m_documentCodePage : m_defaultCodePage; }
    int currentCodePage() const;
    const SymbolFont* currentSymbolFont() const;
    void refreshCodePage();
    void syncRun();
    void flushRun();
    void tablesChanged();

    void prepareContent();
    void reachTableLevel(int level);
    void paragraphEnd();
    void cellEnd();
    void rowEnd();
    void finishPicture();
    void finishField(const Field& field, const CharState& chars);
    void labelParagraph();
    void enterDepth();
    void placeIn(const CharState& state, const QString& text);
    void finish();

    void beginField();
    void beginFieldInstruction();
    void beginFieldResult();
    void instructionText(QChar c);
    void endFieldInstruction();
    void linkFormat(QTextCharFormat& format, int link) const;

    void takeHidden(QTextFormat& carrier);
    void hiddenToBlock();
    void setBlockFormat(const QTextBlockFormat& format);

    const unsigned char* m_p;
    const unsigned char* m_end;
    QTextCursor m_cursor;
    int m_defaultCodePage;
    int m_documentCodePage = 0;
    int m_depthOverflow = 0;
    int m_skip = 0; // characters still to pass over after \uN
    // The high half of a surrogate pair given by \uN, waiting for its low half.
    char16_t m_highSurrogate = 0;
    bool m_ignorable = false;
    bool m_started = false; // any content has been placed
    bool m_checkBom = true;
    bool m_closed = false;
    // A paragraph has just ended and nothing has been placed since. (After
    // a table's row, word processors show the paragraph a \sect ends.)
    bool m_paragraphEnded = false;
    RtfReadResult m_result;

    std::vector<Group> m_groups;
    FontTable m_fonts;
    ColorTable m_colors;

    ByteDecoder m_decoder;
    bool m_codePageDirty = true;
    bool m_symbol = false; // the current font is of the symbol character set
    const SymbolFont* m_symbols = nullptr; // and these are its characters
    bool m_charsDirty = true;
    RunFormats m_formats;
    CharState m_runState;
    QTextCharFormat m_runFormat;
    QString m_run;
    int m_runIndex = -1;

    // Paragraph marks whose new block is not inserted yet; syncRun() has the blocks made once
    // content follows.
    int m_pendingBlocks = 0;
    ParaState m_blockState; // layout given to the current block
    ControlWord m_tabKind = ControlWord::Unknown; // of the tab stop being defined
    TableBuilder m_tables;

    PictureReader m_picture;
    PictureStore m_pictures;
    int m_footnotes = 0;

    std::vector<Field> m_fields; // the open ones, innermost last
    std::vector<Link> m_links; // link n is m_links[n - 1]
    int m_runLink = 0;
    int m_shapes = 0;
    int m_shapeWithPicture = 0; // the last shape whose picture was placed
    bool m_runHidden = false;
    // Hidden text read since the last character shown.
    rtfkept::HiddenText m_hidden;
    int m_hiddenCount = 0;
    ByteDecoder m_instructionDecoder;
    qint64 m_contentMark = 0; // grows with every piece of content placed

    ListTable m_lists;
    // Content has been placed since the last paragraph ended, and the file
    // gave the paragraph a label of its own.
    bool m_paragraphContent = false;
    bool m_paragraphLabelled = false;
    int m_contentDepth = 0; // the table depth the file gives the content last placed
};

RtfReadResult Parser::run()
{
    // The document ends with the group that "{\rtf" opened; what follows it
    // (padding, a NUL) is not part of it.
    while (m_p < m_end && !m_closed) {
        const unsigned char c = *m_p;
        switch (c) {
        case '{':
            ++m_p;
            openGroup();
            break;
        case '}':
            ++m_p;
            closeGroup();
            break;
        case '\\':
            ++m_p;
            if (m_p >= m_end)
                break;
            if ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z'))
                controlWord();
            else
                controlSymbol(*m_p++);
            break;
        case '\r':
        case '\n':
            ++m_p;
            break;
        default: {
            const Dest dest = group().dest;
            if (dest == Dest::Body && m_skip == 0 && c >= 0x20 && c < 0x80) {
                const unsigned char* begin = m_p;
                while (
                    m_p < m_end && *m_p >= 0x20 && *m_p < 0x80 && *m_p != '\\' && *m_p != '{' && *m_p != '}')
                    ++m_p;
                textRun(begin, m_p);
            } else {
                ++m_p;
                byte(c);
            }
            break;
        }
        }
    }
    finish();
    return m_result;
}

void Parser::openGroup()
{
    m_skip = 0;
    if (int(m_groups.size()) >= MaxGroupDepth) {
        ++m_depthOverflow;
        return;
    }
    Group copy = group();
    m_groups.push_back(copy);
    if (copy.dest == Dest::Lists)
        m_lists.openGroup();
}

void Parser::closeGroup()
{
    m_skip = 0;
    m_ignorable = false;
    if (m_depthOverflow) {
        --m_depthOverflow;
        return;
    }
    if (m_groups.size() <= 1)
        return; // an unbalanced brace closes nothing
    if (m_groups.size() == 2) {
        // The document's own group: its state stays for the last paragraph.
        m_closed = true;
        return;
    }
    const Group closing = m_groups.back();
    m_groups.pop_back();
    const Group& now = group();
    if (closing.dest == Dest::Picture && now.dest != Dest::Picture)
        finishPicture();
    if (closing.dest == Dest::FontTable && now.dest != Dest::FontTable) {
        m_fonts.endEntry(nameCodePage());
        tablesChanged();
    }
    if (closing.dest == Dest::ColorTable && now.dest != Dest::ColorTable)
        tablesChanged();
    if (closing.dest == Dest::Lists) {
        if (now.dest == Dest::Lists)
            m_lists.closeGroup(m_fonts, nameCodePage());
        else
            m_lists.endTable();
    }
    if (closing.dest == Dest::FieldInstruction && now.dest != Dest::FieldInstruction)
        endFieldInstruction();
    while (int(m_fields.size()) > now.fields) {
        const Field field = std::move(m_fields.back());
        m_fields.pop_back();
        finishField(field, closing.chars);
    }
    if (closing.link != now.link)
        charsChanged();
    if (!(closing.chars == now.chars)) {
        if (closing.chars.font != now.chars.font)
            fontChanged();
        else
            charsChanged();
    }
}

void Parser::controlWord()
{
    const unsigned char* begin = m_p;
    while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
        ++m_p;
    std::string_view name(
        reinterpret_cast<const char*>(begin), size_t(std::min<ptrdiff_t>(m_p - begin, MaxNameLength + 1)));
    bool negative = false;
    bool hasParam = false;
    long long value = 0;
    if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && *(m_p + 1) >= '0' && *(m_p + 1) <= '9') {
        negative = true;
        ++m_p;
    }
    while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
        hasParam = true;
        if (value < INT_MAX)
            value = value * 10 + (*m_p - '0');
        ++m_p;
    }
    if (m_p < m_end && *m_p == ' ')
        ++m_p;
    value = std::min<long long>(value, INT_MAX);
    const int param = negative ? -int(value) : int(value);

    const ControlWord w = controlWordOf(name);

    if (m_ignorable) {
        m_ignorable = false;
        if (w == ControlWord::Unknown || w == ControlWord::SkipDest) {
            group().dest = Dest::Skip;
            return;
        }
    }
    if (group().dest == Dest::Skip) {
        if (w == ControlWord::Bin && hasParam)
            m_p += std::min<ptrdiff_t>(std::max(param, 0), m_end - m_p);
        return;
    }
    // The low half of a surrogate pair completes its high half whatever \uc
    // says: writers that give the pair as two \u words often put the one
    // fallback after both.
    const bool lowHalf = w == ControlWord::U && m_highSurrogate && group().dest == Dest::Body
        && QChar::isLowSurrogate(char32_t(param < 0 ? param + 65536 : param));
    if (m_skip > 0 && w != ControlWord::Bin && !lowHalf) {
        --m_skip;
        return;
    }
    if (lowHalf)
        m_skip = 0;
    if (group().dest == Dest::Picture)
        m_picture.describe(name, hasParam, param);
    word(w, hasParam, param);
}

void Parser::controlSymbol(unsigned char symbol)
{
    const Dest dest = group().dest;
    if (symbol == '*') {
        m_ignorable = true;
        return;
    }
    if (symbol == '\'') {
        int value = 0;
        int digits = 0;
        while (digits < 2 && m_p < m_end) {
            const unsigned char h = *m_p;
            int v;
            if (h >= '0' && h <= '9')
                v = h - '0';
            else if (h >= 'a' && h <= 'f')
                v = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                v = h - 'A' + 10;
            else
                break;
            value = value * 16 + v;
            ++digits;
            ++m_p;
        }
        if (dest == Dest::Skip || digits == 0)
            return;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (dest == Dest::FontTable) {
            m_fonts.nameByte(char(value));
            return;
        }
        if (dest == Dest::Body || dest == Dest::Lists || dest == Dest::FieldInstruction)
            byte(static_cast<unsigned char>(value));
        return;
    }
    if (dest == Dest::Skip)
        return;
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        if (dest == Dest::FontTable)
            m_fonts.nameByte(char(symbol));
        else if (dest == Dest::Body)
            text(QChar(symbol));
        else if (dest == Dest::FieldInstruction)
            instructionText(QChar(symbol));
        break;
    case '~':
        text(QChar(0x00A0));
        break;
    case '-':
        text(QChar(0x00AD));
        break;
    case '_':
        text(QChar(0x2011));
        break;
    case '\r':
    case '\n':
        if (dest == Dest::Body)
            paragraphEnd();
        break;
    case '\t':
        text(QLatin1Char('\t'));
        break;
    default:
        break;
    }
}

void Parser::word(ControlWord w, bool hasParam, int param)
{
    if (documentWord(w, hasParam, param))
        return;
    switch (group().dest) {
    case Dest::FontTable:
        m_fonts.word(w, param, nameCodePage());
        return;
    case Dest::ColorTable:
        m_colors.component(w, param);
        return;
    case Dest::Picture:
        m_picture.word(w, param);
        return;
    case Dest::Lists:
        m_lists.word(w, hasParam, param);
        return;
    case Dest::FieldInstruction:
    case Dest::ShapeInstructions:
        return; // their look is of no use
    default:
        bodyWord(w, hasParam, param);
        return;
    }
}

// The words that mean the same in every destination: destinations
// themselves, the header's code page and default font, Unicode characters
// and binary data.
bool Parser::documentWord(ControlWord w, bool hasParam, int param)
{
    Group& g = group();
    switch (w) {
    case ControlWord::Unknown:
        return true;
    case ControlWord::SkipDest:
        g.dest = Dest::Skip;
        return true;
    case ControlWord::Fonttbl:
        g.dest = Dest::FontTable;
        m_fonts.beginTable();
        return true;
    case ControlWord::Colortbl:
        g.dest = Dest::ColorTable;
        m_colors.begin();
        return true;
    case ControlWord::Pict:
        g.dest = Dest::Picture;
        m_picture.begin();
        return true;
    case ControlWord::Listtable:
    case ControlWord::Listoverridetable:
        if (g.dest == Dest::Body) {
            g.dest = Dest::Lists;
            m_lists.beginTable();
        }
        return true;
    case ControlWord::Shppict:
        return true;
    case ControlWord::Upr:
        if (g.dest == Dest::Body)
            g.dest = Dest::Upr;
        return true;
    case ControlWord::Ud:
        if (g.dest == Dest::Upr)
            g.dest = Dest::Body;
        return true;
    case ControlWord::Field:
        if (g.dest == Dest::Body)
            beginField();
        return true;
    case ControlWord::Fldinst:
        if (g.dest == Dest::Body)
            beginFieldInstruction();
        return true;
    case ControlWord::Fldrslt:
        if (g.dest == Dest::Body)
            beginFieldResult();
        return true;
    case ControlWord::Shp:
        if (g.dest == Dest::Body)
            g.shape = ++m_shapes;
        return true;
    case ControlWord::Shpinst:
        g.dest = g.dest == Dest::Body && g.shape ? Dest::ShapeInstructions : Dest::Skip;
        return true;
    case ControlWord::Sp:
        // A shape's property, which may be its picture.
        if (g.dest != Dest::ShapeInstructions)
            g.dest = Dest::Skip;
        return true;
    case ControlWord::Shprslt:
        // What the shape looks like for readers without shapes: the same
        // picture again, where its properties gave one.
        if (g.shape && g.shape == m_shapeWithPicture)
            g.dest = Dest::Skip;
        return true;
    case ControlWord::Bin: {
        const ptrdiff_t n = std::min<ptrdiff_t>(std::max(hasParam ? param : 0, 0), m_end - m_p);
        if (g.dest == Dest::Picture)
            m_picture.binary(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        if (m_skip > 0)
            --m_skip;
        return true;
    }
    case ControlWord::Ansi:
        return true;
    case ControlWord::Mac:
    case ControlWord::Pc:
    case ControlWord::Pca:
        if (!m_documentCodePage)
            m_documentCodePage = w == ControlWord::Mac ? 10000 : w == ControlWord::Pc ? 437 : 850;
        m_codePageDirty = true;
        return true;
    case ControlWord::Ansicpg:
        if (hasParam && CodePage::get(param)) {
            m_documentCodePage = param;
            m_codePageDirty = true;
        }
        return true;
    case ControlWord::Deff:
        m_fonts.setDefault(param);
        fontChanged();
        return true;
    case ControlWord::Uc:
        g.uc = std::max(0, param);
        return true;
    case ControlWord::U:
        unicode(param);
        return true;
    default:
        return false;
    }
}

void Parser::unicode(int param)
{
    const Group& g = group();
    const int code = param < 0 ? param + 65536 : param;
    const QChar c = code >= 0 && code <= 0xFFFF ? QChar(char16_t(code)) : QChar::ReplacementCharacter;
    if (g.dest == Dest::FontTable) {
        m_fonts.nameCharacter(c, nameCodePage());
        m_skip = g.uc;
        return;
    }
    if (g.dest == Dest::Lists) {
        m_lists.character(c);
        m_skip = g.uc;
        return;
    }
    if (g.dest == Dest::FieldInstruction) {
        instructionText(c);
        m_skip = g.uc;
        return;
    }
    if (g.dest != Dest::Body)
        return;
    if (c.isHighSurrogate()) {
        settleSurrogate();
        m_highSurrogate = c.unicode();
    } else if (c.isLowSurrogate()) {
        if (m_highSurrogate) {
            const char32_t pair = QChar::surrogateToUcs4(m_highSurrogate, c.unicode());
            m_highSurrogate = 0;
            text(pair);
        } else {
            text(QChar::ReplacementCharacter);
        }
    } else if (isSymbolArea(c.unicode())) {
        text(symbolAreaCharacter(c.unicode()));
    } else {
        text(c);
    }
    m_skip = g.uc;
}

// Writers give a symbol font's bytes as U+F020 to U+F0FF, also in list
// labels of fonts that are not symbol fonts: there they stand for Symbol's
// bytes, or for those of the one symbol font that the run's font names.
char32_t Parser::symbolAreaCharacter(char16_t c)
{
    refreshCodePage();
    const unsigned char b = static_cast<unsigned char>(c - 0xF000);
    if (m_symbol)
        return symbolCharacter(m_symbols, b);
    if (!group().label)
        return c;
    const Font* font = m_fonts.find(chars().font);
    return symbolCharacter(labelSymbolFont(font ? QStringView(font->name) : QStringView()), b);
}

// A high half that no low half followed stands for no character.
void Parser::settleSurrogate()
{
    if (!m_highSurrogate)
        return;
    // Cleared before the call, because text() calls this method again; in the other order the two
    // would recurse without end.
    m_highSurrogate = 0;
    text(QChar::ReplacementCharacter);
}

void Parser::bodyWord(ControlWord w, bool hasParam, int param)
{
    switch (applyCharacterWord(chars(), w, hasParam, param)) {
    case CharChange::NotCharacterWord:
        break;
    case CharChange::Unchanged:
        return;
    case CharChange::Look:
        charsChanged();
        return;
    case CharChange::Font:
        fontChanged();
        return;
    }
    // A high half left alone belongs to the paragraph it was given in, not
    // to the table or layout the next words open.
    if (m_highSurrogate)
        settleSurrogate();
    if (applyParagraphWord(para(), m_tabKind, w, param))
        return;
    if (const char16_t c = characterOf(w)) {
        text(QChar(c));
        return;
    }
    switch (w) {
    case ControlWord::Par:
        paragraphEnd();
        return;
    case ControlWord::Sect:
        // A section break is no paragraph of its own: after a paragraph mark
        // it only ends the section, and it ends a paragraph that has text.
        if (!m_paragraphEnded)
            paragraphEnd();
        return;
    case ControlWord::Line:
        text(QChar::LineSeparator);
        return;
    case ControlWord::Tab:
        text(QLatin1Char('\t'));
        return;
    case ControlWord::Trowd:
        m_tables.beginRowDefinition();
        return;
    case ControlWord::Cellx:
        m_tables.addCellEdge(param);
        return;
    case ControlWord::Cell:
    case ControlWord::Nestcell:
        cellEnd();
        return;
    case ControlWord::Row:
    case ControlWord::Nestrow:
        rowEnd();
        return;
    case ControlWord::Chftn:
        // The citation mark of a footnote: the footnote's number in the body.
        text(QString::number(++m_footnotes));
        return;
    case ControlWord::Listtext:
    case ControlWord::Pntext:
        group().label = true;
        m_paragraphLabelled = true;
        return;
    default:
        return;
    }
}

int Parser::currentCodePage() const
{
    // The font's own code page comes first, then the document's, then the caller's. 42 is the
    // value refreshCodePage() tests for: bytes in such a font are mapped one by one and do not go
    // through the decoder.
    if (const Font* font = m_fonts.find(m_groups.back().chars.font)) {
        if (font->symbol)
            return 42;
        if (font->codePage)
            return font->codePage;
    }
    return m_documentCodePage ? m_documentCodePage : m_defaultCodePage;
}

const SymbolFont* Parser::currentSymbolFont() const
{
    const Font* font = m_fonts.find(m_groups.back().chars.font);
    return font ? font->symbols : nullptr;
}

void Parser::byte(unsigned char b)
{
    const Dest dest = group().dest;
    if (dest == Dest::Body) {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        settleSurrogate();
        refreshCodePage();
        if (m_symbol) {
            text(symbolCharacter(m_symbols, b));
            return;
        }
        syncRun();
        m_decoder.feed(b, m_run);
        return;
    }
    if (dest == Dest::FontTable) {
        if (m_skip > 0)
            --m_skip;
        else
            m_fonts.byte(b, nameCodePage());
        return;
    }
    if (dest == Dest::ColorTable) {
        if (b == ';')
            m_colors.endEntry();
        return;
    }
    if (dest == Dest::Lists) {
        if (m_skip > 0)
            --m_skip;
        else
            m_lists.byte(b);
        return;
    }
    if (dest == Dest::FieldInstruction) {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (m_fields.back().instruction.size() < MaxInstructionLength)
            m_instructionDecoder.feed(b, m_fields.back().instruction);
        return;
    }
    if (dest == Dest::Picture)
        m_picture.hexDigit(b);
}

void Parser::refreshCodePage()
{
    // Worked out only when body bytes arrive, so a series of font switches with no text between
    // them costs one lookup.
    if (!m_codePageDirty)
        return;
    m_codePageDirty = false;
    const int cp = currentCodePage();
    m_symbol = cp == 42;
    m_symbols = m_symbol ? currentSymbolFont() : nullptr;
    if (!m_symbol) {
        m_decoder.setCodePage(cp, &m_run);
        // Bytes in a code page the document itself names are the writer's
        // text; bytes in the caller's are a source's, kept byte for byte.
        m_decoder.setWesternLoneLeads(cp != m_defaultCodePage || m_documentCodePage != 0);
    }
}

void Parser::textRun(const unsigned char* begin, const unsigned char* end)
{
    settleSurrogate();
    refreshCodePage();
    if (m_symbol) {
        for (const unsigned char* b = begin; b < end; ++b)
            text(symbolCharacter(m_symbols, *b));
        return;
    }
    syncRun();
    if (m_decoder.pending())
        m_decoder.flush(m_run);
    m_run.append(QLatin1StringView(reinterpret_cast<const char*>(begin), end - begin));
}

void Parser::text(char32_t c)
{
    if (c > 0xFFFF) {
        text(QChar(QChar::highSurrogate(c)));
        text(QChar(QChar::lowSurrogate(c)));
    } else {
        text(QChar(char16_t(c)));
    }
}

void Parser::text(QChar c)
{
    if (group().dest != Dest::Body)
        return;
    settleSurrogate();
    syncRun();
    if (m_decoder.pending())
        m_decoder.flush(m_run);
    m_run.append(c);
}

// Makes the run being collected the one of the current character state,
// and the cursor's place the one of the current paragraph.
void Parser::syncRun()
{
    if (para().depth() != m_contentDepth)
        enterDepth();
    m_paragraphEnded = false;
    m_paragraphContent = true;
    ++m_contentMark;
    if (!m_started || m_pendingBlocks || para().level() != m_tables.depth() || m_tables.nextCellPending()) {
        flushRun();
        prepareContent();
    }
    if (m_charsDirty) {
        m_charsDirty = false;
        const CharState& now = chars();
        const int link = group().link;
        if (!(now == m_runState) || link != m_runLink || now.hidden != m_runHidden) {
            // Switches that end in the same look (the highlighter's colour 0
            // and colour 6 may both be black) continue the run: one insert
            // per visible change is what keeps loading near the floor.
            const int index = m_formats.indexOf(now);
            m_runState = now;
            if (index != m_runIndex || link != m_runLink || now.hidden != m_runHidden) {
                // A run's last bytes may still wait for a trail byte; they
                // belong to the character being completed, whatever its format.
                flushRun();
                m_runIndex = index;
                m_runLink = link;
                m_runHidden = now.hidden;
                m_runFormat = m_formats.format(index);
                if (link)
                    linkFormat(m_runFormat, link);
            }
        }
    }
}

void Parser::flushRun()
{
    if (m_run.isEmpty())
        return;
    if (m_runHidden) {
        if (!m_hidden.runs.isEmpty() && m_hidden.runs.last().format == m_runFormat)
            m_hidden.runs.last().text.append(m_run);
        else
            m_hidden.runs.append(rtfkept::HiddenRun {m_run, m_runFormat});
        m_run.clear();
        return;
    }
    if (m_checkBom) {
        m_checkBom = false;
        if (m_run.startsWith(QChar(0xFEFF)) && m_cursor.position() == 0) {
            m_result.byteOrderMark = true;
            m_run.remove(0, 1);
            if (m_run.isEmpty())
                return;
        }
    }
    m_result.lineSeparators += std::count(m_run.cbegin(), m_run.cend(), QChar(QChar::LineSeparator));
    if (!m_hidden.runs.isEmpty()) {
        // The hidden text before it rides on the first character shown.
        const qsizetype first = m_run.size() > 1 && m_run[0].isHighSurrogate() ? 2 : 1;
        QTextCharFormat carrier = m_runFormat;
        takeHidden(carrier);
        m_cursor.insertText(m_run.first(first), carrier);
        m_run.remove(0, first);
        if (m_run.isEmpty())
            return;
    }
    m_cursor.insertText(m_run, m_runFormat);
    m_run.clear();
}

void Parser::takeHidden(QTextFormat& carrier)
{
    m_hidden.id = ++m_hiddenCount;
    rtfkept::setHiddenText(carrier, m_hidden);
    m_hidden = {};
}

// Hidden text that nothing shown follows in its paragraph stays with the
// paragraph.
void Parser::hiddenToBlock()
{
    if (m_hidden.runs.isEmpty())
        return;
    QTextBlockFormat carrier;
    takeHidden(carrier);
    m_cursor.mergeBlockFormat(carrier);
}

void Parser::setBlockFormat(const QTextBlockFormat& format)
{
    const QTextBlockFormat now = m_cursor.blockFormat();
    if (!rtfkept::hiddenId(now)) {
        m_cursor.setBlockFormat(format);
        return;
    }
    QTextBlockFormat keeping = format;
    rtfkept::setHiddenText(keeping, rtfkept::hiddenText(now));
    m_cursor.setBlockFormat(keeping);
}

void Parser::tablesChanged()
{
    flushRun();
    m_formats.tablesChanged();
    m_runIndex = -1;
    m_runLink = 0;
    m_runHidden = false;
    m_runState = CharState {};
    m_runState.halfPoints = -1; // differs from every real state
    m_charsDirty = true;
    m_codePageDirty = true;
}

void Parser::prepareContent()
{
    m_started = true;
    const int level = para().level();
    const bool opening = level > m_tables.depth();
    if (opening && m_pendingBlocks > 0)
        --m_pendingBlocks; // the table itself begins a new block
    // A lower level is reached before the blocks are inserted and a higher one after them, so that
    // new paragraphs stand outside the inner table and not in one of its cells.
    if (level < m_tables.depth())
        reachTableLevel(level);
    while (m_pendingBlocks > 0) {
        --m_pendingBlocks;
        const ParaState& p = para();
        // The format is passed even when it is the plain one, because insertBlock() without a
        // format takes over the layout of the paragraph before.
        m_cursor.insertBlock(p.sameLayout(ParaState {}) ? QTextBlockFormat() : p.blockFormat());
        m_blockState = p;
    }
    reachTableLevel(level);
}

void Parser::reachTableLevel(int level)
{
    // After a reported move the cursor counts as standing in a block of default layout, so a
    // paragraph with any other layout gets its format set again.
    if (m_tables.reach(level))
        m_blockState = ParaState {};
}

void Parser::paragraphEnd()
{
    if (group().dest != Dest::Body)
        return;
    if (chars().hidden) {
        // A hidden paragraph mark joins its paragraph to the next, as the
        // page shows them; it stays in the hidden text.
        text(QChar(QChar::ParagraphSeparator));
        return;
    }
    settleSurrogate();
    syncRun();
    flushRun();
    if (m_decoder.pending()) {
        m_decoder.flush(m_run);
        flushRun();
    }
    // An empty paragraph of a list has its label too.
    labelParagraph();
    if (m_pendingBlocks == 0 && !para().sameLayout(m_blockState)) {
        m_cursor.setBlockFormat(para().blockFormat());
        m_blockState = para();
    }
    hiddenToBlock();
    ++m_pendingBlocks;
    m_paragraphEnded = true;
}

void Parser::cellEnd()
{
    if (group().dest != Dest::Body)
        return;
    // The cells of a table deeper than the document keeps are paragraphs of
    // the cell at that depth, and its rows end nothing.
    if (para().depth() > MaxTableDepth) {
        paragraphEnd();
        return;
    }
    settleSurrogate();
    ParaState& p = para();
    const int level = std::max(1, p.level());
    if (p.level() < 1)
        p.inTable = true;
    syncRun();
    flushRun();
    if (m_decoder.pending()) {
        m_decoder.flush(m_run);
        flushRun();
    }
    labelParagraph();
    m_pendingBlocks = 0;
    if (m_tables.depth() != level)
        reachTableLevel(level);
    if (!para().sameLayout(m_blockState))
        setBlockFormat(para().blockFormat());
    hiddenToBlock();
    m_tables.endCell();
}

void Parser::rowEnd()
{
    if (group().dest != Dest::Body)
        return;
    if (para().depth() > MaxTableDepth)
        return;
    settleSurrogate();
    m_paragraphContent = m_paragraphLabelled = false;
    const int level = std::max(1, para().level());
    flushRun();
    m_pendingBlocks = 0;
    if (m_tables.depth() > level)
        reachTableLevel(level);
    if (m_tables.depth() == level)
        m_tables.endRow();
}

void Parser::finishPicture()
{
    const Picture picture = m_picture.take();
    if (group().dest == Dest::ShapeInstructions) {
        // A shape shows one picture: its own (pib), not a fill's after it.
        if (group().shape == m_shapeWithPicture)
            return;
        m_shapeWithPicture = group().shape;
    } else if (group().dest != Dest::Body) {
        return;
    }
    if (chars().hidden)
        return;
    const std::optional<QTextImageFormat> image = m_pictures.place(picture);
    if (!image)
        return;
    settleSurrogate();
    syncRun();
    flushRun();
    QTextImageFormat format = *image;
    if (group().link)
        linkFormat(format, group().link);
    if (!m_hidden.runs.isEmpty())
        takeHidden(format);
    m_cursor.insertImage(format);
}

void Parser::beginField()
{
    if (m_fields.size() >= MaxFieldDepth)
        return;
    m_fields.push_back(Field {});
    group().fields = int(m_fields.size());
}

void Parser::beginFieldInstruction()
{
    Group& g = group();
    // An instruction outside a field, or a second one, is nothing to read.
    if (g.fields == 0 || size_t(g.fields) != m_fields.size() || m_fields.back().resultBegun) {
        g.dest = Dest::Skip;
        return;
    }
    g.dest = Dest::FieldInstruction;
    m_instructionDecoder.setCodePage(nameCodePage());
}

void Parser::instructionText(QChar c)
{
    QString& instruction = m_fields.back().instruction;
    if (m_instructionDecoder.pending())
        m_instructionDecoder.flush(instruction);
    if (instruction.size() < MaxInstructionLength)
        instruction.append(c);
}

void Parser::endFieldInstruction()
{
    if (m_instructionDecoder.pending() && !m_fields.empty())
        m_instructionDecoder.flush(m_fields.back().instruction);
}

// The result of a link field keeps the link; the result of any other field
// is text like any other, within whatever link holds the field.
void Parser::beginFieldResult()
{
    Group& g = group();
    if (g.fields == 0 || size_t(g.fields) != m_fields.size())
        return;
    Field& field = m_fields.back();
    if (!field.resultBegun) {
        field.resultBegun = true;
        field.resultMark = m_contentMark;
        const QString target = hyperlinkTarget(field.instruction);
        if (!target.isNull()) {
            m_links.push_back(Link {field.instruction.trimmed(), target});
            field.link = int(m_links.size());
        }
    }
    if (field.link && g.link != field.link) {
        g.link = field.link;
        charsChanged();
    }
}

void Parser::linkFormat(QTextCharFormat& format, int link) const
{
    const Link& l = m_links[size_t(link - 1)];
    format.setAnchor(true);
    format.setAnchorHref(l.target);
    format.setProperty(rtfkept::FieldInstructionProperty, l.instruction);
    format.setProperty(rtfkept::FieldIdProperty, link);
}

// A table nested deeper than the document keeps begins a paragraph of the
// cell it is kept in, as its start would have ended the text before it.
void Parser::enterDepth()
{
    const int depth = para().depth();
    const bool deeper = depth > m_contentDepth && depth > MaxTableDepth;
    m_contentDepth = depth;
    if (!deeper || !m_paragraphContent || m_pendingBlocks > 0)
        return;
    flushRun();
    if (m_decoder.pending()) {
        m_decoder.flush(m_run);
        flushRun();
    }
    m_paragraphContent = false;
    ++m_pendingBlocks;
}

// A paragraph of a list (\lsN) shows the label its list gives it, counted
// among the paragraphs of that list and level, unless the file wrote the
// label out itself (\listtext, \pntext), which is then what shows. Both are
// known only once the paragraph ends, as its properties are the ones its
// end mark carries and blanks may come before a label of the file's own.
// The label takes the look of the paragraph mark, in the level's font.
void Parser::labelParagraph()
{
    const bool labelled = m_paragraphLabelled;
    m_paragraphContent = m_paragraphLabelled = false;
    const ParaState& p = para();
    if (p.list <= 0)
        return;
    const ListTable::Label label = m_lists.next(p.list, p.listLevel);
    if (labelled || label.text.isEmpty() || chars().hidden)
        return;
    CharState state = chars();
    if (label.font >= 0)
        state.font = label.font;
    QTextCursor start(m_cursor.block());
    start.insertText(label.text, m_formats.format(m_formats.indexOf(state)));
}

// Text in a character state other than the group's own, which stays.
void Parser::placeIn(const CharState& state, const QString& text)
{
    const CharState own = chars();
    chars() = state;
    fontChanged();
    this->text(text);
    chars() = own;
    fontChanged();
}

// A SYMBOL field whose result is empty shows the character it names, in
// the font it names (through that font's symbols) and at its size; a
// result with text is what the field shows.
void Parser::finishField(const Field& field, const CharState& fieldChars)
{
    if (field.resultMark >= 0 && field.resultMark != m_contentMark)
        return;
    const std::optional<SymbolField> symbol = symbolField(field.instruction);
    if (!symbol || group().dest != Dest::Body)
        return;
    CharState state = fieldChars;
    if (!symbol->font.isEmpty()) {
        const int named = m_fonts.named(symbol->font);
        if (named != -1)
            state.font = named;
    }
    if (symbol->halfPoints > 0)
        state.halfPoints = symbol->halfPoints;
    const Font* font = m_fonts.find(state.font);
    const bool symbolFont = font && font->symbol;
    char32_t c = char32_t(symbol->code);
    if (isSymbolArea(c) && symbolFont) {
        c = symbolCharacter(font->symbols, static_cast<unsigned char>(c - 0xF000));
    } else if (!symbol->unicode && c <= 0xFF) {
        if (symbolFont) {
            c = symbolCharacter(font->symbols, static_cast<unsigned char>(c));
        } else {
            const CodePage* page = CodePage::get(font && font->codePage ? font->codePage : nameCodePage());
            if (page && c >= 0x80)
                c = page->single(static_cast<unsigned char>(c));
        }
    }
    if (c < 0x20)
        return;
    placeIn(state, QString::fromUcs4(&c, 1));
}

void Parser::finish()
{
    if (group().dest == Dest::Body)
        settleSurrogate();
    if (m_decoder.pending() && group().dest == Dest::Body) {
        syncRun();
        m_decoder.flush(m_run);
    }
    flushRun();
    if (m_paragraphContent && group().dest == Dest::Body)
        labelParagraph();
    // The last paragraph mark of a document ends the paragraph the document
    // ends with anyway; only the ones before it make empty lines.
    if (m_pendingBlocks > 1) {
        m_pendingBlocks -= 1;
        while (m_pendingBlocks > 0) {
            --m_pendingBlocks;
            m_cursor.insertBlock();
        }
    }
    if (!para().sameLayout(m_blockState) && m_tables.depth() == 0)
        setBlockFormat(para().blockFormat());
    hiddenToBlock();
    m_tables.finish();
}

} // namespace

bool RtfReader::isRtf(QByteArrayView data)
{
    // Only these five bytes are compared, so a blank or a byte order mark before the brace gives
    // false. read() does not make this test itself.
    return data.startsWith("{\\rtf");
}

RtfReadResult RtfReader::read(QByteArrayView data, QTextDocument& document, const RtfReadOptions& options)
{
    const bool undo = document.isUndoRedoEnabled();
    // With undo off, the inserts of the load are not recorded. Switching it off also clears the
    // undo history the document had, and restoring the setting below does not bring that back.
    document.setUndoRedoEnabled(false);
    document.clear();
    // One edit for the whole load: a view's layout hears of it once, not
    // once per run.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    RtfReadResult result = Parser(data, document, options).run();
    edit.endEditBlock();
    document.setUndoRedoEnabled(undo);
    return result;
}
