#include "platform/application/TStatusBar.h"

#include "platform/application/TApplication.h"

#include <QLabel>

TStatusBar::TStatusBar(QWidget* owner)
    : QStatusBar(owner)
{
    setAccessibleName(QStringLiteral("Status bar"));
}

int TStatusBar::AddPanel(int width)
{
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setMinimumWidth(width);
    panel->setObjectName(QStringLiteral("Panel%1").arg(m_panels.size()));
    m_panels.append(panel);
    addPermanentWidget(panel);
    updateStretch();
    return int(m_panels.size()) - 1;
}

QString TStatusBar::PanelText(int index) const
{
    return m_panels.at(index)->text();
}

void TStatusBar::setPanelText(int index, const QString& text)
{
    QLabel* panel = m_panels.at(index);
    if (panel->text() != text) {
        panel->setText(text);
        panel->setAccessibleName(text);
    }
}

int TStatusBar::PanelWidth(int index) const
{
    return m_panels.at(index)->minimumWidth();
}

QString TStatusBar::Hint() const
{
    return hintOf(this);
}

void TStatusBar::setHint(const QString& hint)
{
    setHintOf(this, hint);
}

void TStatusBar::updateStretch()
{
    for (qsizetype i = 0; i < m_panels.size(); ++i) {
        const bool last = i == m_panels.size() - 1;
        removeWidget(m_panels[i]);
        addPermanentWidget(m_panels[i], last ? 1 : 0);
        if (!last)
            m_panels[i]->setFixedWidth(m_panels[i]->minimumWidth());
        m_panels[i]->show();
    }
}
