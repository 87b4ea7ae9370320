// Opening documents: the Open command, OpenFile and its three loaders, and
// the missing-file road.

#include "editor/DocumentPage.h"
#include "editor/DocumentPath.h"
#include "editor/KalamoFrm.h"
#include "editor/PascalLineFormatter.h"
#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/dialogs/TOpenDialog.h"
#include "platform/files/FileAccess.h"
#include "platform/forms/FormConversion.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/richedit/TextLimits.h"
#include "platform/rtf/RtfReader.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QGuiApplication>
#include <QScopeGuard>

#include <future>
#include <optional>

namespace {

const QString tooLargeToOpen = QStringLiteral("the file is too large to open");

// The hourglass from here to the end of the load, and the window to the
// front however the load ends.
class LoadingCursor {
public:
    explicit LoadingCursor(TKalamoForm& form)
        : m_form(form)
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~LoadingCursor()
    {
        QGuiApplication::restoreOverrideCursor();
        m_form.SetForegroundWindow();
    }
    LoadingCursor(const LoadingCursor&) = delete;
    LoadingCursor& operator=(const LoadingCursor&) = delete;

private:
    TKalamoForm& m_form;
};

// Redrawing and layout off while an editor is filled, on again however the
// filling ends.
class UpdatesSuspended {
public:
    explicit UpdatesSuspended(TRichEdit& editor)
        : m_editor(editor)
    {
        m_editor.Lines.BeginUpdate();
    }
    ~UpdatesSuspended() { m_editor.Lines.EndUpdate(); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    TRichEdit& m_editor;
};

QString messageOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->message();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return tooLargeToOpen;
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QString TKalamoForm::OpeningErrorText(const QString& FileName, const QString& Message)
{
    return QStringLiteral("Error opening ") + displayPath(FileName, systemAnsiCodePage())
        + QStringLiteral(" - ") + Message;
}

void TKalamoForm::mmOpenClick(QObject* /*Sender*/)
{
    try {
        if (OpenDialog1->Execute())
            OpenFile(OpenDialog1->FileName);
        UpdateMenus();
    } catch (const Exception& error) {
        throw Exception(OpeningErrorText(OpenDialog1->FileName, error.message()));
    }
}

DocumentPage* TKalamoForm::pageShowing(const QString& FileName) const
{
    const FileLook wanted = LookAtFile(FileName);
    if (wanted.kind != FileLook::Kind::Regular)
        return nullptr;
    for (int i = 0; i < PageControl1->PageCount(); ++i) {
        DocumentPage* page = DocumentPage::of(PageControl1->Pages(i));
        if (!page || !page->hasOwnFile())
            continue;
        // What its path names now: the inode it read may since have gone
        // to another file.
        const FileLook shown = LookAtFile(page->path());
        if (shown.kind == FileLook::Kind::Regular && shown.stamp.sameFileAs(wanted.stamp))
            return page;
    }
    return nullptr;
}

void TKalamoForm::OpenFile(const QString& FileName)
{
    // A second page for a file would save over the first one's edits: the
    // page that shows it comes to the front instead, whichever road and
    // spelling of the path led here.
    if (DocumentPage* showing = pageShowing(FileName)) {
        PageControl1->setActivePage(showing);
        setActiveControl(showing->editor());
        SetForegroundWindow();
        return;
    }
    try {
        switch (fileKindOf(FileName)) {
        case FileKind::PascalSource:
            OpenPascalFile(FileName);
            break;
        case FileKind::FormFile:
            OpenFormFile(FileName);
            break;
        case FileKind::TextFile:
            OpenTextFile(FileName);
            break;
        }
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& error) {
        // Out of memory above all: a file too large for what is left.
        throw Exception(messageOf(error));
    }
}

void TKalamoForm::OpenPascalFile(const QString& FileName)
{
    loadDocument(FileName, &TKalamoForm::fillPascalSource);
}

void TKalamoForm::OpenTextFile(const QString& FileName)
{
    loadDocument(FileName, &TKalamoForm::fillTextFile);
}

void TKalamoForm::OpenFormFile(const QString& FileName)
{
    loadDocument(FileName, &TKalamoForm::fillFormFile);
}

void TKalamoForm::reportMissingFile(const QString& FileName)
{
    SetForegroundWindow();
    MissingFileName = FileName;
    m_missingFiles.append(FileName);
    if (!PostMessageA(Handle(), UM_FILEMISSING, 0, 0))
        m_window.post(UM_FILEMISSING, 0, 0);
}

void TKalamoForm::UMFileMissing(TMessage& /*Message*/)
{
    const QString path = m_missingFiles.isEmpty() ? MissingFileName : m_missingFiles.takeFirst();
    MessageDlg(QStringLiteral("Zbiór '") + displayPath(path, systemAnsiCodePage())
            + QStringLiteral("' nie istnieje"),
        mtError, {mbOK});
}

void TKalamoForm::loadDocument(const QString& FileName, void (TKalamoForm::*fill)(DocumentPage&, TRichEdit&))
{
    // Only regular files count: a folder is not one, and neither is a pipe
    // or a device, whose reading could wait for ever.
    if (!FileExists(FileName)) {
        reportMissingFile(FileName);
        return;
    }
    const LoadingCursor cursor(*this);

    auto* page = new DocumentPage(PageControl1, DocumentPage::Origin::File);
    LastPage = page;
    LastPage->setCaption(captionOf(FileName));
    LastPage->setHint(FileName);
    LastPage->setShowHint(false);
    LastPage->setPageControl(PageControl1);
    PageControl1->setActivePage(LastPage);
    PageControl1->setShowHint(false);
    LastPage->setPopupMenu(pmActivePage);
    TRichEdit* editor = new TRichEdit(LastPage);
    LastEditor = editor;
    SetupEditor(editor);
    // The events are bound once the editor is filled, so that loading does
    // not count as a change.
    editor->OnChange = nullptr;
    editor->OnSelectionChange = nullptr;

    // A page whose filling failed is still a working page: it is finished
    // like any other, and only its Save is kept from its file.
    const auto finish = qScopeGuard([this, editor] {
        editor->setModified(false);
        editor->OnChange = [this](QObject* sender) { NewRichEditChange(sender); };
        editor->OnSelectionChange = [this](QObject* sender) { NewRichEditSelectionChange(sender); };
        setActiveControl(editor);
        UpdateMenus();
        ShowActivePageStatus();
    });
    try {
        (this->*fill)(*page, *editor);
    } catch (...) {
        if (!page->hasOwnFile())
            page->markLoadFailed();
        throw;
    }
}

void TKalamoForm::ReloadPage(DocumentPage& Page)
{
    TRichEdit* editor = Page.editor();
    if (!editor)
        return;
    const QString path = Page.path();
    void (TKalamoForm::*fill)(DocumentPage&, TRichEdit&) = &TKalamoForm::fillTextFile;
    if (fileKindOf(path) == FileKind::PascalSource)
        fill = &TKalamoForm::fillPascalSource;
    else if (fileKindOf(path) == FileKind::FormFile)
        fill = &TKalamoForm::fillFormFile;

    const int line = editor->LineFromChar(editor->SelStart());
    const LoadingCursor cursor(*this);
    editor->OnChange = nullptr;
    editor->OnSelectionChange = nullptr;
    const auto finish = qScopeGuard([&] {
        editor->setModified(false);
        Page.setCaption(captionOf(path));
        const int lastLine = editor->LineFromChar(editor->GetTextLen());
        editor->setSelStart(editor->LineIndex(qMin(line, lastLine)));
        editor->OnChange = [this](QObject* sender) { NewRichEditChange(sender); };
        editor->OnSelectionChange = [this](QObject* sender) { NewRichEditSelectionChange(sender); };
        NewRichEditSelectionChange(editor);
        // Unmodified again: no copy of its text is kept any more.
        pageWritten(&Page);
    });
    Page.startsLoading();
    try {
        (this->*fill)(Page, *editor);
    } catch (const std::exception& error) {
        if (!Page.hasOwnFile())
            Page.markLoadFailed();
        throw Exception(OpeningErrorText(path, messageOf(error)));
    }
}

void TKalamoForm::fillPascalSource(DocumentPage& Page, TRichEdit& Editor)
{
    PasConversion = new TPasConversion;
    const auto release = qScopeGuard([this] {
        delete PasConversion;
        PasConversion = nullptr;
    });
    // A highlighter that fails does not keep the source from being shown.
    std::optional<Exception> highlighterError;
    try {
        PasConversion->LoadHighlighting(3);
    } catch (const std::exception& error) {
        highlighterError.emplace(messageOf(error));
    }
    PasConversion->LoadFromFile(Page.path());
    const QByteArray source(static_cast<const char*>(PasConversion->Memory()), PasConversion->Size());
    std::shared_ptr<PascalLineFormatter> formatter;
    // The converter still has its say on the whole source: one it refuses
    // (an "Invalid string") is shown uncoloured, with its error. It reads
    // the source while the page takes in the text, on a thread of its own;
    // the source it works on in place is not the copy the page reads.
    std::future<std::optional<QString>> converted;
    if (!highlighterError) {
        try {
            formatter = std::make_shared<PascalLineFormatter>(*PasConversion);
            converted
                = std::async(std::launch::async, [conversion = PasConversion]() -> std::optional<QString> {
                      try {
                          conversion->ConvertToRtf();
                          return std::nullopt;
                      } catch (const std::exception& error) {
                          return messageOf(error);
                      }
                  });
        } catch (const std::exception& error) {
            highlighterError.emplace(messageOf(error));
        }
    }
    // The state each line leaves for the next is worked out from the same
    // text on a thread of its own too, while the page takes the text in.
    // Without a thread to spare, the page is scanned once it holds the text.
    std::future<std::vector<int>> lineStates;
    if (formatter) {
        try {
            lineStates = std::async(std::launch::async, [source, ansi = systemAnsiCodePage()] {
                return PascalLineFormatter::statesOf(decodeText(source, ansi).text);
            });
        } catch (const std::system_error&) {
        }
    }
    // The page holds the source's text alone, read and saved in the
    // source's own form; its colours are given line by line as the lines
    // are laid out, by the same token rules as the converter's. (A load
    // that fails waits for the threads as their futures go.)
    {
        const UpdatesSuspended suspended(Editor);
        Editor.Lines.LoadPlainText(source);
    }
    if (converted.valid()) {
        if (const std::optional<QString> error = converted.get())
            highlighterError.emplace(*error);
    }
    Page.showsFile(source, DocumentFormat::PlainText, PasConversion->LoadedFileStamp());
    if (highlighterError)
        throw *highlighterError;
    if (lineStates.valid())
        formatter->useStates(*Editor.document(), lineStates.get());
    else
        formatter->scanAll(*Editor.document());
    formatter->follow(Editor);
    Editor.setLineFormatter(std::move(formatter));
}

void TKalamoForm::fillTextFile(DocumentPage& Page, TRichEdit& Editor)
{
    FileStamp stamp;
    const QByteArray bytes = ReadWholeFile(Page.path(), &stamp);
    {
        const UpdatesSuspended suspended(Editor);
        Editor.Lines.LoadFromBytes(bytes);
    }
    Page.showsFile(bytes, RtfReader::isRtf(bytes) ? DocumentFormat::Rtf : DocumentFormat::PlainText, stamp);
}

void TKalamoForm::fillFormFile(DocumentPage& Page, TRichEdit& Editor)
{
    try {
        FileStamp stamp;
        const QByteArray bytes = ReadWholeFile(Page.path(), &stamp);
        const QByteArray text = ObjectResourceToText(bytes);
        {
            const UpdatesSuspended suspended(Editor);
            Editor.Lines.LoadPlainText(text);
        }
        Page.showsFile(bytes, DocumentFormat::FormFile, stamp);
    } catch (const std::exception& error) {
        Editor.clear();
        Page.markLoadFailed();
        MessageDlg(QStringLiteral("An error occured during syntax highlighting: ") + messageOf(error)
                + QStringLiteral("\r\n\r\nThis usually means that the Delphi file you are\r\n"
                                 " attempting to open is not a valid Form File (DFM)."),
            mtError, {mbOK});
    }
}
