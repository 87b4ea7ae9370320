#include "platform/rtf/RtfReader.h"

#include "platform/text/CodePage.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Deeper groups than this share the state of the deepest one kept, so that
// a flood of braces costs no memory of its own.
constexpr int MaxGroupDepth = 1024;
constexpr int MaxTableDepth = 8;
constexpr size_t MaxColumns = 64;
constexpr size_t MaxTabs = 64;
constexpr int MaxLength = 1000000; // twips, some 17 metres: no page is wider
constexpr int MaxNameLength = 32;

enum class Dest : unsigned char {
    Body,
    Skip,
    FontTable,
    ColorTable,
    Picture,
    // Inside \upr: the ANSI rendering, passed over in favour of its \ud.
    Upr,
};

enum class Word : unsigned char {
    Unknown,
    // Destinations
    Fonttbl,
    Colortbl,
    Pict,
    SkipDest,
    Shppict,
    Upr,
    Ud,
    // Header
    Ansi,
    Mac,
    Pc,
    Pca,
    Ansicpg,
    Deff,
    Uc,
    U,
    Bin,
    // Font table
    F,
    Fcharset,
    Cpg,
    Fnil,
    Froman,
    Fswiss,
    Fmodern,
    Fscript,
    Fdecor,
    Ftech,
    Fbidi,
    Fprq,
    // Colour table
    Red,
    Green,
    Blue,
    // Character formatting
    Plain,
    Fs,
    B,
    I,
    Ul,
    Ulnone,
    Strike,
    Striked,
    Cf,
    Cb,
    Highlight,
    Chcbpat,
    Super,
    Sub,
    Nosupersub,
    V,
    // Paragraphs
    Par,
    Pard,
    Line,
    Tab,
    Ql,
    Qr,
    Qc,
    Qj,
    Li,
    Ri,
    Fi,
    Sb,
    Sa,
    Tx,
    Tqr,
    Tqc,
    Tqdec,
    // Tables
    Trowd,
    Cellx,
    Intbl,
    Itap,
    Cell,
    Nestcell,
    Row,
    Nestrow,
    // Pictures
    Pngblip,
    Jpegblip,
    Dibitmap,
    Wbitmap,
    Emfblip,
    Wmetafile,
    Macpict,
    Picw,
    Pich,
    Picwgoal,
    Pichgoal,
    Picscalex,
    Picscaley,
    // Characters
    Emdash,
    Endash,
    Emspace,
    Enspace,
    Qmspace,
    Bullet,
    Lquote,
    Rquote,
    Ldblquote,
    Rdblquote,
    Zwj,
    Zwnj,
    Ltrmark,
    Rtlmark,
    Zwbo,
    Zwnbo,
    Chftn,
};

