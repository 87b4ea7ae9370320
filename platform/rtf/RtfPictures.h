#pragma once

#include "platform/rtf/RtfControlWords.h"

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>
#include <QTextImageFormat>

#include <optional>

class QTextDocument;

namespace rtf {

enum class PictureKind : unsigned char { None, Png, Jpeg, Dib, Other };

// A picture as {\pict ...} gives it: its kind, sizes and data.
struct Picture {
    PictureKind kind = PictureKind::None;
    QByteArray data;
    int widthGoal = 0; // twips; 0 when not given
    int heightGoal = 0;
    int scaleX = 100; // per cent
    int scaleY = 100;

    // Of a kind the reader decodes; the others are passed over.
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
    void hexDigit(unsigned char digit); // anything else is passed over
    void binary(const char* bytes, qsizetype size);
    // The picture collected since begin(); the reader is empty after.
    Picture take();

private:
    Picture m_picture;
    int m_nibble = -1;
};

// The pictures placed in a document, each decoded once and kept as one of
// its image resources. Decoded pixels are bounded per picture and per
// document; a picture past the document's budget is shown as an empty frame
// of its size.
class PictureStore {
public:
    static constexpr qint64 MaxPixels = 64LL * 1024 * 1024;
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

    std::optional<Placed> decode(const Picture& picture);
    QString frameName();

    QTextDocument& m_document;
    qint64 m_pixelsLeft = MaxPixels;
    int m_count = 0;
    QString m_frame;
    QHash<QByteArray, Placed> m_placed;
};

} // namespace rtf
