#pragma once

#include "platform/rtf/RtfControlWords.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTextImageFormat>

#include <optional>
#include <string_view>
#include <utility>

class QTextDocument;

namespace rtf {

enum class PictureKind : unsigned char { None, Png, Jpeg, Dib, Metafile, Other };

// A picture as {\pict ...} gives it: its kind, sizes and data.
struct Picture {
    PictureKind kind = PictureKind::None;
    QByteArray data;
    int widthGoal = 0; // twips; 0 when not given
    int heightGoal = 0;
    int scaleX = 100; // per cent
    int scaleY = 100;
    int width = 0; // \picw: pixels, or hundredths of a millimetre for a metafile
    int height = 0;
    // The words that describe it (kind, sizes, scaling, cropping) as the
    // file gave them, for writing back a picture the reader does not draw.
    QByteArray words;

    // Of a kind the reader decodes; the others are kept undrawn.
    bool drawable() const
    {
        return kind == PictureKind::Png || kind == PictureKind::Jpeg || kind == PictureKind::Dib;
    }
};

// Collects the picture of a \pict destination, its data in hex digits or
// \bin bytes.
class PictureReader {
public:
    void begin();
    void word(ControlWord word, int param);
    // Any control word of the destination, by its name.
    void describe(std::string_view name, bool hasParam, int param);
    void hexDigit(unsigned char digit); // anything else is passed over
    void binary(const char* bytes, qsizetype size);
    // The picture collected since begin(); the reader is empty after.
    Picture take();

private:
    Picture m_picture;
    int m_nibble = -1;
    int m_words = 0;
};

// The pictures placed in a document, each decoded once and kept as one of
// its image resources. Decoded pixels are bounded per picture and per
// document. A picture that is not drawn (of a kind the reader does not
// decode, damaged, too large, or past the document's budget) is shown as a
// frame of its size and kept as it came (RtfKeptContent.h), to be written
// back. The kept pictures' bytes have the byte bound of the decoded ones
// (four bytes a pixel), counted apart, so that pictures past the decoding
// budget are still kept; past that bound too, a picture is a frame only.
class PictureStore {
public:
    static constexpr qint64 MaxPixels = 64LL * 1024 * 1024;
    static constexpr qint64 MaxKeptBytes = MaxPixels * 4;
    // No page is larger than this, in the document's pixels at 96 per inch.
    static constexpr double MaxSide = 22 * 96;

    explicit PictureStore(QTextDocument& document)
        : m_document(document)
    {
    }

    // The format that shows the picture in the document, its resource
    // added; nullopt when the picture cannot be drawn.
    std::optional<QTextImageFormat> place(const Picture& picture);

private:
    struct Placed {
        QString name;
        QSize size; // in pixels
    };

    // nullopt, and the size its header gives where it has one, when the
    // picture is not drawn.
    std::optional<Placed> decode(const Picture& picture, QSize& size);
    Placed keep(const Picture& picture, QSize size);
    static QSizeF shownSize(const Picture& picture, QSize natural);
    QImage frameOf(QSizeF shown);
    QString frameName();
    const QImage& frameImage();

    QTextDocument& m_document;
    qint64 m_pixelsLeft = MaxPixels;
    qint64 m_keptBytesLeft = MaxKeptBytes;
    int m_count = 0;
    int m_keptCount = 0;
    QString m_frame;
    QImage m_frameImage;
    QHash<qint64, QImage> m_frames; // by width and height
    qint64 m_frameBytesLeft = 32LL * 1024 * 1024;
    QHash<QByteArray, Placed> m_placed;
    QHash<std::pair<QByteArray, QByteArray>, Placed> m_kept; // by words and data
    QSet<QByteArray> m_keptData;
};

} // namespace rtf
