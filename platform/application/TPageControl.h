#pragma once

#include <QPointer>
#include <QTabWidget>

class TPageControl;
class TPopupMenu;
class TabRowsBar;

// One page of a page control. Created with the page control as its owner
// and attached to it by setPageControl; deleting the sheet removes its tab
// and deletes the controls on it. When the active page goes, the page to
// its right becomes active, or the first page when it was the last. Its controls are its child widgets in the
// order they were placed on it; an alClient control fills the sheet.
class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(TPageControl* owner);
    ~TTabSheet() override;

    // The tab's text, shown as it stands ("&" is not an access key).
    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // Never shown as a tooltip; the application's hint follows it while the
    // pointer rests on the sheet.
    QString Hint() const;
    void setHint(const QString& hint);

    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool show) { m_showHint = show; }

    // Shown for a right click anywhere on the sheet, its controls included.
    TPopupMenu* PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(TPopupMenu* menu) { m_popupMenu = menu; }

    TPageControl* PageControl() const { return m_pageControl; }
    // Attaches the sheet as the last page.
    void setPageControl(TPageControl* pageControl);

    int PageIndex() const;
    int ControlCount() const;
    QWidget* Controls(int index) const;

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TPageControl;
    void layoutControls();

    QString m_caption;
    bool m_showHint = true;
    QPointer<TPopupMenu> m_popupMenu;
    QPointer<TPageControl> m_pageControl;
};

// The page control: tabs over a stack of tab sheets.
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* owner);
    ~TPageControl() override;

    int PageCount() const { return count(); }
    TTabSheet* Pages(int index) const;

    // nullptr when there are no pages. Assigning shows the page and brings
    // its tab to the front.
    TTabSheet* ActivePage() const;
    void setActivePage(TTabSheet* page);

    // Makes the next page (or the previous one) active, wrapping around.
    void SelectNextPage(bool goForward);

    // True: the tabs wrap into as many rows as they need; false: one row
    // that scrolls.
    bool MultiLine() const { return m_multiLine; }
    void setMultiLine(bool multiLine);

    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool show) { m_showHint = show; }

    // The rows the tabs stand in now, and where a tab is drawn in the tab
    // strip's coordinates.
    int RowCount() const;
    QRect TabRect(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void tabRemoved(int index) override;

private:
    friend class TTabSheet;
    TabRowsBar* m_tabRows;
    QPointer<QWidget> m_activeAfterRemoval;
    bool m_multiLine = false;
    bool m_showHint = true;
};