const std::unordered_map<std::string_view, Word>& words()
{
    static const std::unordered_map<std::string_view, Word> table = [] {
        std::unordered_map<std::string_view, Word> t {
            {"fonttbl", Word::Fonttbl},
            {"colortbl", Word::Colortbl},
            {"pict", Word::Pict},
            {"shppict", Word::Shppict},
            {"nesttableprops", Word::Shppict},
            {"upr", Word::Upr},
            {"ud", Word::Ud},
            {"ansi", Word::Ansi},
            {"mac", Word::Mac},
            {"pc", Word::Pc},
            {"pca", Word::Pca},
            {"ansicpg", Word::Ansicpg},
            {"deff", Word::Deff},
            {"uc", Word::Uc},
            {"u", Word::U},
            {"bin", Word::Bin},
            {"f", Word::F},
            {"fcharset", Word::Fcharset},
            {"cpg", Word::Cpg},
            {"fnil", Word::Fnil},
            {"froman", Word::Froman},
            {"fswiss", Word::Fswiss},
            {"fmodern", Word::Fmodern},
            {"fscript", Word::Fscript},
            {"fdecor", Word::Fdecor},
            {"ftech", Word::Ftech},
            {"fbidi", Word::Fbidi},
            {"fprq", Word::Fprq},
            {"red", Word::Red},
            {"green", Word::Green},
            {"blue", Word::Blue},
            {"plain", Word::Plain},
            {"fs", Word::Fs},
            {"b", Word::B},
            {"i", Word::I},
            {"ul", Word::Ul},
            {"uld", Word::Ul},
            {"uldash", Word::Ul},
            {"uldashd", Word::Ul},
            {"uldashdd", Word::Ul},
            {"uldb", Word::Ul},
            {"ulth", Word::Ul},
            {"ulw", Word::Ul},
            {"ulwave", Word::Ul},
            {"ulnone", Word::Ulnone},
            {"strike", Word::Strike},
            {"striked", Word::Striked},
            {"cf", Word::Cf},
            {"cb", Word::Cb},
            {"highlight", Word::Highlight},
            {"chcbpat", Word::Chcbpat},
            {"super", Word::Super},
            {"sub", Word::Sub},
            {"nosupersub", Word::Nosupersub},
            {"v", Word::V},
            {"par", Word::Par},
            {"sect", Word::Par},
            {"page", Word::Par},
            {"column", Word::Par},
            {"pard", Word::Pard},
            {"line", Word::Line},
            {"tab", Word::Tab},
            {"ql", Word::Ql},
            {"qr", Word::Qr},
            {"qc", Word::Qc},
            {"qj", Word::Qj},
            {"li", Word::Li},
            {"lin", Word::Li},
            {"ri", Word::Ri},
            {"rin", Word::Ri},
            {"fi", Word::Fi},
            {"sb", Word::Sb},
            {"sa", Word::Sa},
            {"tx", Word::Tx},
            {"tqr", Word::Tqr},
            {"tqc", Word::Tqc},
            {"tqdec", Word::Tqdec},
            {"trowd", Word::Trowd},
            {"cellx", Word::Cellx},
            {"intbl", Word::Intbl},
            {"itap", Word::Itap},
            {"cell", Word::Cell},
            {"nestcell", Word::Nestcell},
            {"row", Word::Row},
            {"nestrow", Word::Nestrow},
            {"pngblip", Word::Pngblip},
            {"jpegblip", Word::Jpegblip},
            {"dibitmap", Word::Dibitmap},
            {"wbitmap", Word::Wbitmap},
            {"emfblip", Word::Emfblip},
            {"wmetafile", Word::Wmetafile},
            {"macpict", Word::Macpict},
            {"picw", Word::Picw},
            {"pich", Word::Pich},
            {"picwgoal", Word::Picwgoal},
            {"pichgoal", Word::Pichgoal},
            {"picscalex", Word::Picscalex},
            {"picscaley", Word::Picscaley},
            {"emdash", Word::Emdash},
            {"endash", Word::Endash},
            {"emspace", Word::Emspace},
            {"enspace", Word::Enspace},
            {"qmspace", Word::Qmspace},
            {"bullet", Word::Bullet},
            {"lquote", Word::Lquote},
            {"rquote", Word::Rquote},
            {"ldblquote", Word::Ldblquote},
            {"rdblquote", Word::Rdblquote},
            {"zwj", Word::Zwj},
            {"zwnj", Word::Zwnj},
            {"ltrmark", Word::Ltrmark},
            {"rtlmark", Word::Rtlmark},
            {"zwbo", Word::Zwbo},
            {"zwnbo", Word::Zwnbo},
            {"chftn", Word::Chftn},
        };
        // Destinations whose content is never body text.
        for (const char* name :
            {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
                "footerf", "footnote", "annotation", "atnid", "atnauthor", "atndate", "atnref", "atnparent",
                "atnicn", "atntime", "fldinst", "nonshppict", "listtable", "listoverridetable", "revtbl",
                "rsidtbl", "pgdsctbl", "xmlnstbl", "filetbl", "generator", "themedata", "colorschememapping",
                "latentstyles", "datastore", "mmathPr", "template", "userprops", "docvar", "bkmkstart",
                "bkmkend", "pn", "pntxta", "pntxtb", "xe", "tc", "txe", "shpinst", "do", "objdata",
                "objclass", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "private", "pgptbl", "protusertbl",
                "wgrffmtfilter", "passwordhash", "fchars", "lchars", "author", "operator", "title", "subject",
                "keywords", "comment", "doccomm", "company", "manager", "category", "hlinkbase", "falt",
                "panose", "listpicture", "picprop", "blipuid", "sp", "oldcprops", "oldpprops", "oldsprops",
                "oldtprops", "mmath", "factoidname", "nonesttables"}) {
            t.emplace(name, Word::SkipDest);
        }
        return t;
    }();
    return table;
}

// The words the highlighter writes for every token are found without hashing.
Word lookUp(std::string_view name)
{
    if (name == "cf")
        return Word::Cf;
    if (name == "par")
        return Word::Par;
    if (name.size() == 1) {
        switch (name[0]) {
        case 'b':
            return Word::B;
        case 'i':
            return Word::I;
        case 'f':
            return Word::F;
        case 'u':
            return Word::U;
        default:
            break;
        }
    }
    const auto& table = words();
    const auto it = table.find(name);
    return it == table.end() ? Word::Unknown : it->second;
}

struct Font {
    QString name;
    int codePage = 0; // 0: the document's own
    int family = 0;
    int pitch = 0;
    bool symbol = false;
};

enum class Vertical : unsigned char { Normal, Super, Sub };

struct CharState {
    int font = -1;
    int halfPoints = 24;
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    Vertical vertical = Vertical::Normal;

    bool operator==(const CharState&) const = default;
};

size_t qHash(const CharState& s, size_t seed = 0)
{
    return qHashMulti(seed, s.font, s.halfPoints, s.foreground, s.background,
        int(s.bold) | int(s.italic) << 1 | int(s.underline) << 2 | int(s.strike) << 3 | int(s.vertical) << 4);
}

struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    bool inTable = false;
    int itap = 0;
    // Tab stops: position in twips, and the kind of the stop in the top bits.
    std::vector<int> tabs;

    bool sameLayout(const ParaState& o) const
    {
        return alignment == o.alignment && leftIndent == o.leftIndent && rightIndent == o.rightIndent
            && firstIndent == o.firstIndent && spaceBefore == o.spaceBefore && spaceAfter == o.spaceAfter
            && tabs == o.tabs;
    }
    int level() const { return std::min(itap > 0 ? itap : (inTable ? 1 : 0), MaxTableDepth); }
};

struct Group {
    CharState chars;
    ParaState para;
    int uc = 1;
    Dest dest = Dest::Body;
};

