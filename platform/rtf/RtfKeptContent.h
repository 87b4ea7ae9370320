#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QUrl>

// What a page cannot show but keeps for its file, so that saving it as RTF
// loses nothing of it: hidden text, links with their field, and pictures
// the reader does not draw. The reader puts them into the document as
// described here and the writer takes them from there.
namespace rtfkept {

// Hidden text is not part of the document's text: positions, searches and
// copies see only what is shown. It rides on the format of the first
// character shown after it in its paragraph, or, where the paragraph shows
// nothing after it, on the paragraph's block format, and is written back
// before that character (at the paragraph's end). A character typed next to
// that one takes its format and the same hidden text with it; the writer
// writes each hidden text once, at the first character that carries it.
struct HiddenRun {
    QString text; // a paragraph mark of the hidden text is U+2029
    QTextCharFormat format;
};

struct HiddenText {
    int id = 0;
    QList<HiddenRun> runs;

    // Each hidden text of a document has its own id.
    bool operator==(const HiddenText& other) const { return id == other.id; }
};

// The id on its own, an int, so that formats with different hidden texts
// also hash apart.
inline constexpr int HiddenIdProperty = QTextFormat::UserProperty + 0x110;
inline constexpr int HiddenTextProperty = QTextFormat::UserProperty + 0x111;

// A link keeps the field it came from: its instruction as the file gave it
// (HYPERLINK "url" and its switches) and an id that tells two fields with
// the same instruction apart. The characters of its result carry both, and
// Qt's anchor with the link's target.
inline constexpr int FieldInstructionProperty = QTextFormat::UserProperty + 0x112;
inline constexpr int FieldIdProperty = QTextFormat::UserProperty + 0x113;

// A picture the reader does not draw: its description words as the file
// gave them (kind, sizes, scaling, cropping) and its data, byte for byte.
// The page shows a frame of its size in its place, an image whose name
// begins with KeptPictureScheme; the picture itself is a resource of the
// document under keptPictureUrl of that name, so that copies of the frame
// within the document name the same picture.
struct KeptPicture {
    QByteArray words; // "\wmetafile8\picw1058\pich720..."
    QByteArray data;

    bool operator==(const KeptPicture&) const = default;
};

inline constexpr QLatin1StringView KeptPictureScheme("rtfkept:");

inline bool isKeptPicture(const QString& imageName)
{
    return imageName.startsWith(KeptPictureScheme);
}

inline QUrl keptPictureUrl(const QString& imageName)
{
    return QUrl(imageName + QLatin1String("/picture"));
}

} // namespace rtfkept

Q_DECLARE_METATYPE(rtfkept::HiddenText)
Q_DECLARE_METATYPE(rtfkept::KeptPicture)

namespace rtfkept {

// 0 for a format without hidden text.
inline int hiddenId(const QTextFormat& format)
{
    return format.intProperty(HiddenIdProperty);
}

inline HiddenText hiddenText(const QTextFormat& format)
{
    return format.property(HiddenTextProperty).value<HiddenText>();
}

inline void setHiddenText(QTextFormat& format, const HiddenText& hidden)
{
    format.setProperty(HiddenIdProperty, hidden.id);
    format.setProperty(HiddenTextProperty, QVariant::fromValue(hidden));
}

} // namespace rtfkept
