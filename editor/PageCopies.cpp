#include "editor/PageCopies.h"

#include "editor/DocumentPage.h"
#include "editor/DocumentPath.h"
#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/files/FileStamp.h"
#include "platform/recovery/CopyStore.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/text/FilePath.h"

#include <QScopeGuard>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

QByteArray editorBytes(TRichEdit& editor, bool plainText)
{
    const bool former = editor.PlainText;
    editor.PlainText = plainText;
    const auto restore = qScopeGuard([&] { editor.PlainText = former; });
    return editor.Lines.SaveToBytes();
}

// The path as the next start finds it, whatever folder that start is in: a
// name given on the command line is relative to this process's folder.
QByteArray pathFromAnywhere(const QString& path)
{
    QByteArray bytes = pathToBytes(path);
    if (bytes.startsWith('/'))
        return bytes;
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    if (!folder)
        return bytes;
    QByteArray absolute(folder.get());
    if (!absolute.endsWith('/'))
        absolute += '/';
    return absolute + bytes;
}

bool isModified(TTabSheet* page)
{
    DocumentPage* document = DocumentPage::of(page);
    TRichEdit* editor = document ? document->editor() : nullptr;
    return editor && editor->Modified();
}

} // namespace

PageCopies::PageCopies(TKalamoForm& form)
    : QObject(&form)
    , m_form(form)
    , m_store(std::make_unique<CopyStore>())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, guarded([this] { writeDue(); }));
}

PageCopies::~PageCopies()
{
    m_store->removeAll();
}

PageCopy PageCopies::copyOf(DocumentPage& page, int order)
{
    TRichEdit& editor = *page.editor();
    PageCopy copy;
    copy.order = static_cast<quint32>(std::max(order, 0));
    copy.untitled = page.isUntitled();
    copy.path = copy.untitled ? page.path().toUtf8() : pathFromAnywhere(page.path());
    copy.caption = page.Caption();
    copy.caret = editor.SelStart();
    // As the page's Save would write it; an untitled page, which has no
    // format until its Save As, keeps everything its RTF holds. A form file
    // keeps its text form, which converts only when the text is right.
    const FileKind kind = fileKindOf(page.path());
    if (copy.untitled || upperCasedExtension(page.path()) == u".RTF" || page.keepsRtf())
        copy.content = CopyContent::Rtf;
    else if (kind == FileKind::FormFile)
        copy.content = CopyContent::FormText;
    else
        copy.content = CopyContent::PlainText;
    copy.bytes = editorBytes(editor, copy.content != CopyContent::Rtf);
    copy.textFormat = editor.Lines.textFormat();
    // What the page knew of its file, so that a page made again from the
    // copy still tells when another program changed the file since.
    if (const DiskRecord& record = page.diskRecord(); record.known()) {
        copy.fileState = KeptFileState {record.stamp.device, record.stamp.inode, record.stamp.size,
            record.stamp.modifiedNs, record.takenNs, record.hash};
    }
    return copy;
}

PageCopies::Kept& PageCopies::keep(TTabSheet* page)
{
    auto found = m_pages.find(page);
    if (found != m_pages.end())
        return found->second;
    // Closed, however: a page that goes takes its copy with it. At the
    // window's own end this object goes first, and removes them all.
    connect(page, &QObject::destroyed, this, [this, page] {
        const auto kept = m_pages.find(page);
        if (kept == m_pages.end())
            return;
        m_store->remove(kept->second.id);
        m_pages.erase(kept);
    });
    return m_pages.emplace(page, Kept {++m_lastId, false}).first->second;
}

void PageCopies::pageChanged(TTabSheet* page)
{
    if (!page || !m_store->usable())
        return;
    keep(page).current = false;
    if (!m_timer.isActive())
        m_timer.start();
}

void PageCopies::pageWritten(TTabSheet* page)
{
    const auto kept = m_pages.find(page);
    if (kept == m_pages.end())
        return;
    m_store->remove(kept->second.id);
    kept->second.current = false;
}

void PageCopies::writePage(TTabSheet* page, Kept& kept)
{
    if (!isModified(page)) {
        m_store->remove(kept.id);
        kept.current = false;
        return;
    }
    DocumentPage* document = DocumentPage::of(page);
    PageCopy copy = copyOf(*document, page->PageIndex());
    // Never a copy that the opener would refuse to read back; nor tried
    // again until the page changes.
    if (copy.bytes.size() > maxCopyContent()) {
        kept.current = true;
        return;
    }
    kept.current = m_store->write(kept.id, std::move(copy));
}

void PageCopies::writeDue()
{
    for (auto& [page, kept] : m_pages) {
        if (!kept.current)
            writePage(page, kept);
    }
    // A write that failed is tried again later.
    for (const auto& entry : m_pages) {
        if (!entry.second.current && isModified(entry.first)) {
            m_timer.start();
            break;
        }
    }
}

void PageCopies::writeAll()
{
    m_timer.stop();
    if (!m_store->usable())
        return;
    TPageControl* pages = m_form.PageControl1;
    for (int i = 0; i < pages->PageCount(); ++i) {
        TTabSheet* page = pages->Pages(i);
        if (isModified(page))
            keep(page);
    }
    for (auto& [page, kept] : m_pages) {
        if (!kept.current)
            writePage(page, kept);
    }
}

void PageCopies::writeForTheEnd()
{
    writeAll();
    if (!m_store->keepsCopies())
        m_store->removeAll();
}