enum class PictureKind : unsigned char { None, Png, Jpeg, Dib, Other };

struct TableLevel {
    QTextTable* table = nullptr;
    int row = 0;
    int column = 0;
    bool cellEnded = false;
    bool rowEnded = false;
};

class Parser {
public:
    Parser(QByteArrayView data, QTextDocument& document, const RtfReadOptions& options)
        : m_p(reinterpret_cast<const unsigned char*>(data.data()))
        , m_end(m_p + data.size())
        , m_document(document)
        , m_cursor(&document)
        , m_defaultCodePage(options.defaultCodePage)
        , m_decoder(options.defaultCodePage)
        , m_cellBudget(4096 + data.size() / 2)
    {
        m_groups.reserve(64);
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
    void word(Word w, bool hasParam, int param);
    void byte(unsigned char b);
    void text(QChar c);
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
    void fontNameBytes();
    void endFontName();
    int currentCodePage();
    void refreshCodePage();
    void syncRun();
    void flushRun();
    QTextCharFormat formatOf(const CharState& state) const;
    int formatIndexOf(const CharState& state);
    void tablesChanged();
    QTextBlockFormat blockFormatOf(const ParaState& state) const;

    void prepareContent();
    void paragraphEnd();
    void cellEnd();
    void rowEnd();
    void ensureTableLevel(int level);
    void resolveCell(TableLevel& level);
    bool spendCells(qint64 cells)
    {
        if (cells > m_cellBudget)
            return false;
        m_cellBudget -= cells;
        return true;
    }
    void finishPicture();
    void finish();

    const unsigned char* m_p;
    const unsigned char* m_end;
    QTextDocument& m_document;
    QTextCursor m_cursor;
    int m_defaultCodePage;
    int m_documentCodePage = 0;
    int m_defaultFont = 0;
    int m_depthOverflow = 0;
    int m_skip = 0; // characters still to pass over after \uN
    bool m_ignorable = false;
    bool m_started = false; // any content has been placed
    bool m_checkBom = true;
    bool m_closed = false;
    RtfReadResult m_result;

    std::vector<Group> m_groups;
    QHash<int, Font> m_fonts;
    int m_fontNumber = -1;
    QByteArray m_fontName;
    QString m_fontNameText;
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    ByteDecoder m_decoder;
    bool m_codePageDirty = true;
    bool m_symbol = false;
    bool m_charsDirty = true;
    CharState m_runState;
    QTextCharFormat m_runFormat;
    QString m_run;
    QHash<CharState, int> m_formatIndex;
    std::vector<QTextCharFormat> m_distinctFormats;
    int m_runIndex = -1;

    int m_pendingBlocks = 0;
    ParaState m_blockState; // layout given to the current block
    std::vector<TableLevel> m_tables;
    std::vector<int> m_cellx; // right edges of the row's cells, in twips
    Word m_tabKind = Word::Unknown; // of the tab stop being defined
    qint64 m_cellBudget;

    PictureKind m_pictureKind = PictureKind::None;
    QByteArray m_picture;
    int m_nibble = -1;
    int m_picw = 0, m_pich = 0, m_picwGoal = 0, m_pichGoal = 0, m_scaleX = 100, m_scaleY = 100;
    int m_imageCount = 0;
    QHash<QByteArray, QString> m_imageNames;
    int m_footnotes = 0;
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
            if (dest == Dest::Body && m_skip == 0 && c >= 0x20 && c < 0x80 && !chars().hidden) {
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
        endFontName();
        tablesChanged();
    }
    if (closing.dest == Dest::ColorTable && now.dest != Dest::ColorTable)
        tablesChanged();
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

    const Word w = lookUp(name);

    if (m_ignorable) {
        m_ignorable = false;
        if (w == Word::Unknown || w == Word::SkipDest) {
            group().dest = Dest::Skip;
            return;
        }
    }
    if (group().dest == Dest::Skip) {
        if (w == Word::Bin && hasParam)
            m_p += std::min<ptrdiff_t>(std::max(param, 0), m_end - m_p);
        return;
    }
    if (m_skip > 0 && w != Word::Bin) {
        --m_skip;
        return;
    }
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
            m_fontName.append(char(value));
            return;
        }
        if (dest == Dest::Body)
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
            m_fontName.append(char(symbol));
        else if (dest == Dest::Body)
            text(QChar(symbol));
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

void Parser::word(Word w, bool hasParam, int param)
{
    Group& g = group();
    const int on = hasParam ? param : 1;
    switch (w) {
    case Word::Unknown:
        return;
    case Word::SkipDest:
        g.dest = Dest::Skip;
        return;
    case Word::Fonttbl:
        g.dest = Dest::FontTable;
        m_fontNumber = -1;
        m_fontName.clear();
        m_fontNameText.clear();
        return;
    case Word::Colortbl:
        g.dest = Dest::ColorTable;
        m_colors.clear();
        m_colorSet = false;
        m_red = m_green = m_blue = 0;
        return;
    case Word::Pict:
        g.dest = Dest::Picture;
        m_pictureKind = PictureKind::None;
        m_picture.clear();
        m_nibble = -1;
        m_picw = m_pich = m_picwGoal = m_pichGoal = 0;
        m_scaleX = m_scaleY = 100;
        return;
    case Word::Shppict:
        return;
    case Word::Upr:
        if (g.dest == Dest::Body)
            g.dest = Dest::Upr;
        return;
    case Word::Ud:
        if (g.dest == Dest::Upr)
            g.dest = Dest::Body;
        return;
    case Word::Bin: {
        const ptrdiff_t n = std::min<ptrdiff_t>(std::max(hasParam ? param : 0, 0), m_end - m_p);
        if (g.dest == Dest::Picture) {
            m_picture.append(reinterpret_cast<const char*>(m_p), n);
            m_nibble = -1;
        }
        m_p += n;
        if (m_skip > 0)
            --m_skip;
        return;
    }
    case Word::Ansi:
        return;
    case Word::Mac:
        if (!m_documentCodePage)
            m_documentCodePage = 10000;
        m_codePageDirty = true;
        return;
    case Word::Pc:
        if (!m_documentCodePage)
            m_documentCodePage = 437;
        m_codePageDirty = true;
        return;
    case Word::Pca:
        if (!m_documentCodePage)
            m_documentCodePage = 850;
        m_codePageDirty = true;
        return;
    case Word::Ansicpg:
        if (hasParam && CodePage::get(param)) {
            m_documentCodePage = param;
            m_codePageDirty = true;
        }
        return;
    case Word::Deff:
        m_defaultFont = param;
        fontChanged();
        return;
    case Word::Uc:
        g.uc = std::max(0, param);
        return;
    case Word::U: {
        if (g.dest == Dest::FontTable) {
            int code = param < 0 ? param + 65536 : param;
            fontNameBytes();
            m_fontNameText.append(
                code >= 0 && code <= 0xFFFF ? QChar(char16_t(code)) : QChar::ReplacementCharacter);
            m_skip = g.uc;
            return;
        }
        if (g.dest != Dest::Body)
            return;
        int code = param;
        if (code < 0)
            code += 65536;
        text(code >= 0 && code <= 0xFFFF ? QChar(char16_t(code)) : QChar::ReplacementCharacter);
        m_skip = g.uc;
        return;
    }
    default:
        break;
    }

    if (g.dest == Dest::FontTable) {
        switch (w) {
        case Word::F:
            endFontName();
            m_fontNumber = param;
            m_fonts[param] = Font {};
            return;
        case Word::Fcharset:
            if (m_fontNumber >= 0) {
                const int cp = codePageOfCharset(param);
                m_fonts[m_fontNumber].symbol = cp == 42;
                if (cp != 42 && !m_fonts[m_fontNumber].codePage)
                    m_fonts[m_fontNumber].codePage = cp;
            }
            return;
        case Word::Cpg:
            if (m_fontNumber >= 0 && CodePage::get(param))
                m_fonts[m_fontNumber].codePage = param;
            return;
        case Word::Fnil:
        case Word::Froman:
        case Word::Fswiss:
        case Word::Fmodern:
        case Word::Fscript:
        case Word::Fdecor:
        case Word::Ftech:
        case Word::Fbidi:
            if (m_fontNumber >= 0)
                m_fonts[m_fontNumber].family = int(w) - int(Word::Fnil);
            return;
        case Word::Fprq:
            if (m_fontNumber >= 0)
                m_fonts[m_fontNumber].pitch = param;
            return;
        default:
            return;
        }
    }
    if (g.dest == Dest::ColorTable) {
        switch (w) {
        case Word::Red:
            m_red = std::clamp(param, 0, 255);
            m_colorSet = true;
            return;
        case Word::Green:
            m_green = std::clamp(param, 0, 255);
            m_colorSet = true;
            return;
        case Word::Blue:
            m_blue = std::clamp(param, 0, 255);
            m_colorSet = true;
            return;
        default:
            return;
        }
    }
    if (g.dest == Dest::Picture) {
        switch (w) {
        case Word::Pngblip:
            m_pictureKind = PictureKind::Png;
            return;
        case Word::Jpegblip:
            m_pictureKind = PictureKind::Jpeg;
            return;
        case Word::Dibitmap:
            m_pictureKind = PictureKind::Dib;
            return;
        case Word::Wbitmap:
        case Word::Emfblip:
        case Word::Wmetafile:
        case Word::Macpict:
            m_pictureKind = PictureKind::Other;
            return;
        case Word::Picw:
            m_picw = param;
            return;
        case Word::Pich:
            m_pich = param;
            return;
        case Word::Picwgoal:
            m_picwGoal = param;
            return;
        case Word::Pichgoal:
            m_pichGoal = param;
            return;
        case Word::Picscalex:
            m_scaleX = param;
            return;
        case Word::Picscaley:
            m_scaleY = param;
            return;
        default:
            return;
        }
    }

    CharState& c = g.chars;
    ParaState& p = g.para;
    switch (w) {
    case Word::F:
        if (c.font != param) {
            c.font = param;
            fontChanged();
        }
        return;
    case Word::Plain:
        c = CharState {};
        fontChanged();
        return;
    case Word::Fs:
        c.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : 24;
        charsChanged();
        return;
    case Word::B:
        c.bold = on != 0;
        charsChanged();
        return;
    case Word::I:
        c.italic = on != 0;
        charsChanged();
        return;
    case Word::Ul:
        c.underline = on != 0;
        charsChanged();
        return;
    case Word::Ulnone:
        c.underline = false;
        charsChanged();
        return;
    case Word::Strike:
    case Word::Striked:
        c.strike = on != 0;
        charsChanged();
        return;
    case Word::Cf:
        c.foreground = param;
        charsChanged();
        return;
    case Word::Cb:
    case Word::Highlight:
    case Word::Chcbpat:
        c.background = param;
        charsChanged();
        return;
    case Word::Super:
        c.vertical = on ? Vertical::Super : Vertical::Normal;
        charsChanged();
        return;
    case Word::Sub:
        c.vertical = on ? Vertical::Sub : Vertical::Normal;
        charsChanged();
        return;
    case Word::Nosupersub:
        c.vertical = Vertical::Normal;
        charsChanged();
        return;
    case Word::V:
        c.hidden = on != 0;
        charsChanged();
        return;
    case Word::Par:
        paragraphEnd();
        return;
    case Word::Pard:
        p = ParaState {};
        return;
    case Word::Line:
        text(QChar::LineSeparator);
        return;
    case Word::Tab:
        text(QLatin1Char('\t'));
        return;
    case Word::Ql:
        p.alignment = Qt::AlignLeft;
        return;
    case Word::Qr:
        p.alignment = Qt::AlignRight;
        return;
    case Word::Qc:
        p.alignment = Qt::AlignHCenter;
        return;
    case Word::Qj:
        p.alignment = Qt::AlignJustify;
        return;
    case Word::Li:
        p.leftIndent = param;
        return;
    case Word::Ri:
        p.rightIndent = param;
        return;
    case Word::Fi:
        p.firstIndent = param;
        return;
    case Word::Sb:
        p.spaceBefore = param;
        return;
    case Word::Sa:
        p.spaceAfter = param;
        return;
    case Word::Tqr:
    case Word::Tqc:
    case Word::Tqdec:
        m_tabKind = w;
        return;
    case Word::Tx:
        if (p.tabs.size() < MaxTabs && param >= 0) {
            const int kind = m_tabKind == Word::Tqr ? 1
                : m_tabKind == Word::Tqc            ? 2
                : m_tabKind == Word::Tqdec          ? 3
                                                    : 0;
            p.tabs.push_back(std::min(param, 0xFFFFFF) | kind << 24);
        }
        m_tabKind = Word::Unknown;
        return;
    case Word::Trowd:
        m_cellx.clear();
        return;
    case Word::Cellx:
        if (m_cellx.size() < MaxColumns)
            m_cellx.push_back(std::clamp(param, 0, MaxLength));
        return;
    case Word::Intbl:
        p.inTable = true;
        return;
    case Word::Itap:
        p.itap = std::clamp(param, 0, MaxTableDepth);
        return;
    case Word::Cell:
    case Word::Nestcell:
        cellEnd();
        return;
    case Word::Row:
    case Word::Nestrow:
        rowEnd();
        return;
    case Word::Emdash:
        text(QChar(0x2014));
        return;
    case Word::Endash:
        text(QChar(0x2013));
        return;
    case Word::Emspace:
        text(QChar(0x2003));
        return;
    case Word::Enspace:
        text(QChar(0x2002));
        return;
    case Word::Qmspace:
        text(QChar(0x2005));
        return;
    case Word::Bullet:
        text(QChar(0x2022));
        return;
    case Word::Lquote:
        text(QChar(0x2018));
        return;
    case Word::Rquote:
        text(QChar(0x2019));
        return;
    case Word::Ldblquote:
        text(QChar(0x201C));
        return;
    case Word::Rdblquote:
        text(QChar(0x201D));
        return;
    case Word::Zwj:
        text(QChar(0x200D));
        return;
    case Word::Zwnj:
        text(QChar(0x200C));
        return;
    case Word::Ltrmark:
        text(QChar(0x200E));
        return;
    case Word::Rtlmark:
        text(QChar(0x200F));
        return;
    case Word::Zwbo:
        text(QChar(0x200B));
        return;
    case Word::Zwnbo:
        text(QChar(0xFEFF));
        return;
    case Word::Chftn:
        // The citation mark of a footnote: the footnote's number in the body.
        text(QString::number(++m_footnotes));
        return;
    default:
        return;
    }
}

// A font's name is in the font's own code page, known by the time the name
// comes, as \fcharset stands before it.
void Parser::fontNameBytes()
{
    if (m_fontName.isEmpty())
        return;
    int cp = 0;
    const auto it = m_fonts.constFind(m_fontNumber);
    if (it != m_fonts.constEnd() && !it->symbol)
        cp = it->codePage;
    if (!cp)
        cp = m_documentCodePage ? m_documentCodePage : m_defaultCodePage;
    const CodePage* page = CodePage::get(cp);
    if (!page)
        page = CodePage::get(1252);
    m_fontNameText.append(page ? page->decode(m_fontName) : QString::fromLatin1(m_fontName));
    m_fontName.clear();
}

void Parser::endFontName()
{
    fontNameBytes();
    if (m_fontNumber >= 0 && !m_fontNameText.trimmed().isEmpty())
        m_fonts[m_fontNumber].name = m_fontNameText.trimmed();
    m_fontNameText.clear();
}

int Parser::currentCodePage()
{
    const int number = chars().font >= 0 ? chars().font : m_defaultFont;
    const auto it = m_fonts.constFind(number);
    if (it != m_fonts.constEnd()) {
        if (it->symbol)
            return 42;
        if (it->codePage)
            return it->codePage;
    }
    return m_documentCodePage ? m_documentCodePage : m_defaultCodePage;
}

// Symbol fonts draw their own glyphs at byte positions; Windows gives them
// the private-use characters U+F020 to U+F0FF, which those fonts carry.
QChar symbolCharacter(unsigned char b)
{
    return b >= 0x20 ? QChar(char16_t(0xF000 + b)) : QChar(char16_t(b));
}

void Parser::byte(unsigned char b)
{
    const Dest dest = group().dest;
    if (dest == Dest::Body) {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (chars().hidden)
            return;
        refreshCodePage();
        if (m_symbol) {
            text(symbolCharacter(b));
            return;
        }
        syncRun();
        m_decoder.feed(b, m_run);
        return;
    }
    if (dest == Dest::FontTable) {
        if (m_skip > 0)
            --m_skip;
        else if (b == ';')
            endFontName();
        else if (b >= 0x20) {
            m_fontName.append(char(b));
        }
        return;
    }
    if (dest == Dest::ColorTable) {
        if (b == ';') {
            m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
            m_colorSet = false;
            m_red = m_green = m_blue = 0;
        }
        return;
    }
    if (dest == Dest::Picture) {
        int v;
        if (b >= '0' && b <= '9')
            v = b - '0';
        else if (b >= 'a' && b <= 'f')
            v = b - 'a' + 10;
        else if (b >= 'A' && b <= 'F')
            v = b - 'A' + 10;
        else
            return;
        if (m_nibble < 0) {
            m_nibble = v;
        } else {
            m_picture.append(char(m_nibble << 4 | v));
            m_nibble = -1;
        }
    }
}

void Parser::refreshCodePage()
{
    if (!m_codePageDirty)
        return;
    m_codePageDirty = false;
    const int cp = currentCodePage();
    m_symbol = cp == 42;
    if (!m_symbol) {
        m_decoder.setCodePage(cp, &m_run);
        // Bytes in a code page the document itself names are the writer's
        // text; bytes in the caller's are a source's, kept byte for byte.
        m_decoder.setWesternLoneLeads(cp != m_defaultCodePage || m_documentCodePage != 0);
    }
}

void Parser::textRun(const unsigned char* begin, const unsigned char* end)
{
    refreshCodePage();
    if (m_symbol) {
        for (const unsigned char* b = begin; b < end; ++b)
            text(symbolCharacter(*b));
        return;
    }
    syncRun();
    if (m_decoder.pending())
        m_decoder.flush(m_run);
    m_run.append(QLatin1StringView(reinterpret_cast<const char*>(begin), end - begin));
}

void Parser::text(QChar c)
{
    const Dest dest = group().dest;
    if (dest == Dest::FontTable) {
        return;
    }
    if (dest != Dest::Body || chars().hidden)
        return;
    syncRun();
    if (m_decoder.pending())
        m_decoder.flush(m_run);
    m_run.append(c);
}

// Makes the run being collected the one of the current character state,
// and the cursor's place the one of the current paragraph.
void Parser::syncRun()
{
    if (!m_started || m_pendingBlocks || para().level() != int(m_tables.size())
        || (!m_tables.empty() && (m_tables.back().cellEnded || m_tables.back().rowEnded))) {
        flushRun();
        prepareContent();
    }
    if (m_charsDirty) {
        m_charsDirty = false;
        const CharState& now = chars();
        if (!(now == m_runState)) {
            // Switches that end in the same look (the highlighter's colour 0
            // and colour 6 may both be black) continue the run: one insert
            // per visible change is what keeps loading near the floor.
            const int index = formatIndexOf(now);
            m_runState = now;
            if (index != m_runIndex) {
                // A run's last bytes may still wait for a trail byte; they
                // belong to the character being completed, whatever its format.
                flushRun();
                m_runIndex = index;
                m_runFormat = m_distinctFormats[size_t(index)];
            }
        }
    }
}

void Parser::flushRun()
{
    if (m_run.isEmpty())
        return;
    if (m_checkBom) {
        m_checkBom = false;
        if (m_run.startsWith(QChar(0xFEFF)) && m_cursor.position() == 0) {
            m_result.byteOrderMark = true;
            m_run.remove(0, 1);
            if (m_run.isEmpty())
                return;
        }
    }
    m_cursor.insertText(m_run, m_runFormat);
    m_run.clear();
}

// Formats are built from the font and colour tables; new tables make new ones.
void Parser::tablesChanged()
{
    flushRun();
    m_formatIndex.clear();
    m_distinctFormats.clear();
    m_runIndex = -1;
    m_runState = CharState {};
    m_runState.halfPoints = -1; // differs from every real state
    m_charsDirty = true;
    m_codePageDirty = true;
}

int Parser::formatIndexOf(const CharState& state)
{
    const auto it = m_formatIndex.constFind(state);
    if (it != m_formatIndex.constEnd())
        return *it;
    const QTextCharFormat f = formatOf(state);
    int index = -1;
    const size_t searched = std::min<size_t>(m_distinctFormats.size(), 256);
    for (size_t i = 0; i < searched; ++i) {
        if (m_distinctFormats[i] == f) {
            index = int(i);
            break;
        }
    }
    if (index < 0) {
        index = int(m_distinctFormats.size());
        m_distinctFormats.push_back(f);
    }
    m_formatIndex.insert(state, index);
    return index;
}

QTextCharFormat Parser::formatOf(const CharState& state) const
{
    CharState key = state;
    if (key.font < 0)
        key.font = m_defaultFont;
    QTextCharFormat f;
    const auto font = m_fonts.constFind(key.font);
    if (font != m_fonts.constEnd() && !font->name.isEmpty())
        f.setFontFamilies(QStringList {font->name});
    f.setFontPointSize(key.halfPoints / 2.0);
    if (key.bold)
        f.setFontWeight(QFont::Bold);
    if (key.italic)
        f.setFontItalic(true);
    if (key.underline)
        f.setFontUnderline(true);
    if (key.strike)
        f.setFontStrikeOut(true);
    if (key.foreground >= 0 && key.foreground < int(m_colors.size()) && m_colors[key.foreground].isValid())
        f.setForeground(m_colors[key.foreground]);
    if (key.background > 0 && key.background < int(m_colors.size()) && m_colors[key.background].isValid())
        f.setBackground(m_colors[key.background]);
    if (key.vertical == Vertical::Super)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (key.vertical == Vertical::Sub)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
}

QTextBlockFormat Parser::blockFormatOf(const ParaState& state) const
{
    QTextBlockFormat f;
    f.setAlignment(state.alignment);
    // Twips to the document's pixels at 96 per inch.
    f.setLeftMargin(state.leftIndent / 15.0);
    f.setRightMargin(state.rightIndent / 15.0);
    f.setTextIndent(state.firstIndent / 15.0);
    f.setTopMargin(state.spaceBefore / 15.0);
    f.setBottomMargin(state.spaceAfter / 15.0);
    if (!state.tabs.empty()) {
        QList<QTextOption::Tab> tabs;
        for (const int tab : state.tabs) {
            static constexpr QTextOption::TabType kinds[] = {QTextOption::LeftTab, QTextOption::RightTab,
                QTextOption::CenterTab, QTextOption::DelimiterTab};
            tabs.append(QTextOption::Tab((tab & 0xFFFFFF) / 15.0, kinds[tab >> 24 & 3],
                (tab >> 24 & 3) == 3 ? QLatin1Char('.') : QChar()));
        }
        f.setTabPositions(tabs);
    }
    return f;
}

void Parser::prepareContent()
{
    m_started = true;
    const int level = para().level();
    const bool opening = level > int(m_tables.size());
    if (opening && m_pendingBlocks > 0)
        --m_pendingBlocks; // the table itself begins a new block
    const int before = int(m_tables.size());
    if (level < before)
        ensureTableLevel(level);
    while (m_pendingBlocks > 0) {
        --m_pendingBlocks;
        const ParaState& p = para();
        m_cursor.insertBlock(p.sameLayout(ParaState {}) ? QTextBlockFormat() : blockFormatOf(p));
        m_blockState = p;
    }
    ensureTableLevel(level);
}

void Parser::ensureTableLevel(int level)
{
    while (int(m_tables.size()) > level) {
        const QTextTable* table = m_tables.back().table;
        m_cursor.setPosition(table->lastPosition() + 1);
        m_tables.pop_back();
        m_blockState = ParaState {};
    }
    if (!m_tables.empty())
        resolveCell(m_tables.back());
    while (int(m_tables.size()) < level) {
        QTextTableFormat format;
        format.setBorder(1);
        format.setCellPadding(2);
        format.setCellSpacing(0);
        int columns = 1;
        // A nested table's row properties come after its cells; only the
        // outer one knows its columns in advance.
        if (m_tables.empty() && !m_cellx.empty() && spendCells(qint64(m_cellx.size()))) {
            columns = int(m_cellx.size());
            QList<QTextLength> widths;
            int left = 0;
            for (const int right : m_cellx) {
                widths.append(QTextLength(QTextLength::FixedLength, std::max(right - left, 15) / 15.0));
                left = std::max(left, right);
            }
            format.setColumnWidthConstraints(widths);
        }
        TableLevel t;
        t.table = m_cursor.insertTable(1, columns, format);
        m_tables.push_back(t);
        m_blockState = ParaState {};
    }
}

void Parser::resolveCell(TableLevel& level)
{
    if (!level.cellEnded && !level.rowEnded)
        return;
    QTextTable* table = level.table;
    // A new row costs a cell per column and a new column one per row: the
    // cells a document may make are bounded by its size, so that a short run
    // of \cell and \row cannot build a table of millions of cells. Past
    // that, the text goes on in the cell it is in.
    if (level.rowEnded) {
        if (level.row + 1 < table->rows() || spendCells(table->columns())) {
            ++level.row;
            level.column = 0;
            if (level.row >= table->rows())
                table->appendRows(1);
        }
    } else if (level.column + 1 < table->columns() || spendCells(table->rows())) {
        ++level.column;
        if (level.column >= table->columns())
            table->appendColumns(1);
    }
    level.cellEnded = level.rowEnded = false;
    m_cursor = table->cellAt(level.row, level.column).firstCursorPosition();
    m_blockState = ParaState {};
}

void Parser::paragraphEnd()
{
    if (group().dest != Dest::Body)
        return;
    syncRun();
    flushRun();
    if (m_decoder.pending()) {
        m_decoder.flush(m_run);
        flushRun();
    }
    if (m_pendingBlocks == 0 && !para().sameLayout(m_blockState)) {
        m_cursor.setBlockFormat(blockFormatOf(para()));
        m_blockState = para();
    }
    ++m_pendingBlocks;
}

void Parser::cellEnd()
{
    if (group().dest != Dest::Body)
        return;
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
    m_pendingBlocks = 0;
    if (int(m_tables.size()) != level)
        ensureTableLevel(level);
    if (!para().sameLayout(m_blockState))
        m_cursor.setBlockFormat(blockFormatOf(para()));
    if (!m_tables.empty())
        m_tables.back().cellEnded = true;
}

void Parser::rowEnd()
{
    if (group().dest != Dest::Body)
        return;
    const int level = std::max(1, para().level());
    flushRun();
    m_pendingBlocks = 0;
    if (int(m_tables.size()) > level)
        ensureTableLevel(level);
    if (int(m_tables.size()) == level) {
        m_tables.back().cellEnded = false;
        m_tables.back().rowEnded = true;
    }
}

// A picture's header may claim any size. Drawn are only pictures whose
// pixels stand in proportion to their bytes (compressed blank areas allowed),
// so that a few bytes of input cannot ask for gigabytes of memory.
QImage readPicture(QByteArray data, const char* format)
{
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > 32LL * 1024 * 1024 || pixels > std::max<qint64>(1024 * 1024, 256LL * data.size()))
        return {};
    return reader.read();
}

