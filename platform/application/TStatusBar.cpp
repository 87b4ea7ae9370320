/*
 * Shows a row of framed text panels in a status bar and reports each one to screen readers. New
 * text goes straight to the panel's own widget, which repaints itself and announces a changed
 * name; no layout takes part, since a panel's size hint does not depend on its text. Accessibility
 * goes through a factory that the first bar installs in its constructor, before it has panels.
 */
#include "platform/application/TStatusBar.h"

#include "platform/application/TApplication.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>

// One panel: a lowered frame and its text, drawn here rather than by a
// QLabel, which would ask its parent for a new layout at every change.
class StatusPanel : public QFrame {
    Q_OBJECT
public:
    StatusPanel(QWidget* parent, const QString& shows)
        : QFrame(parent)
        , m_shows(shows)
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    }

    const QString& text() const { return m_text; }
    const QString& shows() const { return m_shows; }

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        update();
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }

    // The width asked for is the given one, not that of the text; a font 16 high in a frame of 1
    // gives a height of 18.
    QSize sizeHint() const override
    {
        return QSize(minimumWidth(), fontMetrics().height() + 2 * frameWidth());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        if (m_text.isEmpty())
            return;
        QPainter painter(this);
        const QRect area = contentsRect().adjusted(2, 0, -1, 0);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()));
    }

private:
    QString m_text;
    QString m_shows;
};

namespace {

class AccessibleStatusPanel : public QAccessibleWidget {
public:
    explicit AccessibleStatusPanel(StatusPanel* panel)
        : QAccessibleWidget(panel, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* panel = static_cast<const StatusPanel*>(widget());
        switch (t) {
        case QAccessible::Name:
            return panel->text();
        case QAccessible::Description:
            return panel->shows();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Qt passes the object's class name, which is StatusPanel thanks to Q_OBJECT; that match is what
// makes the cast valid. Returning nullptr lets Qt go on to other factories.
QAccessibleInterface* accessiblePanel(const QString& className, QObject* object)
{
    if (className == QLatin1String("StatusPanel") && object && object->isWidgetType())
        return new AccessibleStatusPanel(static_cast<StatusPanel*>(object));
    return nullptr;
}

} // namespace

TStatusBar::TStatusBar(QWidget* owner)
    : QStatusBar(owner)
    , m_row(new QWidget(this))
{
    // A local static runs its initializer once, so further status bars do not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessiblePanel);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QStringLiteral("Status bar"));
    setSizeGripEnabled(true);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // A normal item with all the stretch: it starts at the left edge and
    // ends at the size grip.
    addWidget(m_row, 1);
}

int TStatusBar::AddPanel(int width, const QString& shows)
{
    auto* panel = new StatusPanel(m_row, shows);
    panel->setObjectName(QStringLiteral("Panel%1").arg(m_panels.size()));
    panel->setMinimumWidth(width);
    // The constructor gave m_row a QHBoxLayout, so the cast holds.
    auto* row = static_cast<QHBoxLayout*>(m_row->layout());
    // Only the last panel stretches; the one before it now keeps its width.
    if (!m_panels.isEmpty()) {
        StatusPanel* previous = m_panels.last();
        // Fixes it at the width it was given. After AddPanel(100) and AddPanel(50) the first stays
        // 100 wide and the second takes the rest; minimumWidth, and so PanelWidth, still gives
        // 100.
        previous->setFixedWidth(previous->minimumWidth());
        row->setStretchFactor(previous, 0);
    }
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(panel, 1);
    m_panels.append(panel);
    return int(m_panels.size()) - 1;
}

// The index must be one that AddPanel returned; at() does not accept others.
QString TStatusBar::PanelText(int index) const
{
    return m_panels.at(index)->text();
}

void TStatusBar::setPanelText(int index, const QString& text)
{
    m_panels.at(index)->setText(text);
}

// Gives the width passed to AddPanel, not the drawn one, which can be larger for the stretching
// last panel.
int TStatusBar::PanelWidth(int index) const
{
    return m_panels.at(index)->minimumWidth();
}

QWidget* TStatusBar::Panel(int index) const
{
    return m_panels.at(index);
}

QString TStatusBar::Hint() const
{
    return hintOf(this);
}

void TStatusBar::setHint(const QString& hint)
{
    setHintOf(this, hint);
}

#include "TStatusBar.moc"
