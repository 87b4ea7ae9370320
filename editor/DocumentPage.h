#pragma once

#include "platform/application/TPageControl.h"
#include "platform/files/FileStamp.h"

#include <QByteArray>
#include <QFont>
#include <QString>

class TRichEdit;

// The form a document's bytes are in on disk.
enum class DocumentFormat { PlainText, Rtf, FormFile };

// One document of the window: its tab sheet, with
// what the form needs to know about the document besides its editor. Made
// by File > New (untitled) or by an opener, owned by the page control like
// every tab sheet; its editor is its first control.
class DocumentPage : public TTabSheet {
    Q_OBJECT
public:
    enum class Origin { Untitled, File };
    DocumentPage(TPageControl* owner, Origin origin);
    ~DocumentPage() override;

    // The page a tab sheet is, or nullptr for a sheet that is none.
    static DocumentPage* of(TTabSheet* sheet);

    // The document's path: the sheet's Hint, as the opener received it or
    // Save As chose it (pathFromBytes), or the untitled name.
    QString path() const { return Hint(); }
    TRichEdit* editor() const;

    // Made by New and never saved.
    bool isUntitled() const { return m_state == State::Untitled; }
    // The opener could not read the whole file: the page does not show
    // what the file holds.
    bool loadFailed() const { return m_state == State::Loading || m_state == State::LoadFailed; }
    // The page shows the whole content of the file at its path, as read or
    // last written, so that Save may write there.
    bool hasOwnFile() const { return m_state == State::OwnFile; }

    // The opener gave up on the file.
    void markLoadFailed();
    // The file is read again (a reload): until it has been read whole, the
    // page does not show it.
    void startsLoading();
    // The editor now shows exactly these bytes of the file at path(), just
    // read or just written in that format; the file was what stamp says
    // when they were read or once they were written.
    void showsFile(QByteArray bytes, DocumentFormat format, const FileStamp& stamp);
    // A page brought back from a copy of its unsaved text: it has its own
    // file at path(), where Save writes, and nothing to write back as it
    // was read; record is what the page knew of its file when the copy was
    // made. The caller marks the editor modified.
    void restoreFile(DocumentFormat format, const DiskRecord& record);

    // What the page last read from or wrote to its file: empty (not known())
    // for a page without a file of its own.
    const DiskRecord& diskRecord() const { return m_record; }
    // Kalamo wrote the bytes the page last read or wrote again, or the user
    // chose to keep the page as it is against a changed file.
    void setDiskRecord(const DiskRecord& record) { m_record = record; }

    // The page said once that its file went away; cleared once the page
    // has a file there again.
    bool toldFileGone() const { return m_toldGone; }
    void setToldFileGone(bool told) { m_toldGone = told; }

    struct Content {
        QByteArray bytes;
        DocumentFormat format;
    };
    // The bytes last read or written while the document has not changed
    // since, so that saving it again writes them as they were; nullptr once
    // anything in the document changed. Valid until the page next changes
    // state.
    const Content* unchangedContent() const;

    // The page was read from an RTF file, and the file at path() still
    // holds it as RTF (as read, or as written since): Save keeps it RTF
    // whatever the name, so that no formatting is lost without a word.
    bool keepsRtf() const;

private:
    void watchEditor();

    enum class State { Untitled, Loading, LoadFailed, OwnFile };
    State m_state;
    Content m_content {{}, DocumentFormat::PlainText};
    DiskRecord m_record;
    bool m_toldGone = false;
    bool m_unchanged = false;
    bool m_readAsRtf = false;
    bool m_watching = false;
    QFont m_contentFont;
};
