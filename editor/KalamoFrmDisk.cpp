// Files that other programs change under open pages: the checks at window
// and page activation and before every write, and the questions they ask.
// No file watcher: a stat per page is cheap enough for thousands of pages
// and works on every kind of folder.

#include "editor/DiskChecksHeld.h"
#include "editor/DocumentPage.h"
#include "editor/DocumentPath.h"
#include "editor/KalamoFrm.h"
#include "editor/PageCopies.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/files/FileAccess.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

DiskChecksHeld::DiskChecksHeld(TKalamoForm& form)
    : m_form(&form)
{
    ++form.m_diskChecksHeld;
}

DiskChecksHeld::~DiskChecksHeld()
{
    if (!m_form || --m_form->m_diskChecksHeld != 0 || !m_form->m_diskCheckQueued)
        return;
    QTimer::singleShot(0, m_form, [form = m_form] {
        if (form)
            form->runQueuedDiskCheck();
    });
}

namespace {

enum class OnDisk {
    Same, // as the record says, or other stat but the same bytes
    Changed, // other bytes (or, unread, another stat)
    Gone,
    NotRegular,
    Unknown // no record, or the system would not say
};

struct Comparison {
    OnDisk state = OnDisk::Unknown;
    // The file as it is now, when its bytes were read.
    DiskRecord now;
};

enum class Bytes { Compare, Skip };

Comparison compareWithDisk(const DocumentPage& page, Bytes bytes)
{
    const DiskRecord& record = page.diskRecord();
    if (!page.hasOwnFile() || !record.known())
        return {};
    const FileLook look = LookAtFile(page.path());
    switch (look.kind) {
    case FileLook::Kind::Missing:
        return {OnDisk::Gone, {}};
    case FileLook::Kind::NotRegular:
        return {OnDisk::NotRegular, {}};
    case FileLook::Kind::Unknown:
        return {};
    case FileLook::Kind::Regular:
        break;
    }
    if (look.stamp == record.stamp && (record.statIsProof() || bytes == Bytes::Skip))
        return {OnDisk::Same, {}};
    if (bytes == Bytes::Skip)
        return {OnDisk::Changed, {}};
    try {
        FileStamp stamp;
        const QByteArray content = ReadWholeFile(page.path(), &stamp);
        DiskRecord now = DiskRecord::of(stamp, content);
        return {now.hash == record.hash ? OnDisk::Same : OnDisk::Changed, std::move(now)};
    } catch (const std::exception&) {
        // Unreadable now: whatever it holds cannot be told, and a write
        // will say for itself whether it can be done.
        return {};
    }
}

QString shownPath(const DocumentPage& page)
{
    return displayPath(page.path(), systemAnsiCodePage());
}

// The page no longer matches its file: it counts as changed, and its text,
// perhaps the only one left of the file, is kept like any unsaved page's.
void markModified(TKalamoForm& form, DocumentPage& page)
{
    TRichEdit* editor = page.editor();
    if (!editor)
        return;
    editor->setModified(true);
    if (!page.Caption().endsWith(QLatin1Char('*')))
        page.setCaption(page.Caption() + QLatin1Char('*'));
    form.pageCopies().pageChanged(&page);
}

} // namespace

bool TKalamoForm::confirmWriteOver(DocumentPage& Page, const QString& FileName)
{
    if (FileName != Page.path())
        return true;
    const Comparison comparison = compareWithDisk(Page, Bytes::Compare);
    if (comparison.state == OnDisk::Same && comparison.now.known())
        Page.setDiskRecord(comparison.now);
    if (comparison.state != OnDisk::Changed)
        return true;
    const DiskChecksHeld held(*this);
    return MessageDlg(QStringLiteral("File: ") + shownPath(Page)
                   + QStringLiteral(", was changed by another program since Kalamo last read or saved it. "
                                    "Overwrite the other program's change?"),
               mtConfirmation, {mbYes, mbNo})
        == mrYes;
}

void TKalamoForm::CheckFilesOnDisk()
{
    // Only a stat each: a page that is not in front is read again, and
    // asked about, when it comes to the front.
    TTabSheet* active = PageControl1->ActivePage();
    for (int i = 0; i < PageControl1->PageCount(); ++i) {
        DocumentPage* page = DocumentPage::of(PageControl1->Pages(i));
        if (!page || page == active)
            continue;
        const OnDisk state = compareWithDisk(*page, Bytes::Skip).state;
        if (state == OnDisk::Gone || state == OnDisk::NotRegular)
            markModified(*this, *page);
    }
    CheckActivePageOnDisk();
}

void TKalamoForm::CheckActivePageOnDisk()
{
    QPointer<DocumentPage> page = DocumentPage::of(PageControl1->ActivePage());
    if (!page || !page->editor())
        return;
    // A modified page is asked about when it is written, not before.
    const bool modified = page->editor()->Modified();
    const Comparison comparison = compareWithDisk(*page, modified ? Bytes::Skip : Bytes::Compare);
    switch (comparison.state) {
    case OnDisk::Same:
        if (comparison.now.known())
            page->setDiskRecord(comparison.now);
        return;
    case OnDisk::Unknown:
        return;
    case OnDisk::Gone:
    case OnDisk::NotRegular: {
        markModified(*this, *page);
        if (page->toldFileGone())
            return;
        page->setToldFileGone(true);
        const DiskChecksHeld held(*this);
        MessageDlg(QStringLiteral("File: ") + shownPath(*page)
                + (comparison.state == OnDisk::Gone
                        ? QStringLiteral(", was deleted or moved by another program.")
                        : QStringLiteral(", was replaced by something that is not a file."))
                + QStringLiteral(" The page keeps its text; save it to write it to a file again."),
            mtWarning, {mbOK});
        return;
    }
    case OnDisk::Changed:
        break;
    }
    if (modified)
        return;
    int answer;
    {
        const DiskChecksHeld held(*this);
        answer = MessageDlg(QStringLiteral("File: ") + shownPath(*page)
                + QStringLiteral(", was changed by another program. Reload it?"),
            mtConfirmation, {mbYes, mbNo});
    }
    if (!page)
        return;
    if (answer == mrYes) {
        ReloadPage(*page);
        return;
    }
    // Kept as it is: the page no longer says what its file holds, so it
    // counts as changed, and this change of the file is not asked about
    // again.
    page->setDiskRecord(comparison.now);
    markModified(*this, *page);
}

void TKalamoForm::queueDiskCheck(DiskCheck Check)
{
    if (Check == DiskCheck::AllPages)
        m_diskCheckAllPages = true;
    if (m_diskCheckQueued)
        return;
    m_diskCheckQueued = true;
    if (m_diskChecksHeld > 0)
        return; // runs when the hold ends
    QTimer::singleShot(0, this, [this] { runQueuedDiskCheck(); });
}

void TKalamoForm::runQueuedDiskCheck()
{
    if (!m_diskCheckQueued || m_diskChecksHeld > 0)
        return;
    // A box or dialog of the program's is up; the window becomes active
    // again when it goes, and that checks.
    if (QApplication::activeModalWidget()) {
        m_diskCheckQueued = false;
        return;
    }
    const bool allPages = std::exchange(m_diskCheckAllPages, false);
    m_diskCheckQueued = false;
    Application.Run([&] {
        const DiskChecksHeld held(*this);
        if (allPages)
            CheckFilesOnDisk();
        else
            CheckActivePageOnDisk();
    });
}
