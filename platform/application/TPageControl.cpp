/*
 * Shows tabs over a stack of pages, in one scrolling row or wrapped into several. In wrapped mode
 * the bar works out its layout anew from the tab sizes, a width and the current tab whenever it
 * measures, paints or takes a click, and stores none of it. A sheet that is destroyed while active
 * leaves its successor in the page control, which switches to it once Qt reports the tab gone.
 * Sheets place their child controls themselves, by alignment and in child order.
 */
#include "platform/application/TPageControl.h"

#include "platform/application/TApplication.h"
#include "platform/application/TControl.h"
#include "platform/application/TMenuItem.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

namespace {

// Doubles each "&" so that Qt draws it instead of taking it as an access key mark: "R&D" becomes
// "R&&D", shown as "R&D".
QString tabText(const QString& caption)
{
    QString text = caption;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

// Qt's tab bar keeps its tabs in one row. This one can also wrap them into
// as many rows as the width needs, left to right and top to bottom, each
// tab as wide as its text wants; in one-row mode it is Qt's own.
class TabRowsBar : public QTabBar {
public:
    explicit TabRowsBar(QWidget* parent)
        : QTabBar(parent)
    {
        // The current tab's row moves; repaint whoever changed it.
        connect(this, &QTabBar::currentChanged, this, [this] {
            if (m_multiLine)
                update();
        });
    }

    bool multiLine() const { return m_multiLine; }
    void setMultiLine(bool multiLine)
    {
        m_multiLine = multiLine;
        setUsesScrollButtons(!multiLine);
        updateGeometry();
        update();
    }

    int rowCount() const { return m_multiLine ? rowsFor(availableWidth()).rows : 1; }

    // The tab's rectangle as it is drawn.
    QRect drawnRect(int index) const
    {
        if (!m_multiLine)
            return tabRect(index);
        return rowsFor(width()).rects.value(index);
    }

    QSize sizeHint() const override
    {
        if (!m_multiLine)
            return QTabBar::sizeHint();
        const Layout layout = rowsFor(availableWidth());
        return QSize(availableWidth(), layout.rows * layout.rowHeight);
    }
    QSize minimumSizeHint() const override
    {
        if (!m_multiLine)
            return QTabBar::minimumSizeHint();
        // Narrower is allowed: the tabs then take more rows.
        return QSize(0, sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_multiLine) {
            QTabBar::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        const Layout layout = rowsFor(width());
        // The current tab last, so that it stands in front of its row.
        QList<int> order;
        for (int i = 0; i < count(); ++i) {
            if (i != currentIndex())
                order << i;
        }
        if (currentIndex() >= 0)
            order << currentIndex();
        for (int i : std::as_const(order)) {
            QStyleOptionTab option;
            initStyleOption(&option, i);
            // initStyleOption fills in Qt's one-row rectangle, so the wrapped one replaces it.
            option.rect = layout.rects.value(i);
            // Qt tracks the hovered tab by its one-row rectangles, so its hover flag could light
            // the wrong tab here.
            option.state &= ~QStyle::State_MouseOver;
            painter.drawControl(QStyle::CE_TabBarTab, option);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_multiLine || event->button() != Qt::LeftButton) {
            QTabBar::mousePressEvent(event);
            return;
        }
        const Layout layout = rowsFor(width());
        for (int i = 0; i < layout.rects.size(); ++i) {
            if (layout.rects[i].contains(event->position().toPoint())) {
                // Selecting a tab can move its row, which makes the local layout stale; the loop
                // ends right after.
                setCurrentIndex(i);
                updateGeometry();
                update();
                break;
            }
        }
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // No dragging of tabs between rows.
        if (!m_multiLine)
            QTabBar::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_multiLine)
            QTabBar::mouseReleaseEvent(event);
    }

    void tabLayoutChange() override
    {
        QTabBar::tabLayoutChange();
        if (m_multiLine)
            updateGeometry();
    }

private:
    struct Layout {
        QList<QRect> rects;
        int rows = 1;
        int rowHeight = 0;
    };

    // Measures the parent rather than the bar, whose own width is a result of the layout that asks
    // for the size hint. The result is at least 1.
    int availableWidth() const
    {
        const QWidget* owner = parentWidget();
        return qMax(1, owner ? owner->width() : width());
    }

    // Tabs flow into rows in order; as in the system's own control, the row
    // holding the current tab is moved next to the pages, the rows above it
    // keeping their round order.
    Layout rowsFor(int width) const
    {
        Layout layout;
        QList<int> rowOf;
        QList<int> xOf;
        int x = 0;
        int row = 0;
        for (int i = 0; i < count(); ++i) {
            const QSize hint = tabSizeHint(i);
            layout.rowHeight = qMax(layout.rowHeight, hint.height());
            // A tab wider than the whole bar is cut to its width and gets a row to itself.
            const int w = qMin(hint.width(), width);
            // The x > 0 test keeps a row from being left empty. In a width of 200, tabs of 90, 80
            // and 60 start at 0, at 90 and, since 170 + 60 exceeds 200, at 0 in the next row.
            if (x > 0 && x + w > width) {
                ++row;
                x = 0;
            }
            rowOf << row;
            xOf << x;
            x += w;
        }
        layout.rows = row + 1;
        // With no current tab the last row counts as current, which leaves the rows in their
        // order.
        const int currentRow = currentIndex() >= 0 ? rowOf.value(currentIndex()) : layout.rows - 1;
        for (int i = 0; i < count(); ++i) {
            // Rotates the rows so that the current one comes out last. With three rows and row 0
            // current, rows 0, 1 and 2 are shown at 2, 0 and 1. Adding twice the row count keeps
            // the left side of % from going negative.
            const int shown = (rowOf[i] - currentRow - 1 + 2 * layout.rows) % layout.rows;
            layout.rects << QRect(
                xOf[i], shown * layout.rowHeight, qMin(tabSizeHint(i).width(), width), layout.rowHeight);
        }
        return layout;
    }

    bool m_multiLine = false;
};

TTabSheet::TTabSheet(TPageControl* owner)
    : QWidget(owner)
{
    // Until setPageControl makes it a page, the sheet is a plain child of the page control; the
    // explicit hide keeps it from appearing when its parent is shown.
    hide();
}

TTabSheet::~TTabSheet()
{
    // Qt would pick the page to the left when the last one goes; this page
    // control wraps round to the first instead.
    if (m_pageControl && m_pageControl->currentWidget() == this) {
        // Recorded before the base destructor takes the sheet out of the stack, while the indexes
        // still count it. Of three pages, closing index 0 picks index 1 and closing index 2 picks
        // index 0; a lone page leaves nothing to pick.
        const int index = m_pageControl->indexOf(this);
        const int count = m_pageControl->count();
        m_pageControl->m_activeAfterRemoval
            = count > 1 ? m_pageControl->widget(index + 1 < count ? index + 1 : 0) : nullptr;
    }
}

void TTabSheet::setCaption(const QString& caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    if (m_pageControl) {
        const int index = m_pageControl->indexOf(this);
        if (index >= 0)
            m_pageControl->setTabText(index, tabText(caption));
    }
    // The document's editor is known to screen readers by the page's name.
    if (QWidget* control = Controls(0))
        control->setAccessibleName(caption);
}

QString TTabSheet::Hint() const
{
    return hintOf(this);
}

void TTabSheet::setHint(const QString& hint)
{
    setHintOf(this, hint);
    setAccessibleDescription(hint);
}

void TTabSheet::setPageControl(TPageControl* pageControl)
{
    // Leaves the old page control first, so that the sheet does not keep a tab there; removeTab
    // does not delete the page. Passing nullptr only detaches it.
    if (m_pageControl) {
        const int index = m_pageControl->indexOf(this);
        if (index >= 0)
            m_pageControl->removeTab(index);
    }
    m_pageControl = pageControl;
    if (pageControl)
        pageControl->addTab(this, tabText(m_caption));
}

int TTabSheet::PageIndex() const
{
    return m_pageControl ? m_pageControl->indexOf(this) : -1;
}

int TTabSheet::ControlCount() const
{
    return int(findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
}

QWidget* TTabSheet::Controls(int index) const
{
    const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return index >= 0 && index < controls.size() ? controls[index] : nullptr;
}

bool TTabSheet::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::LayoutRequest:
        layoutControls();
        // A child may still be under construction at ChildAdded, so its accessible name is set
        // once it is polished. Only the first control gets the page's name.
        if (event->type() == QEvent::ChildPolished) {
            if (QWidget* control = Controls(0); control && !m_caption.isEmpty())
                control->setAccessibleName(m_caption);
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TTabSheet::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_popupMenu) {
        event->ignore();
        return;
    }
    m_popupMenu->Popup(event->globalPos());
    event->accept();
}

void TTabSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void TTabSheet::layoutControls()
{
    // room is what is still free; each edge-aligned control cuts its own strip off it, so earlier
    // children get the outer strips.
    QRect room = rect();
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        switch (alignOf(control)) {
        case alTop:
            control->setGeometry(room.left(), room.top(), room.width(), control->height());
            room.setTop(room.top() + control->height());
            break;
        case alBottom:
            // QRect::bottom() is top + height - 1, hence the + 1. With 100 pixels free from 0, a
            // control 20 high goes to 80 and the free area then ends at 79.
            control->setGeometry(
                room.left(), room.bottom() + 1 - control->height(), room.width(), control->height());
            room.setBottom(room.bottom() - control->height());
            break;
        case alLeft:
            control->setGeometry(room.left(), room.top(), control->width(), room.height());
            room.setLeft(room.left() + control->width());
            break;
        case alRight:
            control->setGeometry(
                room.right() + 1 - control->width(), room.top(), control->width(), room.height());
            room.setRight(room.right() - control->width());
            break;
        case alClient:
            // Takes what the controls before it left and does not shrink room.
            control->setGeometry(room);
            break;
        case alNone:
            break;
        }
    }
}

TPageControl::TPageControl(QWidget* owner)
    : QTabWidget(owner)
    , m_tabRows(new TabRowsBar(this))
{
    setTabBar(m_tabRows);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setDocumentMode(false);
}

TPageControl::~TPageControl()
{
    // The pages go with the widgets below; none is to look back at a page
    // control that is being taken apart.
    for (int i = 0; i < count(); ++i) {
        if (TTabSheet* page = Pages(i))
            page->m_pageControl = nullptr;
    }
}

TTabSheet* TPageControl::Pages(int index) const
{
    return qobject_cast<TTabSheet*>(widget(index));
}

TTabSheet* TPageControl::ActivePage() const
{
    return qobject_cast<TTabSheet*>(currentWidget());
}

void TPageControl::setActivePage(TTabSheet* page)
{
    if (page && indexOf(page) >= 0)
        setCurrentWidget(page);
}

void TPageControl::SelectNextPage(bool goForward)
{
    const int n = count();
    if (n == 0)
        return;
    const int index = currentIndex();
    // Stepping back adds n - 1 rather than subtracting 1, so the value before % is never negative:
    // with four pages, back from 0 gives 3 % 4 = 3, and forward from 3 gives 4 % 4 = 0.
    setCurrentIndex(((index < 0 ? 0 : index) + (goForward ? 1 : n - 1)) % n);
}

void TPageControl::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    // Qt has already chosen a page of its own here; this replaces it with the one ~TTabSheet
    // recorded. Clearing the pointer keeps that choice from being applied to a later removal.
    if (m_activeAfterRemoval) {
        setCurrentWidget(m_activeAfterRemoval);
        m_activeAfterRemoval = nullptr;
    }
}

void TPageControl::setMultiLine(bool multiLine)
{
    m_multiLine = multiLine;
    m_tabRows->setMultiLine(multiLine);
    // Let the pages make room for the rows.
    QEvent relayout(QEvent::LayoutRequest);
    // Sent, not posted, so it is handled before this returns, which is also why the event can live
    // on the stack.
    QCoreApplication::sendEvent(this, &relayout);
}

int TPageControl::RowCount() const
{
    return m_tabRows->rowCount();
}

QRect TPageControl::TabRect(int index) const
{
    return m_tabRows->drawnRect(index);
}

void TPageControl::resizeEvent(QResizeEvent* event)
{
    QTabWidget::resizeEvent(event);
    // The number of rows depends on the width, so the bar's height may have to change with it.
    if (m_multiLine)
        m_tabRows->updateGeometry();
}
