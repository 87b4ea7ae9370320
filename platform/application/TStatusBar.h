#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;

// A status bar in panel mode: panels left to right, each a lowered frame of
// a given width holding one line of text; the last one stretches to the
// right edge. Writing a panel the text it already shows does nothing.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* owner);

    // Appends a panel and returns its index.
    int AddPanel(int width);
    int PanelCount() const { return int(m_panels.size()); }
    QString PanelText(int index) const;
    void setPanelText(int index, const QString& text);
    int PanelWidth(int index) const;

    // The bar's own hint; as everywhere, never a tooltip.
    QString Hint() const;
    void setHint(const QString& hint);

private:
    void updateStretch();
    QList<QLabel*> m_panels;
};
