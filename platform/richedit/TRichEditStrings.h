#pragma once

#include "platform/text/TextCodec.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <optional>

class QIODevice;
class TRichEdit;

// The Lines of a rich edit: loading and saving its whole content. Content
// that begins with "{\rtf" is read as RTF, anything else as plain text; the
// editor's PlainText flag chooses what is written. Each editor remembers how
// its plain text was stored (encoding, byte-order mark, line ends) and writes
// it back the same way. After a load there is nothing to undo and the editor
// is not Modified.
//
// Errors are Exceptions with the messages "Cannot open file %s", "Failed to
// Load Stream", "Cannot create file %s" and "Failed to Save Stream"; a load
// whose text passes the bounds of TextLimits.h is refused with their message
// and leaves the editor empty; see
// platform/files/FileAccess.h for how files are read and written (paths are
// those of pathFromBytes).
class TRichEditStrings {
public:
    explicit TRichEditStrings(TRichEdit& editor);

    void LoadFromFile(const QString& path);
    // From the device's current position to its end.
    void LoadFromStream(QIODevice& stream);
    void LoadFromBytes(const QByteArray& bytes);
    // As plain text whatever the bytes hold, "{\rtf" at their start included.
    void LoadPlainText(const QByteArray& bytes);

    // A failed save leaves the old file whole (WriteWholeFile).
    void SaveToFile(const QString& path);
    // At the device's current position.
    void SaveToStream(QIODevice& stream);
    QByteArray SaveToBytes();

    // Redrawing and layout off while the content is replaced, and on again
    // with a repaint; the document is then laid out as it is shown. Calls
    // nest; the outermost pair counts.
    void BeginUpdate();
    void EndUpdate();

    // How the plain text is written; a new page writes the ANSI code page
    // with LF line ends (UTF-8 once its text needs it).
    const TextFormat& textFormat() const { return m_format; }
    void setTextFormat(const TextFormat& format) { m_format = format; }

    // The code page of 8-bit bytes in RTF that declares none, such as the
    // highlighter's (65001 for a source in UTF-8). Defaults to the ANSI one.
    int rtfCodePage() const { return m_rtfCodePage; }
    void setRtfCodePage(int codePage) { m_rtfCodePage = codePage; }

    // The highlighter's RTF carries a source file's bytes raw. Given those
    // bytes before the RTF is loaded, the page reads them in the source's own
    // encoding (UTF-8 or the ANSI code page), and its plain text is saved
    // with the source's encoding, byte-order mark and line ends.
    void setRtfSource(QByteArrayView source);

private:
    enum class Content { Detect, PlainText };
    void load(const QByteArray& bytes, Content content);

    TRichEdit& m_editor;
    TextFormat m_format;
    int m_rtfCodePage;
    std::optional<TextFormat> m_sourceFormat; // for the next RTF load
    int m_updates = 0;
    QSizeF m_pageSize; // the document's, while layout is off
};
