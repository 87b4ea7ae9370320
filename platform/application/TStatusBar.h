#pragma once

#include <QList>
#include <QStatusBar>

class StatusPanel;

// A status bar in panel mode: panels left to right, each a lowered frame of
// a given width holding one line of left-aligned text; the last one
// stretches to the right edge, up to the size grip. Writing a panel the text
// it already shows does nothing at all; any other text repaints that panel
// alone. Each panel is a static text for screen readers: its text is its
// name, and what it shows is its description.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* owner);

    // Appends a panel and returns its index; `shows` says what it shows.
    int AddPanel(int width, const QString& shows = QString());
    int PanelCount() const { return int(m_panels.size()); }
    QString PanelText(int index) const;
    void setPanelText(int index, const QString& text);
    int PanelWidth(int index) const;
    // The panel's widget, owned by the bar.
    QWidget* Panel(int index) const;

    // The bar's own hint; as everywhere, never a tooltip.
    QString Hint() const;
    void setHint(const QString& hint);

private:
    QWidget* m_row;
    QList<StatusPanel*> m_panels;
};
