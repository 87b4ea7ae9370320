#pragma once

#include <QAccessibleWidget>

class TRichEdit;

// What a screen reader is told of a code page. The colours and styles of
// such a page are given to its lines as they are laid out and are not in
// its document, where Qt's own interface for a text edit reads them; this
// one reads them as they are drawn (TRichEdit::shownCharFormat's sources),
// in the attribute form Qt's interface uses. Pages on the rich view keep
// Qt's.
class CodeViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit CodeViewAccessible(TRichEdit* editor);

    // For QAccessible::installFactory: this interface for an editor on the
    // code view, none (Qt's) for anything else.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TRichEdit* editor() const;
};
