#pragma once

#include <QFont>
#include <QWidget>

class CodeLayout;
class QTextEdit;

// The numbers of a code page's lines, in a strip at the left of its text:
// a line is what the status bar counts as one (a paragraph, and each line
// break within it), numbered from 1. Drawn in the window's colours and in
// the size of the page's font, and repainted only where numbers change: an
// edit that adds or removes lines repaints from there down, scrolling moves
// what is drawn, and typing within a line repaints nothing.
//
// A child of the editor, which places it in the margin left of its view and
// gives that margin the width widthWanted() asks for.
class LineNumberGutter : public QWidget {
    Q_OBJECT
public:
    LineNumberGutter(QTextEdit& editor, CodeLayout& layout);

    int widthWanted() const;
    // The page's font or formats changed: the numbers take its size anew.
    void pageFontChanged();

signals:
    // widthWanted() changed: the editor must make room.
    void widthChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void documentChanged(int position, int removed, int added);
    void scrolled(int value);
    void sizeChanged();
    void takePageFont();
    int top(int line) const;

    QTextEdit& m_editor;
    CodeLayout& m_layout;
    QFont m_numberFont;
    int m_lines = 1;
    int m_digits = 0;
    int m_scrolledTo = 0;
    qreal m_pitch = 0;
};
