/*
 * Turns a page copy into bytes and back, and identifies the process that owns it. encodePageCopy
 * builds the header apart so that its length can precede it, then adds the content and a SHA-256
 * over all that came before. readPageCopy takes the fields in the same order through a buffered
 * reader that hashes as it goes, and checks each length before memory is set aside for it.
 * Whatever does not fit raises CopyError, whose text continues a sentence about the file, such as
 * "it is cut short". Reader and writer must change together, along with the version number.
 */
#include "platform/recovery/PageCopy.h"

#include "platform/files/FileAccess.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kMagic = QByteArrayLiteral("\x89KALAMO\n");
constexpr quint16 kVersion = 1;
constexpr int kHashBytes = 32;

class Writer {
public:
    QByteArray out;

    template<typename T>
    void number(T value)
    {
        // Lowest byte first whatever the machine's own order: the quint16 0x0102 becomes 02 01.
        // Negative numbers keep their two's complement bits, which Reader::number casts back.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out.append(static_cast<char>((static_cast<quint64>(value) >> (8 * i)) & 0xff));
    }
    // A 32-bit length, then the data; an empty array is four zero bytes.
    void bytes(const QByteArray& b)
    {
        number<quint32>(static_cast<quint32>(b.size()));
        out.append(b);
    }
};

// Reads the file in pieces, hashing all it passes, and never more than the
// file holds or a field may take.
class Reader {
public:
    explicit Reader(int fd)
        : m_fd(fd)
        , m_hash(QCryptographicHash::Sha256)
    {
    }

    // Delivers exactly `count` bytes or throws. A null `into` skips the bytes but still hashes
    // them; `hashed` is false only for the stored checksum, which does not cover itself.
    void read(char* into, qint64 count, bool hashed = true)
    {
        while (count > 0) {
            if (m_pos == m_end)
                fill();
            // Takes what the buffer still has, so a field may span several fills.
            const qint64 take = std::min<qint64>(count, m_end - m_pos);
            if (hashed)
                m_hash.addData(QByteArrayView(m_buffer + m_pos, take));
            if (into) {
                std::memcpy(into, m_buffer + m_pos, static_cast<std::size_t>(take));
                into += take;
            }
            m_pos += take;
            count -= take;
            m_consumed += take;
        }
    }
    template<typename T>
    T number()
    {
        unsigned char raw[sizeof(T)];
        read(reinterpret_cast<char*>(raw), sizeof raw);
        quint64 value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<quint64>(raw[i]) << (8 * i);
        return static_cast<T>(value);
    }
    QByteArray bytes(qint64 max, const char* what)
    {
        const quint32 length = number<quint32>();
        // Checked before the array is made: a damaged length could otherwise ask for up to 4 GiB.
        if (length > max)
            throw CopyError(std::string("its ") + what + " is too long");
        QByteArray b(static_cast<qsizetype>(length), Qt::Uninitialized);
        read(b.data(), length);
        return b;
    }
    QByteArray digest() const { return m_hash.result(); }
    qint64 consumed() const { return m_consumed; }
    // May read more of the file to find out. That happens only with the buffer used up, so no
    // unread byte is overwritten.
    bool atEnd()
    {
        if (m_pos < m_end)
            return false;
        const ssize_t got = readSome();
        return got == 0;
    }

private:
    // Replaces the whole buffer, so it may be called only when m_pos has reached m_end. It returns
    // 0 at the end of the file, which fill() treats as an error and atEnd() as the answer.
    ssize_t readSome()
    {
        ssize_t got;
        do {
            got = ::read(m_fd, m_buffer, sizeof m_buffer);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            throw CopyError(std::string("it cannot be read: ") + std::strerror(errno));
        m_pos = 0;
        m_end = got;
        return got;
    }
    void fill()
    {
        if (readSome() == 0)
            throw CopyError("it is cut short");
    }

    int m_fd;
    QCryptographicHash m_hash;
    char m_buffer[64 * 1024];
    qint64 m_pos = 0;
    qint64 m_end = 0;
    qint64 m_consumed = 0;
};

// Gives an empty array when the file cannot be opened; current() then leaves the start time at its
// default or the boot id empty.
QByteArray fileText(const char* path, int max)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(max);
}

} // namespace

qint64 maxCopyContent()
{
    return LargestReadableFile;
}

