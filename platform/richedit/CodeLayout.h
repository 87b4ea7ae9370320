#pragma once

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <memory>
#include <vector>

class LineFormatter;

// The layout of a code page: lines that never wrap, all as high as the
// tallest one laid out so far, so that where a line stands follows from its
// number alone (the document's block map counts lines, TRichEdit keeps the
// counts). Only the lines that are drawn or asked about are laid out, which
// is what lets a page of any length open at once; Qt's rich-text layout
// lays out every line up front and gives out at a height of about 2^23
// pixels, this one has no such bound.
//
// With a LineFormatter, each line shows the formatter's formats with the
// document's own formats of its characters over them (a font the user gave
// a selection wins).
class CodeLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit CodeLayout(QTextDocument* document);
    ~CodeLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    void setFormatter(std::shared_ptr<LineFormatter> formatter);
    LineFormatter* formatter() const { return m_formatter.get(); }
    // Lays the blocks from first to last (block numbers, inclusive) out
    // again with fresh formats, and repaints them.
    void reformat(int first, int last);
    // The formats a block shows, as laid out: the formatter's with the
    // document's over them; empty without a formatter.
    QList<QTextLayout::FormatRange> shownFormats(const QTextBlock& block) const;
    // The format the character at a position is shown in.
    QTextCharFormat shownFormatAt(int position) const;
    // Writes the shown formats of the characters from `from` to `to` of the
    // document into `copy`, which holds those characters from its start.
    void writeShownFormats(int from, int to, QTextDocument& copy) const;

    // The top of a block, in document coordinates.
    qreal blockTop(const QTextBlock& block) const;
    qreal lineHeight() const { return m_pitch; }

    // While the editor holds an edit open (an undo step), the document's
    // report of a block's new formats joins that edit.
    void setEditOpen(bool open) { m_editOpen = open; }

protected:
    void documentChanged(int position, int charsRemoved, int charsAdded) override;

private:
    void layOutBlock(const QTextBlock& block) const;
    void setBlockFormats(const QTextBlock& block, const QList<QTextLayout::FormatRange>& formats) const;
    void forgetLayouts();
    void resetPitch();
    void reportSize() const;
    qreal margin() const;

    std::shared_ptr<LineFormatter> m_formatter;
    mutable qreal m_pitch = 1;
    mutable qreal m_width = 0;
    // The blocks laid out since layouts were last let go, so that a change
    // of the whole document relays only these, and memory stays bounded
    // however far the page is scrolled.
    mutable std::vector<QTextBlock> m_laidOut;
    mutable bool m_sizeChanged = false;
    mutable bool m_pitchChanged = false;
    int m_lines = 1;
    // The size last told with documentSizeChanged.
    mutable QSizeF m_reportedSize;
    bool m_editOpen = false;
    mutable bool m_settingFormats = false;
};