QImage bitmapFromDib(const QByteArray& dib)
{
    if (dib.size() < 40)
        return {};
    const auto* d = reinterpret_cast<const unsigned char*>(dib.constData());
    const quint32 headerSize = d[0] | d[1] << 8 | d[2] << 16 | quint32(d[3]) << 24;
    const quint16 bitCount = quint16(d[14] | d[15] << 8);
    quint32 colors = d[32] | d[33] << 8 | d[34] << 16 | quint32(d[35]) << 24;
    if (colors == 0 && bitCount <= 8)
        colors = 1u << bitCount;
    if (headerSize > quint32(dib.size()) || colors > 256)
        return {};
    const quint32 offset = 14 + headerSize + colors * 4;
    QByteArray file;
    file.reserve(14 + dib.size());
    const quint32 size = quint32(14 + dib.size());
    const char header[14] = {'B', 'M', char(size & 0xFF), char(size >> 8 & 0xFF), char(size >> 16 & 0xFF),
        char(size >> 24), 0, 0, 0, 0, char(offset & 0xFF), char(offset >> 8 & 0xFF),
        char(offset >> 16 & 0xFF), char(offset >> 24)};
    file.append(header, 14);
    file.append(dib);
    return readPicture(file, "BMP");
}

void Parser::finishPicture()
{
    const PictureKind kind = m_pictureKind;
    m_pictureKind = PictureKind::None;
    QByteArray data;
    data.swap(m_picture);
    if (kind != PictureKind::Png && kind != PictureKind::Jpeg && kind != PictureKind::Dib)
        return;
    if (group().dest != Dest::Body || chars().hidden)
        return;
    QImage image;
    if (kind == PictureKind::Dib) {
        image = bitmapFromDib(data);
    } else {
        image = readPicture(data, kind == PictureKind::Png ? "PNG" : "JPEG");
    }
    if (image.isNull())
        return;
    syncRun();
    flushRun();
    // The same picture again (a logo on every page) shares one resource.
    QString& known = m_imageNames[data];
    if (known.isEmpty()) {
        known = QStringLiteral("rtfimage:%1").arg(++m_imageCount);
        m_document.addResource(QTextDocument::ImageResource, QUrl(known), image);
    }
    const QUrl name(known);
    QTextImageFormat f;
    f.setName(name.toString());
    double width = m_picwGoal > 0 ? m_picwGoal / 15.0 : image.width();
    double height = m_pichGoal > 0 ? m_pichGoal / 15.0 : image.height();
    width = width * std::clamp(m_scaleX, 1, 1000) / 100.0;
    height = height * std::clamp(m_scaleY, 1, 1000) / 100.0;
    f.setWidth(width);
    f.setHeight(height);
    m_cursor.insertImage(f);
}

void Parser::finish()
{
    if (m_decoder.pending() && group().dest == Dest::Body) {
        syncRun();
        m_decoder.flush(m_run);
    }
    flushRun();
    // The last paragraph mark of a document ends the paragraph the document
    // ends with anyway; only the ones before it make empty lines.
    if (m_pendingBlocks > 1) {
        m_pendingBlocks -= 1;
        while (m_pendingBlocks > 0) {
            --m_pendingBlocks;
            m_cursor.insertBlock();
        }
    }
    if (!para().sameLayout(m_blockState) && m_tables.empty())
        m_cursor.setBlockFormat(blockFormatOf(para()));
}

} // namespace

bool RtfReader::isRtf(QByteArrayView data)
{
    return data.startsWith("{\\rtf");
}

RtfReadResult RtfReader::read(QByteArrayView data, QTextDocument& document, const RtfReadOptions& options)
{
    const bool undo = document.isUndoRedoEnabled();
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