// Every call draws a new token, so an instance must call it once and keep the result, as CopyStore
// does in m_owner.
CopyOwner CopyOwner::current()
{
    CopyOwner owner;
    owner.pid = static_cast<quint32>(::getpid());
    // Field 22 of the process's stat line, counted after the command's
    // closing parenthesis, which may itself hold blanks and parentheses.
    const QByteArray stat = fileText("/proc/self/stat", 4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close >= 0) {
        // The text after ") " starts with field 3, so field 22 is at index 19, the same count as
        // in CopyStore's processRuns; the two must agree or running owners would pass for ended
        // ones.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 19)
            owner.startTime = fields[19].toULongLong();
    }
    owner.bootId = fileText("/proc/sys/kernel/random/boot_id", kMaxCopyBootId).trimmed();
    // One byte more than gethostname is told of, and zeroed, so the name is terminated even if it
    // fills the space.
    char host[kMaxCopyHost + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        owner.host = QByteArray(host);
    owner.token.resize(kTokenBytes);
    qsizetype filled = 0;
    // getrandom may deliver less than asked or be interrupted by a signal, so it is repeated until
    // the token is full; any other failure leads to the fallback.
    while (filled < kTokenBytes) {
        const ssize_t got = ::getrandom(owner.token.data() + filled, kTokenBytes - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    if (filled < kTokenBytes) {
        // No randomness to be had: the pid and the start time are unique on
        // this boot all the same.
        const QByteArray fallback = QCryptographicHash::hash(
            QByteArray::number(owner.pid) + ' ' + QByteArray::number(owner.startTime) + ' ' + owner.bootId,
            QCryptographicHash::Sha256);
        owner.token = fallback.left(kTokenBytes);
    }
    return owner;
}

// The order and width of these fields are the file format: readPageCopy takes them one by one
// without names.
QByteArray encodePageCopy(const PageCopy& copy)
{
    Writer header;
    header.number<quint32>(copy.owner.pid);
    header.number<quint64>(copy.owner.startTime);
    // Cut to the limit that the reader enforces, since a longer value would make it refuse the
    // whole copy. The host name is treated alike.
    header.bytes(copy.owner.bootId.left(kMaxCopyBootId));
    header.bytes(copy.owner.token);
    header.bytes(copy.owner.host.left(kMaxCopyHost));
    header.number<qint64>(copy.writtenAt);
    header.number<quint32>(copy.order);
    header.number<quint8>(copy.untitled ? 1 : 0);
    header.number<quint8>(static_cast<quint8>(copy.content));
    header.number<quint8>(static_cast<quint8>(copy.textFormat.encoding));
    header.number<quint32>(static_cast<quint32>(copy.textFormat.codePage));
    header.number<quint8>(copy.textFormat.bom ? 1 : 0);
    header.number<quint8>(static_cast<quint8>(copy.textFormat.lineEnd));
    header.bytes(copy.path);
    header.bytes(copy.caption.toUtf8());
    header.number<qint64>(copy.caret);
    // Tells the reader whether the fields of the file's state follow; without them the header ends
    // at this byte.
    header.number<quint8>(copy.fileState ? 1 : 0);
    if (const auto& file = copy.fileState) {
        header.number<quint64>(file->device);
        header.number<quint64>(file->inode);
        header.number<qint64>(file->size);
        header.number<qint64>(file->modifiedNs);
        header.number<qint64>(file->takenNs);
        header.number<quint8>(static_cast<quint8>(file->hash.size()));
        header.out.append(file->hash);
    }

    Writer whole;
    // The first 8 are version, filler and header length (2 + 2 + 4 bytes), the second 8 the
    // content length.
    whole.out.reserve(kMagic.size() + 8 + header.out.size() + 8 + copy.bytes.size() + kHashBytes);
    whole.out.append(kMagic);
    whole.number<quint16>(kVersion);
    // The reader takes these two bytes and ignores their value, though the checksum covers them.
    whole.number<quint16>(0);
    whole.number<quint32>(static_cast<quint32>(header.out.size()));
    whole.out.append(header.out);
    whole.number<quint64>(static_cast<quint64>(copy.bytes.size()));
    whole.out.append(copy.bytes);
    // Hashes everything so far, the magic included, before the digest itself is appended.
    whole.out.append(QCryptographicHash::hash(whole.out, QCryptographicHash::Sha256));
    return whole.out;
}

// Without content the whole file is still read and verified, but `bytes` stays empty. The
// descriptor must stand at the start of the file.
PageCopy readPageCopy(int fd, bool withContent)
{
    Reader in(fd);
    QByteArray magic(kMagic.size(), Qt::Uninitialized);
    // A file shorter than the magic would be reported as cut short; it is told instead that it is
    // no copy at all.
    try {
        in.read(magic.data(), magic.size());
    } catch (const CopyError&) {
        throw CopyError("it is no copy of a page");
    }
    if (magic != kMagic)
        throw CopyError("it is no copy of a page");
    const quint16 version = in.number<quint16>();
    // Checked before anything else is interpreted, because another version may arrange the header
    // differently.
    if (version != kVersion)
        throw CopyError(
            "it was made by another version of Kalamo (copy version " + std::to_string(version) + ")");
    in.number<quint16>();
    const quint32 headerLength = in.number<quint32>();
    if (headerLength > kMaxCopyHeader)
        throw CopyError("its header is too long");
    const qint64 headerStart = in.consumed();

    PageCopy copy;
    copy.owner.pid = in.number<quint32>();
    copy.owner.startTime = in.number<quint64>();
    copy.owner.bootId = in.bytes(kMaxCopyBootId, "boot id");
    copy.owner.token = in.bytes(CopyOwner::kTokenBytes, "owner");
    // bytes() has already refused a longer token; this refuses a shorter one, which could not
    // match a file name.
    if (copy.owner.token.size() != CopyOwner::kTokenBytes)
        throw CopyError("its owner is unnamed");
    copy.owner.host = in.bytes(kMaxCopyHost, "host name");
    copy.writtenAt = in.number<qint64>();
    copy.order = in.number<quint32>();
    const quint8 untitled = in.number<quint8>();
    const quint8 content = in.number<quint8>();
    const quint8 encoding = in.number<quint8>();
    const quint32 codePage = in.number<quint32>();
    const quint8 bom = in.number<quint8>();
    const quint8 lineEnd = in.number<quint8>();
    // The ranges are checked before the casts below, so no enum receives a value outside the ones
    // accepted here.
    if (untitled > 1 || content > 2 || encoding > 3 || bom > 1 || lineEnd > 2 || codePage > 65535)
        throw CopyError("its page is described wrongly");
    copy.untitled = untitled == 1;
    copy.content = static_cast<CopyContent>(content);
    copy.textFormat.encoding = static_cast<TextEncoding>(encoding);
    copy.textFormat.codePage = static_cast<int>(codePage);
    copy.textFormat.bom = bom == 1;
    copy.textFormat.lineEnd = static_cast<LineEnd>(lineEnd);
    copy.path = in.bytes(kMaxCopyPath, "path");
    // A zero byte would end the path early in system calls, which would then name another file.
    if (copy.path.isEmpty() || copy.path.contains('\0'))
        throw CopyError("its path is no path");
    const QByteArray caption = in.bytes(kMaxCopyCaption, "caption");
    if (!isUtf8(caption) || caption.isEmpty())
        throw CopyError("its caption is no text");
    copy.caption = QString::fromUtf8(caption);
    copy.caret = in.number<qint64>();
    const quint8 known = in.number<quint8>();
    if (known > 1)
        throw CopyError("its page is described wrongly");
    if (known) {
        KeptFileState file;
        file.device = in.number<quint64>();
        file.inode = in.number<quint64>();
        file.size = in.number<qint64>();
        file.modifiedNs = in.number<qint64>();
        file.takenNs = in.number<qint64>();
        const quint8 hashLength = in.number<quint8>();
        if (hashLength > kMaxCopyHash)
            throw CopyError("its file's hash is too long");
        file.hash.resize(hashLength);
        in.read(file.hash.data(), hashLength);
        copy.fileState = file;
    }
    // The fields must fill the announced length exactly. The count starts after the length field,
    // at byte 16 of the file: 8 of magic, then 2 + 2 + 4.
    if (in.consumed() - headerStart != headerLength)
        throw CopyError("its header does not add up");

    const quint64 contentLength = in.number<quint64>();
    if (contentLength > static_cast<quint64>(maxCopyContent()))
        throw CopyError("its content is too large");
    // Nothing is made ready for more than the file holds.
    struct stat st { };
    if (::fstat(fd, &st) != 0 || contentLength > static_cast<quint64>(st.st_size))
        throw CopyError("it is cut short");
    // A caret out of range does not cost the page: it goes to the start. One equal to the length
    // stands at the end and is kept.
    if (copy.caret < 0 || static_cast<quint64>(copy.caret) > contentLength)
        copy.caret = 0;
    if (withContent) {
        copy.bytes.resize(static_cast<qsizetype>(contentLength));
        in.read(copy.bytes.data(), static_cast<qint64>(contentLength));
    } else {
        in.read(nullptr, static_cast<qint64>(contentLength));
    }
    // Covers all bytes from the magic to the end of the content, the same span that encodePageCopy
    // hashed.
    const QByteArray expected = in.digest();
    QByteArray stored(kHashBytes, Qt::Uninitialized);
    in.read(stored.data(), kHashBytes, false);
    if (stored != expected)
        throw CopyError("its checksum does not match");
    // The checksum ends the format, so even one byte after it refuses the copy.
    if (!in.atEnd())
        throw CopyError("it goes on past its end");
    return copy;
}
