#include "platform/rtf/RtfPictures.h"

#include "platform/rtf/RtfKeptContent.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>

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
    m_words = 0;
}

void PictureReader::describe(std::string_view name, bool hasParam, int param)
{
    // The words of a picture's own description; its properties
    // (\picprop) and identity (\blipuid) are groups of their own.
    static constexpr std::array<std::string_view, 25> described {"emfblip", "pngblip", "jpegblip", "macpict",
        "pmmetafile", "wmetafile", "dibitmap", "wbitmap", "wbmbitspixel", "wbmplanes", "wbmwidthbytes",
        "picw", "pich", "picwgoal", "pichgoal", "picscalex", "picscaley", "picscaled", "piccropt", "piccropb",
        "piccropl", "piccropr", "picbmp", "picbpp", "blipupi"};
    constexpr int MaxWords = 64; // a damaged picture may repeat them without end
    if (m_words >= MaxWords || std::find(described.begin(), described.end(), name) == described.end())
        return;
    ++m_words;
    m_picture.words.append('\\');
    m_picture.words.append(name.data(), qsizetype(name.size()));
    if (hasParam)
        m_picture.words.append(QByteArray::number(param));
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
    case ControlWord::Emfblip:
    case ControlWord::Wmetafile:
        m_picture.kind = PictureKind::Metafile;
        return;
    case ControlWord::Wbitmap:
    case ControlWord::Macpict:
        m_picture.kind = PictureKind::Other;
        return;
    case ControlWord::Picw:
        m_picture.width = param;
        return;
    case ControlWord::Pich:
        m_picture.height = param;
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
    if (picture.data.isEmpty())
        return std::nullopt;
    // The same picture again (a logo on every page) shares one resource.
    const Placed* placed = nullptr;
    const std::pair<QByteArray, QByteArray> key {picture.words, picture.data};
    if (const auto decoded = m_placed.constFind(picture.data); decoded != m_placed.constEnd()) {
        placed = &*decoded;
    } else if (const auto kept = m_kept.constFind(key); kept != m_kept.constEnd()) {
        placed = &*kept;
    } else {
        QSize size;
        if (std::optional<Placed> shown = picture.drawable() ? decode(picture, size) : std::nullopt)
            placed = &*m_placed.insert(picture.data, *shown);
        else
            placed = &*m_kept.insert(key, keep(picture, size));
    }
    const QSizeF size = shownSize(picture, placed->size);
    QTextImageFormat f;
    f.setName(placed->name);
    f.setWidth(size.width());
    f.setHeight(size.height());
    return f;
}

QSizeF PictureStore::shownSize(const Picture& picture, QSize natural)
{
    double width = picture.widthGoal > 0 ? picture.widthGoal / 15.0 : natural.width();
    double height = picture.heightGoal > 0 ? picture.heightGoal / 15.0 : natural.height();
    width = width * std::clamp(picture.scaleX, 1, 1000) / 100.0;
    height = height * std::clamp(picture.scaleY, 1, 1000) / 100.0;
    // Larger than a page, it is shown at the largest size a page can take,
    // in its own proportions.
    const double fit = std::min({1.0, MaxSide / width, MaxSide / height});
    return {width * fit, height * fit};
}

// A picture's header may claim any size. Drawn are only pictures whose
// pixels stand in proportion to their bytes (compressed blank areas allowed),
// so that a few bytes of input cannot ask for gigabytes of memory.
std::optional<PictureStore::Placed> PictureStore::decode(const Picture& picture, QSize& shownSize)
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
    shownSize = size;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > 32LL * 1024 * 1024 || pixels > std::max<qint64>(1024 * 1024, 256LL * data.size()))
        return std::nullopt;
    if (pixels > m_pixelsLeft)
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    m_pixelsLeft -= pixels;
    const QString name = QStringLiteral("rtfimage:%1").arg(++m_count);
    m_document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    return Placed {name, image.size()};
}

// The frame of a picture not drawn has the picture's size: the one its
// header gives where the reader could read it, else the one the file
// states (\picw, in hundredths of a millimetre for a metafile), else an
// inch square.
PictureStore::Placed PictureStore::keep(const Picture& picture, QSize size)
{
    if (!size.isValid() || size.isEmpty()) {
        const double perUnit = picture.kind == PictureKind::Metafile ? 96.0 / 2540 : 1.0;
        size = QSize(int(std::clamp(picture.width * perUnit, 0.0, MaxSide)),
            int(std::clamp(picture.height * perUnit, 0.0, MaxSide)));
        if (size.isEmpty())
            size = QSize(96, 96);
    }
    // The same bytes with other words (another size) share their memory.
    auto data = m_keptData.constFind(picture.data);
    if (data == m_keptData.constEnd()) {
        if (picture.data.size() > m_keptBytesLeft)
            return Placed {frameName(), size};
        m_keptBytesLeft -= picture.data.size();
        data = m_keptData.insert(picture.data);
    }
    const QString name = rtfkept::KeptPictureScheme + QString::number(++m_keptCount);
    m_document.addResource(QTextDocument::ImageResource, QUrl(name), frameOf(shownSize(picture, size)));
    m_document.addResource(QTextDocument::UserResource, rtfkept::keptPictureUrl(name),
        QVariant::fromValue(rtfkept::KeptPicture {picture.words, *data}));
    return Placed {name, size};
}

// A box with a cross in it, the sign of a picture that is not shown, at
// the size it is shown at so that its lines stay thin. Boxes of one size
// share their image; past a bound on their bytes, boxes are plain.
QImage PictureStore::frameOf(QSizeF shown)
{
    const QSize size(std::max(1, int(std::ceil(shown.width()))), std::max(1, int(std::ceil(shown.height()))));
    const qint64 key = qint64(size.width()) << 32 | size.height();
    if (const auto known = m_frames.constFind(key); known != m_frames.constEnd())
        return *known;
    const qint64 bytes = qint64(size.width() + 31) / 32 * 4 * size.height();
    if (bytes > m_frameBytesLeft)
        return frameImage();
    m_frameBytesLeft -= bytes;
    QImage frame(size, QImage::Format_Mono);
    frame.setColorCount(2);
    frame.setColor(0, qRgb(0xF0, 0xF0, 0xF0));
    frame.setColor(1, qRgb(0xA0, 0xA0, 0xA0));
    frame.fill(0);
    const int w = size.width();
    const int h = size.height();
    for (int x = 0; x < w; ++x) {
        frame.setPixel(x, 0, 1);
        frame.setPixel(x, h - 1, 1);
    }
    for (int y = 0; y < h; ++y) {
        frame.setPixel(0, y, 1);
        frame.setPixel(w - 1, y, 1);
    }
    const int steps = std::max(w, h);
    for (int i = 0; i < steps; ++i) {
        const int x = int(qint64(i) * w / steps);
        const int y = int(qint64(i) * h / steps);
        frame.setPixel(x, y, 1);
        frame.setPixel(w - 1 - x, y, 1);
    }
    m_frames.insert(key, frame);
    return frame;
}

const QImage& PictureStore::frameImage()
{
    if (m_frameImage.isNull()) {
        m_frameImage = QImage(1, 1, QImage::Format_RGB32);
        m_frameImage.fill(QColor(0xE8, 0xE8, 0xE8));
    }
    return m_frameImage;
}

QString PictureStore::frameName()
{
    if (m_frame.isEmpty()) {
        m_frame = QStringLiteral("rtfimage:frame");
        m_document.addResource(QTextDocument::ImageResource, QUrl(m_frame), frameImage());
    }
    return m_frame;
}

} // namespace rtf
