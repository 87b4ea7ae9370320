/*
 * Turns the name of an RTF control word into the enum value the reader acts on, and some of those
 * values into the Unicode character they stand for. Names are looked up in one hash table, built
 * on first use and constant from then on, with a short cut ahead of it for a few words. Several
 * spellings share one value where they are to be treated alike, and destinations to be passed over
 * become SkipDest. Both lookups report a miss through their result: Unknown for a name not in the
 * table, 0 for a word without a character.
 */
#include "platform/rtf/RtfControlWords.h"

#include <unordered_map>

namespace rtf {

namespace {

// The keys are views, not copies, so each must point at text that lives as long as the program, as
// string literals do. Matching is exact, case included: "mmathPict" is found, "mmathpict" is not.
// A key must not be longer than MaxNameLength either, since names are cut there and could not
// match it; the longest now, "listoverridestartat", has 19 characters.
const std::unordered_map<std::string_view, ControlWord>& words()
{
    // A local static filled by a lambda that runs once: the cost of building falls on the first
    // lookup that gets past the short cut, and C++ makes threads that arrive together wait for
    // that one construction. Being const afterwards, the table can be read by several threads
    // without a lock.
    static const std::unordered_map<std::string_view, ControlWord> table = [] {
        // Giving a word the value of another is how it gets the same treatment: "uldb" and
        // "ulwave" both yield Ul, so the kind of underline is dropped here, "page" and "column"
        // count as "par", and "lin" and "rin" as "li" and "ri". A word that needs handling of its
        // own needs an enum value of its own, as the result no longer tells the spellings apart.
        std::unordered_map<std::string_view, ControlWord> t {
            {"fonttbl", ControlWord::Fonttbl},
            {"colortbl", ControlWord::Colortbl},
            {"pict", ControlWord::Pict},
            {"shppict", ControlWord::Shppict},
            {"nesttableprops", ControlWord::Shppict},
            {"upr", ControlWord::Upr},
            {"ud", ControlWord::Ud},
            {"field", ControlWord::Field},
            {"fldinst", ControlWord::Fldinst},
            {"fldrslt", ControlWord::Fldrslt},
            {"shp", ControlWord::Shp},
            {"shpinst", ControlWord::Shpinst},
            {"shprslt", ControlWord::Shprslt},
            {"sp", ControlWord::Sp},
            // The picture that stands for an equation.
            {"mmathPict", ControlWord::Shppict},
            {"ansi", ControlWord::Ansi},
            {"mac", ControlWord::Mac},
            {"pc", ControlWord::Pc},
            {"pca", ControlWord::Pca},
            {"ansicpg", ControlWord::Ansicpg},
            {"deff", ControlWord::Deff},
            {"uc", ControlWord::Uc},
            {"u", ControlWord::U},
            {"bin", ControlWord::Bin},
            {"f", ControlWord::F},
            {"fcharset", ControlWord::Fcharset},
            {"cpg", ControlWord::Cpg},
            {"fnil", ControlWord::Fnil},
            {"froman", ControlWord::Froman},
            {"fswiss", ControlWord::Fswiss},
            {"fmodern", ControlWord::Fmodern},
            {"fscript", ControlWord::Fscript},
            {"fdecor", ControlWord::Fdecor},
            {"ftech", ControlWord::Ftech},
            {"fbidi", ControlWord::Fbidi},
            {"fprq", ControlWord::Fprq},
            {"red", ControlWord::Red},
            {"green", ControlWord::Green},
            {"blue", ControlWord::Blue},
            {"plain", ControlWord::Plain},
            {"fs", ControlWord::Fs},
            {"b", ControlWord::B},
            {"i", ControlWord::I},
            {"ul", ControlWord::Ul},
            {"uld", ControlWord::Ul},
            {"uldash", ControlWord::Ul},
            {"uldashd", ControlWord::Ul},
            {"uldashdd", ControlWord::Ul},
            {"uldb", ControlWord::Ul},
            {"ulth", ControlWord::Ul},
            {"ulw", ControlWord::Ul},
            {"ulwave", ControlWord::Ul},
            {"ulnone", ControlWord::Ulnone},
            {"strike", ControlWord::Strike},
            {"striked", ControlWord::Striked},
            {"cf", ControlWord::Cf},
            {"cb", ControlWord::Cb},
            {"highlight", ControlWord::Highlight},
            {"chcbpat", ControlWord::Chcbpat},
            {"super", ControlWord::Super},
            {"sub", ControlWord::Sub},
            {"nosupersub", ControlWord::Nosupersub},
            {"v", ControlWord::V},
            {"par", ControlWord::Par},
            {"sect", ControlWord::Sect},
            {"page", ControlWord::Par},
            {"column", ControlWord::Par},
            {"pard", ControlWord::Pard},
            {"line", ControlWord::Line},
            {"tab", ControlWord::Tab},
            {"ql", ControlWord::Ql},
            {"qr", ControlWord::Qr},
            {"qc", ControlWord::Qc},
            {"qj", ControlWord::Qj},
            {"li", ControlWord::Li},
            {"lin", ControlWord::Li},
            {"ri", ControlWord::Ri},
            {"rin", ControlWord::Ri},
            {"fi", ControlWord::Fi},
            {"sb", ControlWord::Sb},
            {"sa", ControlWord::Sa},
            {"tx", ControlWord::Tx},
            {"tqr", ControlWord::Tqr},
            {"tqc", ControlWord::Tqc},
            {"tqdec", ControlWord::Tqdec},
            {"trowd", ControlWord::Trowd},
            {"cellx", ControlWord::Cellx},
            {"intbl", ControlWord::Intbl},
            {"itap", ControlWord::Itap},
            {"cell", ControlWord::Cell},
            {"nestcell", ControlWord::Nestcell},
            {"row", ControlWord::Row},
            {"nestrow", ControlWord::Nestrow},
            {"pngblip", ControlWord::Pngblip},
            {"jpegblip", ControlWord::Jpegblip},
            {"dibitmap", ControlWord::Dibitmap},
            {"wbitmap", ControlWord::Wbitmap},
            {"emfblip", ControlWord::Emfblip},
            {"wmetafile", ControlWord::Wmetafile},
            {"macpict", ControlWord::Macpict},
            {"picw", ControlWord::Picw},
            {"pich", ControlWord::Pich},
            {"picwgoal", ControlWord::Picwgoal},
            {"pichgoal", ControlWord::Pichgoal},
            {"picscalex", ControlWord::Picscalex},
            {"picscaley", ControlWord::Picscaley},
            {"emdash", ControlWord::Emdash},
            {"endash", ControlWord::Endash},
            {"emspace", ControlWord::Emspace},
            {"enspace", ControlWord::Enspace},
            {"qmspace", ControlWord::Qmspace},
            {"bullet", ControlWord::Bullet},
            {"lquote", ControlWord::Lquote},
            {"rquote", ControlWord::Rquote},
            {"ldblquote", ControlWord::Ldblquote},
            {"rdblquote", ControlWord::Rdblquote},
            {"zwj", ControlWord::Zwj},
            {"zwnj", ControlWord::Zwnj},
            {"ltrmark", ControlWord::Ltrmark},
            {"rtlmark", ControlWord::Rtlmark},
            {"zwbo", ControlWord::Zwbo},
            {"zwnbo", ControlWord::Zwnbo},
            {"chftn", ControlWord::Chftn},
            {"listtable", ControlWord::Listtable},
            {"listoverridetable", ControlWord::Listoverridetable},
            {"list", ControlWord::List},
            {"listid", ControlWord::Listid},
            {"listlevel", ControlWord::Listlevel},
            {"levelnfc", ControlWord::Levelnfc},
            {"levelnfcn", ControlWord::Levelnfcn},
            {"levelstartat", ControlWord::Levelstartat},
            {"levelfollow", ControlWord::Levelfollow},
            {"levellegal", ControlWord::Levellegal},
            {"levelnorestart", ControlWord::Levelnorestart},
            {"leveltext", ControlWord::Leveltext},
            {"levelnumbers", ControlWord::Levelnumbers},
            {"listoverride", ControlWord::Listoverride},
            {"lfolevel", ControlWord::Lfolevel},
            {"listoverridestartat", ControlWord::Listoverridestartat},
            {"listoverrideformat", ControlWord::Listoverrideformat},
            {"ls", ControlWord::Ls},
            {"ilvl", ControlWord::Ilvl},
            {"listtext", ControlWord::Listtext},
            {"pntext", ControlWord::Pntext},
        };
        // Destinations whose content is never body text.
        for (const char* name :
            {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
                "footerf", "footnote", "annotation", "atnid", "atnauthor", "atndate", "atnref", "atnparent",
                "atnicn", "atntime", "nonshppict", "revtbl", "rsidtbl", "pgdsctbl", "xmlnstbl", "filetbl",
                "generator", "themedata", "colorschememapping", "latentstyles", "datastore", "mmathPr",
                "template", "userprops", "docvar", "bkmkstart", "bkmkend", "pn", "pntxta", "pntxtb", "xe",
                "tc", "txe", "do", "objdata", "objclass", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc",
                "private", "pgptbl", "protusertbl", "wgrffmtfilter", "passwordhash", "fchars", "lchars",
                "author", "operator", "title", "subject", "keywords", "comment", "doccomm", "company",
                "manager", "category", "hlinkbase", "falt", "panose", "listpicture", "picprop", "blipuid",
                "oldcprops", "oldpprops", "oldsprops", "oldtprops", "mmath", "factoidname", "nonesttables"}) {
            // emplace leaves an existing key alone, so a name that also stands in the list above
            // keeps its value from there. No name is in both lists now; a destination given a
            // value above would stop being skipped even if it stayed here.
            t.emplace(name, ControlWord::SkipDest);
        }
        return t;
    }();
    return table;
}

} // namespace

// The words the highlighter writes for every token are found without hashing.
ControlWord controlWordOf(std::string_view name)
{
    // The answers given before the table is asked repeat its entries. A change to one of these
    // words has to be made in both places, or the table's new value is never seen.
    if (name == "cf")
        return ControlWord::Cf;
    if (name == "par")
        return ControlWord::Par;
    // The size is tested before name[0] is read, because an empty view has no first character. An
    // empty name goes on to the table, which has no such key, and ends as Unknown.
    if (name.size() == 1) {
        switch (name[0]) {
        case 'b':
            return ControlWord::B;
        case 'i':
            return ControlWord::I;
        case 'f':
            return ControlWord::F;
        case 'u':
            return ControlWord::U;
        // Other single letters are left to the table: "v" is found there as V, while "x" becomes
        // Unknown.
        default:
            break;
        }
    }
    const auto& table = words();
    const auto it = table.find(name);
    return it == table.end() ? ControlWord::Unknown : it->second;
}

// Each result fits one UTF-16 unit, so a caller can append it as it is, without surrogates.
char16_t characterOf(ControlWord word)
{
    switch (word) {
    case ControlWord::Emdash:
        return 0x2014;
    case ControlWord::Endash:
        return 0x2013;
    case ControlWord::Emspace:
        return 0x2003;
    case ControlWord::Enspace:
        return 0x2002;
    // U+2005 is the four-per-em space, a quarter of an em wide, hence narrower than the en space
    // above.
    case ControlWord::Qmspace:
        return 0x2005;
    case ControlWord::Bullet:
        return 0x2022;
    case ControlWord::Lquote:
        return 0x2018;
    case ControlWord::Rquote:
        return 0x2019;
    case ControlWord::Ldblquote:
        return 0x201C;
    case ControlWord::Rdblquote:
        return 0x201D;
    case ControlWord::Zwj:
        return 0x200D;
    case ControlWord::Zwnj:
        return 0x200C;
    case ControlWord::Ltrmark:
        return 0x200E;
    case ControlWord::Rtlmark:
        return 0x200F;
    // The two zero-width cases are opposites: U+200B allows a line break where it stands, U+FEFF
    // forbids one.
    case ControlWord::Zwbo:
        return 0x200B;
    case ControlWord::Zwnbo:
        return 0xFEFF;
    // 0 can mean "no character" because no word above maps to U+0000. Tab, Line and Chftn end here
    // too, so they have to be handled by their enum value and not through this function.
    default:
        return 0;
    }
}

} // namespace rtf
