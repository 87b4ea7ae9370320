// Saving documents: Save, Save As, Save All and the form-file writer.

#include "editor/DiskChecksHeld.h"
#include "editor/DocumentPage.h"
#include "editor/DocumentPath.h"
#include "editor/KalamoFrm.h"
#include "editor/PascalLineFormatter.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/TOpenDialog.h"
#include "platform/files/FileAccess.h"
#include "platform/forms/FormConversion.h"
#include "platform/richedit/TRichEdit.h"

#include <QPointer>
#include <QScopeGuard>

namespace {

// Save writes what the extension of the page's path asks for, except that
// a page read as RTF stays RTF (a letter named .doc keeps its formatting).
DocumentFormat formatForSave(const DocumentPage& page)
{
    const QString extension = upperCasedExtension(page.path());
    if (extension == u".DFM" || extension == u".~DF")
        return DocumentFormat::FormFile;
    if (extension == u".RTF" || page.keepsRtf())
        return DocumentFormat::Rtf;
    return DocumentFormat::PlainText;
}

// Save As: the extension of the path the page had before the dialog decides
// a form file; otherwise a chosen name ending in .rtf or the second filter
// entry gives RTF, every other entry plain text.
DocumentFormat formatForSaveAs(const QString& formerPath, const QString& chosen, int filterIndex)
{
    if (fileKindOf(formerPath) == FileKind::FormFile)
        return DocumentFormat::FormFile;
    if (filterIndex == 2 || upperCasedExtension(chosen) == u".RTF")
        return DocumentFormat::Rtf;
    return DocumentFormat::PlainText;
}

// The editor's content as plain text or RTF.
QByteArray editorBytes(TRichEdit& editor, bool plainText)
{
    const bool former = editor.PlainText;
    editor.PlainText = plainText;
    const auto restore = qScopeGuard([&] { editor.PlainText = former; });
    return editor.Lines.SaveToBytes();
}

} // namespace

void TKalamoForm::mmSaveClick(QObject* /*Sender*/)
{
    if (TTabSheet* page = PageControl1->ActivePage())
        SavePage(page);
}

void TKalamoForm::mmSaveAsClick(QObject* /*Sender*/)
{
    if (TTabSheet* page = PageControl1->ActivePage())
        SaveAsPage(page);
}

void TKalamoForm::mmSaveAllClick(QObject* /*Sender*/)
{
    // Right to left, the pages as they stand now: one opened by a second
    // start while a Save As dialog is up is not part of this Save All, and
    // one closed meanwhile is passed over.
    const DiskChecksHeld held(*this);
    QList<QPointer<TTabSheet>> pages;
    for (int i = PageControl1->PageCount() - 1; i >= 0; --i)
        pages.append(PageControl1->Pages(i));
    for (const QPointer<TTabSheet>& page : pages) {
        if (!page)
            continue;
        PageControl1->setActivePage(page);
        SavePage(page);
    }
}

bool TKalamoForm::SavePage(TTabSheet* Page)
{
    DocumentPage* page = DocumentPage::of(Page);
    TRichEdit* editor = page ? page->editor() : nullptr;
    if (!editor)
        return false;
    const QString path = page->path();
    // An untitled page, one whose file could not be read whole, and one
    // whose file is gone get a name first: none of them may write over a
    // file that merely carries that name.
    if (!page->hasOwnFile() || !FileExists(path))
        return SaveAsPage(Page);
    const DiskChecksHeld held(*this);
    // Another program's change is not written over without a word, also
    // for a page the user never touched (Save All, the popup's Save).
    if (!confirmWriteOver(*page, path))
        return false;

    if (const DocumentPage::Content* unchanged = page->unchangedContent()) {
        // Saving what was read writes it back as it was: whatever the
        // format the extension asks for, nothing of the file is lost.
        const FileStamp stamp = WriteWholeFile(path, unchanged->bytes);
        page->setDiskRecord(DiskRecord::of(stamp, unchanged->bytes));
    } else {
        const DocumentFormat format = formatForSave(*page);
        QByteArray written;
        FileStamp stamp;
        if (format == DocumentFormat::FormFile) {
            written = SaveFormFile(Page, path, &stamp);
        } else {
            written = editorBytes(*editor, format == DocumentFormat::PlainText);
            stamp = WriteWholeFile(path, written);
        }
        page->showsFile(std::move(written), format, stamp);
    }
    editor->setModified(false);
    page->setCaption(captionOf(path));
    pageWritten(Page);
    return true;
}

bool TKalamoForm::SaveAsPage(TTabSheet* Page)
{
    QPointer<DocumentPage> page = DocumentPage::of(Page);
    if (!page || !page->editor())
        return false;
    const DiskChecksHeld held(*this);
    if (!SaveDialog1->Execute() || !page)
        return false;
    TRichEdit* editor = page->editor();
    const bool plainView = page->isUntitled() || editor->isCodeView();
    const QString chosen = SaveDialog1->FileName;
    const DocumentFormat format = formatForSaveAs(page->path(), chosen, SaveDialog1->FilterIndex);
    // Onto its own file, however the name was spelled, it is a save like
    // any other.
    if (page->hasOwnFile() && pageShowing(chosen) == page && !confirmWriteOver(*page, page->path()))
        return false;

    QByteArray written;
    FileStamp stamp;
    const DocumentPage::Content* unchanged = page->unchangedContent();
    if (unchanged && unchanged->format == format) {
        written = unchanged->bytes;
        stamp = WriteWholeFile(chosen, written);
    } else if (format == DocumentFormat::FormFile) {
        written = SaveFormFile(Page, chosen, &stamp);
    } else {
        written = editorBytes(*editor, format == DocumentFormat::PlainText);
        stamp = WriteWholeFile(chosen, written);
    }
    page->setCaption(captionOf(chosen));
    page->setHint(chosen);
    editor->setModified(false);
    page->showsFile(std::move(written), format, stamp);
    // A new page or a text page saved as a Pascal source goes on as one; a
    // page read as RTF keeps its view, whatever it is saved as.
    if (plainView && format == DocumentFormat::PlainText && fileKindOf(chosen) == FileKind::PascalSource)
        colourAsPascalSource(*editor);
    pageWritten(Page);
    return true;
}

QByteArray TKalamoForm::SaveFormFile(TTabSheet* Page, const QString& FileName, FileStamp* Stamp)
{
    TRichEdit* editor = qobject_cast<TRichEdit*>(Page->Controls(0));
    if (!editor)
        return {};
    // The text form, then the whole form file; the target is written only
    // once the text has converted.
    const QByteArray text = editorBytes(*editor, true);
    const QByteArray resource = ObjectTextToResource(text);
    const FileStamp written = WriteWholeFile(FileName, resource);
    if (Stamp)
        *Stamp = written;
    return resource;
}
