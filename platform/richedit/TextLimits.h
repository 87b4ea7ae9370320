#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

class QFont;
class QTextCursor;
class QTextDocument;

// What an editor will hold: the bounds past which Qt's text layout (Qt 6.4,
// QTextEdit without wrapping, as a page's editor is) crashes, never ends or
// freezes the window. A load checks them before the document is laid out and
// refuses a text past them with an Exception whose message says which bound
// it passed.
namespace TextLimits {

// The longest paragraph, in characters (UTF-16 units, the separator not
// counted). Qt lays a paragraph out as one piece, and every step it takes on
// it costs the whole paragraph again: the caret's blink recomputes the
// character attributes of the whole line (cursorToX), so the window stalls
// twice a second, and each key typed relays the line. Measured on a
// Release build with a shown window: a line of 1,000,000 plain letters
// opens in 0.3 s but a line of as many tabs takes 11.6 s and one of CJK
// characters 5.4 s, with a stall of 0.8-1.4 s at every blink and 2.5-4 s per
// key; at 250,000 characters the worst of them (CJK, tabs, NULs) opens in
// under 1 s, stalls at most 0.35 s and takes under 0.9 s per key, which is
// slow but usable. Past ~5.5 million letters the line's width overflows
// Qt's 26.6 fixed point (33.5 million pixels) and the scroll range is
// wrong; between 125 and 140 million Qt crashes in QTextEngine (glyph
// arrays sized in int overflow; measured: 125 M lays out wrongly, 140 M and
// 150 M crash with SIGSEGV while shaping).
inline constexpr int maxParagraphLength = 250'000;

// The tallest document, in pixels, its lines' heights added up. Qt's lazy
// layout, which lays the document out piece by piece from a timer, stops
// making progress once the document reaches about 2^23 = 8,388,608 pixels
// and then spins on its timer for ever: measured with the default font (13
// px lines), 640,000 lines (8.32 M px) finish and 660,000 (8.58 M px) never
// do; at 20 pt (32 px lines), 250,000 lines (8.0 M px) finish and 300,000
// (9.6 M px) never do; wrapping makes no difference. The bound leaves a
// quarter of that for a larger font chosen later; it allows some 460,000
// lines in the default font (13 px) and 400,000 of a highlighted Pascal
// source (Courier New 10 pt, 15 px).
inline constexpr double maxDocumentHeight = 6'000'000;

// Throws an Exception when plain text (paragraphs ended by LF, CR or
// U+2029, as a rich edit splits inserted text) shown in font would pass a
// bound. The code view (TRichEdit::isCodeView) has no height bound: only
// the length of a line counts there.
enum class Height { Bounded, Unbounded };
void checkText(QStringView text, const QFont& font, Height height = Height::Bounded);

// Throws an Exception when a built document would pass a bound; each
// paragraph's lines are as high as the font of its paragraph mark. The line
// breaks within its paragraphs (U+2028) are counted by whoever built it
// (RtfReadResult::lineSeparators), which saves a pass over its text.
void checkDocument(const QTextDocument& document, qint64 lineSeparators);

// Throws an Exception when inserting text in place of the cursor's selection
// (a paste, a drop) would make a line or the document pass a bound; the
// height counts only on the rich view.
void checkInsertion(const QTextCursor& cursor, QStringView text);

} // namespace TextLimits
