/*
 * Applies RTF control words to the character and paragraph state of a group, and turns paragraph
 * state into a Qt block format. The two apply functions change the state they are given and keep
 * none themselves; NotCharacterWord or false tells the caller that the word belongs elsewhere.
 * Indents and spacing are bounded as they are stored, so blockFormat() only converts units. Tab
 * stops pass between the two halves as packed integers, whose layout both must agree on.
 */
#include "platform/rtf/RtfState.h"

#include <QList>
#include <QTextOption>

namespace rtf {

namespace {

// Word's own bounds for indents and paragraph spacing, 22 inches. Larger
// ones come only from damaged files, and laid out they overflow a view's
// coordinates (a huge space before a paragraph gave a negative height).
constexpr int MaxIndent = 31680;

// Negative values stay, as a hanging first line needs them: -360 is kept, while 40000 becomes
// 31680.
int indent(int twips)
{
    return std::clamp(twips, -MaxIndent, MaxIndent);
}

int spacing(int twips)
{
    return std::clamp(twips, 0, MaxIndent);
}

} // namespace

size_t qHash(const CharState& s, size_t seed)
{
    // The hidden flag is left out. Equal states still hash alike, and two that differ in it alone
    // share a hash and are told apart by operator==.
    return qHashMulti(seed, s.font, s.halfPoints, s.foreground, s.background,
        int(s.bold) | int(s.italic) << 1 | int(s.underline) << 2 | int(s.strike) << 3 | int(s.vertical) << 4);
}

QTextBlockFormat ParaState::blockFormat() const
{
    QTextBlockFormat f;
    f.setAlignment(alignment);
    // Twips to the document's pixels at 96 per inch.
    f.setLeftMargin(leftIndent / 15.0);
    f.setRightMargin(rightIndent / 15.0);
    f.setTextIndent(firstIndent / 15.0);
    f.setTopMargin(spaceBefore / 15.0);
    f.setBottomMargin(spaceAfter / 15.0);
    if (!tabs.empty()) {
        QList<QTextOption::Tab> stops;
        for (const int tab : tabs) {
            // Indexed by the kind that applyParagraphWord packs into bits 24 and 25, so the order
            // here must match its numbers. A right tab at 1440 twips is stored as 1440 | 1 << 24
            // and comes out as a RightTab at 96 pixels.
            static constexpr QTextOption::TabType kinds[] = {QTextOption::LeftTab, QTextOption::RightTab,
                QTextOption::CenterTab, QTextOption::DelimiterTab};
            stops.append(QTextOption::Tab((tab & 0xFFFFFF) / 15.0, kinds[tab >> 24 & 3],
                (tab >> 24 & 3) == 3 ? QLatin1Char('.') : QChar()));
        }
        f.setTabPositions(stops);
    }
    return f;
}

CharChange applyCharacterWord(CharState& c, ControlWord word, bool hasParam, int param)
{
    // A switch word without a parameter turns its property on; \b0 turns it off.
    const int on = hasParam ? param : 1;
    switch (word) {
    case ControlWord::F:
        // The one case that compares before it writes: the other words report Look or Font even
        // when the value stays the same.
        if (c.font == param)
            return CharChange::Unchanged;
        c.font = param;
        return CharChange::Font;
    case ControlWord::Plain:
        c = CharState {};
        return CharChange::Font;
    case ControlWord::Fs:
        // A missing, zero or negative size falls back to 24 half-points, 12 points.
        c.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : 24;
        return CharChange::Look;
    case ControlWord::B:
        c.bold = on != 0;
        return CharChange::Look;
    case ControlWord::I:
        c.italic = on != 0;
        return CharChange::Look;
    case ControlWord::Ul:
        c.underline = on != 0;
        return CharChange::Look;
    case ControlWord::Ulnone:
        c.underline = false;
        return CharChange::Look;
    case ControlWord::Strike:
    case ControlWord::Striked:
        c.strike = on != 0;
        return CharChange::Look;
    case ControlWord::Cf:
        c.foreground = param;
        return CharChange::Look;
    case ControlWord::Cb:
    case ControlWord::Highlight:
    case ControlWord::Chcbpat:
        c.background = param;
        return CharChange::Look;
    case ControlWord::Super:
        // Superscript and subscript share one field, so either replaces the other, and \super0
        // ends a subscript too.
        c.vertical = on ? Vertical::Super : Vertical::Normal;
        return CharChange::Look;
    case ControlWord::Sub:
        c.vertical = on ? Vertical::Sub : Vertical::Normal;
        return CharChange::Look;
    case ControlWord::Nosupersub:
        c.vertical = Vertical::Normal;
        return CharChange::Look;
    case ControlWord::V:
        c.hidden = on != 0;
        return CharChange::Look;
    default:
        return CharChange::NotCharacterWord;
    }
}

bool applyParagraphWord(ParaState& p, ControlWord& pendingTabKind, ControlWord word, int param)
{
    switch (word) {
    case ControlWord::Pard:
        p = ParaState {};
        return true;
    case ControlWord::Ql:
        p.alignment = Qt::AlignLeft;
        return true;
    case ControlWord::Qr:
        p.alignment = Qt::AlignRight;
        return true;
    case ControlWord::Qc:
        p.alignment = Qt::AlignHCenter;
        return true;
    case ControlWord::Qj:
        p.alignment = Qt::AlignJustify;
        return true;
    case ControlWord::Li:
        p.leftIndent = indent(param);
        return true;
    case ControlWord::Ri:
        p.rightIndent = indent(param);
        return true;
    case ControlWord::Fi:
        p.firstIndent = indent(param);
        return true;
    case ControlWord::Sb:
        p.spaceBefore = spacing(param);
        return true;
    case ControlWord::Sa:
        p.spaceAfter = spacing(param);
        return true;
    case ControlWord::Tqr:
    case ControlWord::Tqc:
    case ControlWord::Tqdec:
        pendingTabKind = word;
        return true;
    case ControlWord::Tx:
        // A stop past MaxTabs or at a negative position is dropped, but its pending kind is still
        // cleared below, so that it does not pass to the next stop.
        if (p.tabs.size() < MaxTabs && param >= 0) {
            const int kind = pendingTabKind == ControlWord::Tqr ? 1
                : pendingTabKind == ControlWord::Tqc            ? 2
                : pendingTabKind == ControlWord::Tqdec          ? 3
                                                                : 0;
            // The position is capped at 24 bits so that it cannot spill into the kind above it.
            p.tabs.push_back(std::min(param, 0xFFFFFF) | kind << 24);
        }
        pendingTabKind = ControlWord::Unknown;
        return true;
    case ControlWord::Intbl:
        p.inTable = true;
        return true;
    case ControlWord::Ls:
        p.list = param;
        return true;
    case ControlWord::Ilvl:
        p.listLevel = std::clamp(param, 0, 8);
        return true;
    case ControlWord::Itap:
        // Not cut to MaxTableDepth here: level() does that, and depth() needs the full value. At
        // 0, depth() goes by inTable instead.
        p.itap = std::max(param, 0);
        return true;
    default:
        return false;
    }
}

} // namespace rtf
