#include "platform/rtf/RtfPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace rtf {

namespace {

// A bitmap as \dibitmap carries it, without the file header a reader
// wants: the header made for it, then the bitmap.
QByteArray fileOfDib(const QByteArray& dib)
{
    if (dib.size() < 40)
        return {};
    const auto* d = reinterpret_cast<const unsigned char*>(dib.constData());
    const quint32 headerSize = d[0] | d[1] << 8 | d[2] << 16 | quint32(d[3]) << 24;
    const quint16 bitCount = quint16(d[14] | d[15] << 8);
    quint32 colors = d[32] | d[33] << 8 | d[34] << 16 | quint32(d[35]) << 24;
    if (colors == 0 && bitCount <= 8)
        colors = 1u << bitCount;
    if (headerSize > quint32(dib.size()) || colors > 256)
        return {};
    const quint32 offset = 14 + headerSize + colors * 4;
    QByteArray file;
    file.reserve(14 + dib.size());
    const quint32 size = quint32(14 + dib.size());
    const char header[14] = {'B', 'M', char(size & 0xFF), char(size >> 8 & 0xFF), char(size >> 16 & 0xFF),
        char(size >> 24), 0, 0, 0, 0, char(offset & 0xFF), char(offset >> 8 & 0xFF),
        char(offset >> 16 & 0xFF), char(offset >> 24)};
    file.append(header, 14);
    file.append(dib);
    return file;
}

} // namespace

void PictureReader::begin()
{
    m_picture = Picture {};
    m_nibble = -1;
}

void PictureReader::word(ControlWord word, int param)
{
    switch (word) {
    case ControlWord::Pngblip:
        m_picture.kind = PictureKind::Png;
        return;
    case ControlWord::Jpegblip:
        m_picture.kind = PictureKind::Jpeg;
        return;
    case ControlWord::Dibitmap:
        m_picture.kind = PictureKind::Dib;
        return;
    case ControlWord::Wbitmap:
    case ControlWord::Emfblip:
    case ControlWord::Wmetafile:
    case ControlWord::Macpict:
        m_picture.kind = PictureKind::Other;
        return;
    case ControlWord::Picwgoal:
        m_picture.widthGoal = param;
        return;
    case ControlWord::Pichgoal:
        m_picture.heightGoal = param;
        return;
    case ControlWord::Picscalex:
        m_picture.scaleX = param;
        return;
    case ControlWord::Picscaley:
        m_picture.scaleY = param;
        return;
    default:
        return;
    }
}

void PictureReader::hexDigit(unsigned char b)
{
    int v;
    if (b >= '0' && b <= '9')
        v = b - '0';
    else if (b >= 'a' && b <= 'f')
        v = b - 'a' + 10;
    else if (b >= 'A' && b <= 'F')
        v = b - 'A' + 10;
    else
        return;
    if (m_nibble < 0) {
        m_nibble = v;
    } else {
        m_picture.data.append(char(m_nibble << 4 | v));
        m_nibble = -1;
    }
}

void PictureReader::binary(const char* bytes, qsizetype size)
{
    m_picture.data.append(bytes, size);
    m_nibble = -1;
}

Picture PictureReader::take()
{
    Picture taken;
    std::swap(taken, m_picture);
    return taken;
}

std::optional<QTextImageFormat> PictureStore::place(const Picture& picture)
{
    // The same picture again (a logo on every page) shares one resource.
    auto placed = m_placed.constFind(picture.data);
    if (placed == m_placed.constEnd()) {
        const std::optional<Placed> decoded = decode(picture);
        if (!decoded)
            return std::nullopt;
        placed = m_placed.insert(picture.data, *decoded);
    }
    double width = picture.widthGoal > 0 ? picture.widthGoal / 15.0 : placed->size.width();
    double height = picture.heightGoal > 0 ? picture.heightGoal / 15.0 : placed->size.height();
    width = width * std::clamp(picture.scaleX, 1, 1000) / 100.0;
    height = height * std::clamp(picture.scaleY, 1, 1000) / 100.0;
    // Larger than a page, it is shown at the largest size a page can take,
    // in its own proportions.
    const double fit = std::min({1.0, MaxSide / width, MaxSide / height});
    QTextImageFormat f;
    f.setName(placed->name);
    f.setWidth(width * fit);
    f.setHeight(height * fit);
    return f;
}

// A picture's header may claim any size. Drawn are only pictures whose
// pixels stand in proportion to their bytes (compressed blank areas allowed),
// so that a few bytes of input cannot ask for gigabytes of memory; past the
// document's budget, a picture keeps its place and size as an empty frame.
std::optional<PictureStore::Placed> PictureStore::decode(const Picture& picture)
{
    QByteArray data = picture.kind == PictureKind::Dib ? fileOfDib(picture.data) : picture.data;
    const char* format = picture.kind == PictureKind::Dib ? "BMP"
        : picture.kind == PictureKind::Png                ? "PNG"
                                                          : "JPEG";
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > 32LL * 1024 * 1024 || pixels > std::max<qint64>(1024 * 1024, 256LL * data.size()))
        return std::nullopt;
    if (pixels > m_pixelsLeft)
        return Placed {frameName(), size};
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    m_pixelsLeft -= pixels;
    const QString name = QStringLiteral("rtfimage:%1").arg(++m_count);
    m_document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    return Placed {name, image.size()};
}

QString PictureStore::frameName()
{
    if (m_frame.isEmpty()) {
        m_frame = QStringLiteral("rtfimage:frame");
        QImage frame(1, 1, QImage::Format_RGB32);
        frame.fill(QColor(0xE8, 0xE8, 0xE8));
        m_document.addResource(QTextDocument::ImageResource, QUrl(m_frame), frame);
    }
    return m_frame;
}

} // namespace rtf
