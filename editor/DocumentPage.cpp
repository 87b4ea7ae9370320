#include "editor/DocumentPage.h"

#include "platform/application/TMenuItem.h"
#include "platform/richedit/TRichEdit.h"

#include <QTextDocument>

DocumentPage::DocumentPage(TPageControl* owner, Origin origin)
    : TTabSheet(owner)
    , m_state(origin == Origin::Untitled ? State::Untitled : State::Loading)
{
}

DocumentPage::~DocumentPage() = default;

DocumentPage* DocumentPage::of(TTabSheet* sheet)
{
    return qobject_cast<DocumentPage*>(sheet);
}

TRichEdit* DocumentPage::editor() const
{
    return qobject_cast<TRichEdit*>(Controls(0));
}

void DocumentPage::markLoadFailed()
{
    m_state = State::LoadFailed;
    m_content = {};
    m_unchanged = false;
    m_record = {};
}

void DocumentPage::startsLoading()
{
    m_state = State::Loading;
    m_content = {};
    m_unchanged = false;
    m_record = {};
}

void DocumentPage::showsFile(QByteArray bytes, DocumentFormat format, const FileStamp& stamp)
{
    // While loading, the opener reports what it read; after that, a save
    // reports what it wrote.
    if (m_state == State::Loading)
        m_readAsRtf = format == DocumentFormat::Rtf;
    m_state = State::OwnFile;
    m_record = DiskRecord::of(stamp, bytes);
    m_toldGone = false;
    m_content = {std::move(bytes), format};
    watchEditor();
    m_unchanged = true;
    if (TRichEdit* e = editor())
        m_contentFont = e->document()->defaultFont();
}

void DocumentPage::restoreFile(DocumentFormat format, const DiskRecord& record)
{
    m_state = State::OwnFile;
    m_readAsRtf = format == DocumentFormat::Rtf;
    m_record = record;
    m_toldGone = false;
    m_content = {{}, format};
    m_unchanged = false;
    watchEditor();
}

const DocumentPage::Content* DocumentPage::unchangedContent() const
{
    const TRichEdit* e = editor();
    if (!m_unchanged || !e || e->document()->defaultFont() != m_contentFont)
        return nullptr;
    return &m_content;
}

bool DocumentPage::keepsRtf() const
{
    return m_readAsRtf && m_state == State::OwnFile && m_content.format == DocumentFormat::Rtf;
}

void DocumentPage::watchEditor()
{
    TRichEdit* e = editor();
    if (m_watching || !e)
        return;
    m_watching = true;
    // Text and formatting alike: a change of either makes the document
    // differ from the bytes it came from.
    // The editor's own report: the document's waits while an undo step is
    // open, and a page saved meanwhile must not write the bytes of before.
    connect(e, &TRichEdit::contentChanged, this, [this] {
        if (m_unchanged) {
            m_unchanged = false;
            // Never written again; the next save keeps what it writes.
            m_content.bytes = QByteArray();
        }
    });
}
