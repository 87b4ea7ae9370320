#include "platform/application/TPageControl.h"

#include "platform/application/TApplication.h"
#include "platform/application/TControl.h"
#include "platform/application/TMenuItem.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QTabBar>

namespace {

QString tabText(const QString& caption)
{
    QString text = caption;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

TTabSheet::TTabSheet(TPageControl* owner)
    : QWidget(owner)
{
    hide();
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
    QRect room = rect();
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        switch (alignOf(control)) {
        case alTop:
            control->setGeometry(room.left(), room.top(), room.width(), control->height());
            room.setTop(room.top() + control->height());
            break;
        case alBottom:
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
            control->setGeometry(room);
            break;
        case alNone:
            break;
        }
    }
}

TPageControl::TPageControl(QWidget* owner)
    : QTabWidget(owner)
{
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setDocumentMode(false);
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
    setCurrentIndex(((index < 0 ? 0 : index) + (goForward ? 1 : n - 1)) % n);
}

void TPageControl::setMultiLine(bool multiLine)
{
    m_multiLine = multiLine;
    tabBar()->setUsesScrollButtons(!multiLine);
}
