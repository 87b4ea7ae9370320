#pragma once

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

class CopyStore;
class DocumentPage;
class TKalamoForm;
class TTabSheet;
struct PageCopy;

// Keeps a copy of every modified page of the window in the copies folder
// (CopyStore), so that the page outlives the process: written a little after
// a change (at most kDelayMs, however fast the typing goes on), at once when
// the program is told to end, and removed when the page is saved or closed.
// Its end is the window's normal end, which removes every copy.
class PageCopies : public QObject {
    Q_OBJECT
public:
    explicit PageCopies(TKalamoForm& form);
    ~PageCopies() override;

    static constexpr int kDelayMs = 2000;
    // How long after a change the copy is written; for measurements.
    void setDelay(int ms) { m_timer.setInterval(ms); }

    // A copy is due: a change has not been written yet.
    bool writePending() const { return m_timer.isActive(); }

    // The page's text changed.
    void pageChanged(TTabSheet* page);
    // The page was written to its file: its copy goes.
    void pageWritten(TTabSheet* page);
    // Brings the copy of every modified page up to date now.
    void writeAll();
    // The same when the program is ended from outside; with no copy to
    // keep, nothing of this instance is left in the folder.
    void writeForTheEnd();

    // What the page would be kept as now.
    static PageCopy copyOf(DocumentPage& page, int order);

    CopyStore& store() { return *m_store; }

private:
    struct Kept {
        quint64 id = 0;
        bool current = false;
    };
    Kept& keep(TTabSheet* page);
    void writeDue();
    void writePage(TTabSheet* page, Kept& kept);

    TKalamoForm& m_form;
    std::unique_ptr<CopyStore> m_store;
    std::map<TTabSheet*, Kept> m_pages;
    quint64 m_lastId = 0;
    QTimer m_timer;
};
