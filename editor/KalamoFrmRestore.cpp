// Pages kept by an instance that did not end normally (killed, its display
// gone, a crash), offered again by the next start that runs the window.

#include "editor/DocumentPage.h"
#include "editor/DocumentPath.h"
#include "editor/KalamoFrm.h"
#include "editor/PageCopies.h"
#include "editor/PascalLineFormatter.h"
#include "platform/Exception.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/files/FileStamp.h"
#include "platform/recovery/CopyStore.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QScopeGuard>

namespace {

// So many pages are named in the box; the rest are counted.
constexpr int kPagesNamed = 10;

QString nameInBox(const PageCopy& copy)
{
    QString caption = copy.caption;
    if (caption.endsWith(QLatin1Char('*')))
        caption.chop(1);
    if (copy.untitled)
        return caption;
    return caption + QStringLiteral(" (") + displayPath(pathFromBytes(copy.path), systemAnsiCodePage())
        + QLatin1Char(')');
}

QString restoreQuestion(const std::vector<CopyStore::Found>& found)
{
    QString text = found.size() == 1
        ? QStringLiteral("Kalamo ended without saving this page and kept a copy of it:\n")
        : QStringLiteral("Kalamo ended without saving these pages and kept copies of them:\n");
    for (std::size_t i = 0; i < found.size() && i < kPagesNamed; ++i)
        text += QLatin1Char('\n') + nameInBox(found[i].copy);
    if (found.size() > kPagesNamed)
        text += QStringLiteral("\nand %1 more").arg(found.size() - kPagesNamed);
    text += found.size() == 1
        ? QStringLiteral("\n\nOpen it again? No deletes the copy; Cancel keeps it for the next start.")
        : QStringLiteral("\n\nOpen them again? No deletes the copies; Cancel keeps them for the next start.");
    return text;
}

// The run-wide number of an untitled page's name, or 0.
int untitledNumber(const QString& name)
{
    const QString prefix = QStringLiteral("Bez tytu\u0142u");
    if (!name.startsWith(prefix))
        return 0;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok ? n : 0;
}

} // namespace

void TKalamoForm::pageWritten(TTabSheet* Page)
{
    m_pageCopies->pageWritten(Page);
}

void TKalamoForm::WriteCopiesNow()
{
    m_pageCopies->writeAll();
}

void TKalamoForm::WriteCopiesForTheEnd()
{
    m_pageCopies->writeForTheEnd();
}

void TKalamoForm::OfferKeptCopies()
{
    CopyStore& store = m_pageCopies->store();
    const std::vector<CopyStore::Found> found = store.findAbandoned();
    if (found.empty())
        return;
    // Whatever happens from here, the copies of the instances found are
    // settled: shown again, or deleted as the user said.
    const auto settle = qScopeGuard([&store] { store.discardFound(); });
    // A box dismissed with Escape or its close box answers Cancel: only a
    // plain No throws the user's work away.
    const int answer = MessageDlg(restoreQuestion(found), mtConfirmation, {mbYes, mbNo, mbCancel});
    if (answer == mrCancel) {
        for (const CopyStore::Found& one : found)
            store.leaveFound(one);
        return;
    }
    if (answer != mrYes)
        return;
    for (const CopyStore::Found& one : found) {
        try {
            if (!restorePage(store.readFound(one)))
                store.leaveFound(one);
        } catch (const CopyError& error) {
            qWarning("kalamo: %s/%s: skipped: %s", store.folder().c_str(), one.name.c_str(), error.what());
            store.leaveFound(one);
        }
    }
    // The pages' own copies are in place before the old ones go.
    m_pageCopies->writeAll();
}

bool TKalamoForm::restorePage(const PageCopy& Copy)
{
    const QString path = Copy.untitled ? QString::fromUtf8(Copy.path) : pathFromBytes(Copy.path);
    auto* page = new DocumentPage(
        PageControl1, Copy.untitled ? DocumentPage::Origin::Untitled : DocumentPage::Origin::File);
    LastPage = page;
    page->setCaption(
        Copy.caption.endsWith(QLatin1Char('*')) ? Copy.caption : Copy.caption + QLatin1Char('*'));
    page->setHint(path);
    page->setShowHint(false);
    page->setPageControl(PageControl1);
    PageControl1->setActivePage(page);
    PageControl1->setShowHint(false);
    page->setPopupMenu(pmActivePage);
    auto* editor = new TRichEdit(page);
    LastEditor = editor;
    SetupEditor(editor);
    editor->OnChange = nullptr;
    editor->OnSelectionChange = nullptr;

    try {
        const QByteArray& bytes = Copy.bytes;
        if (Copy.content == CopyContent::Rtf) {
            editor->Lines.LoadFromBytes(bytes);
        } else if (Copy.content == CopyContent::PlainText && fileKindOf(path) == FileKind::PascalSource) {
            // Coloured again as the page was while it was typed into: the
            // text is the user's work, a string left open included.
            editor->Lines.LoadPlainText(bytes);
            colourAsPascalSource(*editor);
        } else {
            editor->Lines.LoadPlainText(bytes);
        }
    } catch (const std::exception& error) {
        qWarning("kalamo: the copy of %s cannot be shown again: %s; it is kept",
            qUtf8Printable(displayPath(path, systemAnsiCodePage())), error.what());
        closePage(page);
        return false;
    }
    editor->Lines.setTextFormat(Copy.textFormat);
    if (!Copy.untitled) {
        // A page of its file, whose Save writes there once the file is
        // found as the page last knew it, or the user says to write over.
        DiskRecord record;
        if (const auto& file = Copy.fileState) {
            record.stamp = FileStamp {file->device, file->inode, file->size, file->modifiedNs};
            record.hash = file->hash;
            record.takenNs = file->takenNs;
        }
        page->restoreFile(Copy.content == CopyContent::Rtf ? DocumentFormat::Rtf
                : Copy.content == CopyContent::FormText    ? DocumentFormat::FormFile
                                                           : DocumentFormat::PlainText,
            record);
    }
    editor->setSelStart(static_cast<int>(std::min<qint64>(Copy.caret, editor->GetTextLen())));
    if (Copy.untitled)
        UntitledCount = std::max(UntitledCount, untitledNumber(path));
    editor->setModified(true);
    if (!Copy.untitled) {
        // A file handed over while the box was up opened on a page of its
        // own, without the kept work; two pages of one file would save over
        // each other, so the restored page takes its place.
        const FileLook restored = LookAtFile(path);
        for (int i = 0; restored.kind == FileLook::Kind::Regular && i < PageControl1->PageCount(); ++i) {
            DocumentPage* other = DocumentPage::of(PageControl1->Pages(i));
            if (!other || other == page || !other->hasOwnFile() || !other->editor()
                || other->editor()->Modified())
                continue;
            const FileLook shown = LookAtFile(other->path());
            if (shown.kind == FileLook::Kind::Regular && shown.stamp.sameFileAs(restored.stamp)) {
                closePage(other);
                PageControl1->setActivePage(page);
                break;
            }
        }
    }
    editor->OnChange = [this](QObject* sender) { NewRichEditChange(sender); };
    editor->OnSelectionChange = [this](QObject* sender) { NewRichEditSelectionChange(sender); };
    setActiveControl(editor);
    UpdateMenus();
    ShowActivePageStatus();
    m_pageCopies->pageChanged(page);
    return true;
}
