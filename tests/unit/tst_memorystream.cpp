// TMemoryStream: loading a file whole, reading (also into itself), and
// showing a foreign buffer without owning it.

#include "platform/Exception.h"
#include "platform/streams/TMemoryStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Loads small files into a TMemoryStream and checks size, position and bytes after each operation.
// Most tests write a file into a shared temporary folder, load it, move the position and then act
// on the stream, with content giving a copy of what the stream shows. The later tests swap the
// loaded memory for a caller's buffer and check that the stream neither copies nor frees it, until
// ReserveOwnStorage moves the bytes into memory of its own.
QByteArray content(const TMemoryStream& stream)
{
    return QByteArray(static_cast<const char*>(stream.Memory()), stream.Size());
}

// Opens up the storage operations that a derived stream uses.
class OwnStorageStream : public TMemoryStream {
public:
    using TMemoryStream::Capacity;
    using TMemoryStream::ReserveOwnStorage;
};

} // namespace

class TestMemoryStream : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // qFatal, because QVERIFY returns without a value and cannot be used in a function that
        // returns a path. The QFile is destroyed on return, so its buffered bytes are on disk
        // before the caller loads them.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the test file");
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void loadFromFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("empty") << QByteArray();
        // The _ba literal knows its length; a QByteArray made from a plain char pointer would end
        // at the first NUL.
        QTest::addRow("text with NULs and high bytes") << "a\0b\r\n\xff\x80z"_ba;
        QByteArray large;
        // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a
        // block put in the wrong place by less than that shows up.
        for (int i = 0; i < 100000; ++i)
            large.append(char(i * 7));
        QTest::addRow("larger than a storage block") << large;
        QTest::addRow("exactly one storage block") << QByteArray(8192, 'q');
    }

    void loadFromFile()
    {
        QFETCH(QByteArray, bytes);
        TMemoryStream stream;
        stream.LoadFromFile(writeFile(u"load.bin"_s, bytes));
        QCOMPARE(content(stream), bytes);
        QCOMPARE(stream.Size(), bytes.size());
        QCOMPARE(stream.Position(), 0);
    }

    void loadReplacesAndRewinds()
    {
        TMemoryStream stream;
        stream.LoadFromFile(writeFile(u"first.bin"_s, "first content"));
        stream.SetPosition(5);
        // Three bytes replace thirteen, and the old position 5 lies beyond the new end, so
        // leftovers of either would show.
        stream.LoadFromFile(writeFile(u"second.bin"_s, "2nd"));
        QCOMPARE(content(stream), "2nd"_ba);
        QCOMPARE(stream.Position(), 0);
    }

    void cannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("missing") << u"no such file.pas"_s;
        QTest::addRow("folder") << QString();
    }

    void cannotOpen()
    {
        QFETCH(QString, name);
        TMemoryStream stream;
        stream.LoadFromFile(writeFile(u"kept.bin"_s, "kept"));
        stream.SetPosition(2);
        // The empty name stands for the folder itself, which exists but cannot be opened as a
        // file.
        const QString path = name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
        try {
            stream.LoadFromFile(path);
            QFAIL("the load succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Cannot open file "_s + path);
        }
        // A failed load must leave the earlier bytes and the position as they were.
        QCOMPARE(content(stream), "kept"_ba);
        QCOMPARE(stream.Position(), 2);
    }

    void read_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("part") << qint64(0) << qint64(3) << "abc"_ba;
        QTest::addRow("from the middle") << qint64(4) << qint64(2) << "ef"_ba;
        QTest::addRow("more than there is") << qint64(5) << qint64(100) << "fgh"_ba;
        QTest::addRow("at the end") << qint64(8) << qint64(4) << QByteArray();
        QTest::addRow("beyond the end") << qint64(20) << qint64(4) << QByteArray();
        QTest::addRow("nothing asked") << qint64(1) << qint64(0) << QByteArray();
    }

    void read()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, count);
        QFETCH(QByteArray, expected);
        TMemoryStream stream;
        stream.LoadFromFile(writeFile(u"read.bin"_s, "abcdefgh"));
        stream.SetPosition(position);
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        const qint64 n = stream.Read(buffer, count);
        QCOMPARE(QByteArray(buffer, n), expected);
        // The fill byte right after the result proves that Read stopped there. From position 5
        // with 100 asked, n is 3 and buffer[3] is still '#'. The buffer must stay larger than the
        // largest count for this to hold.
        QCOMPARE(buffer[n], '#');
        // Beyond the end n is 0, so position 20 stays 20 and is not pulled back to the size.
        QCOMPARE(stream.Position(), position + n);
    }

    void readIntoItself()
    {
        // The highlighter moves the bytes after the position to the start of
        // the stream's own memory.
        TMemoryStream stream;
        stream.LoadFromFile(writeFile(u"self.bin"_s, "0123456789"));
        stream.SetPosition(3);
        // Ten bytes are asked for and the seven after position 3 are moved to the front. Source
        // and target overlap, so the copy has to work like memmove. The size stays 10, which
        // leaves the old tail 789 behind the moved 3456789.
        QCOMPARE(stream.Read(stream.Memory(), stream.Size()), 7);
        QCOMPARE(content(stream), "3456789789"_ba);
        QCOMPARE(stream.Position(), 10);
    }

    void clear()
    {
        TMemoryStream stream;
        stream.LoadFromFile(writeFile(u"clear.bin"_s, "bytes"));
        stream.SetPosition(3);
        stream.Clear();
        QCOMPARE(stream.Size(), 0);
        QCOMPARE(stream.Position(), 0);
        char c;
        QCOMPARE(stream.Read(&c, 1), 0);
    }

    void setPointerShowsWithoutOwning()
    {
        // A stack buffer: were the stream to free it, the sanitizer run fails.
        char buffer[] = "foreign bytes";
        {
            TMemoryStream stream;
            stream.LoadFromFile(writeFile(u"own.bin"_s, "own"));
            stream.SetPosition(2);
            stream.SetPointer(buffer, 7);
            QCOMPARE(stream.Memory(), static_cast<void*>(buffer));
            QCOMPARE(stream.Size(), 7);
            QCOMPARE(stream.Position(), 2);
            char out[8] = {};
            // SetPointer kept position 2, so five of the seven bytes remain. The zeroed array ends
            // the text for the comparison below.
            QCOMPARE(stream.Read(out, 8), 5);
            QCOMPARE(QByteArray(out), "reign"_ba);
            // Not a copy: changes show through.
            buffer[0] = 'F';
            QCOMPARE(content(stream), "Foreign"_ba);
            stream.Clear();
            QCOMPARE(stream.Size(), 0);
            // Clear was tried on the foreign buffer above; setting it again makes the destructor
            // meet it too.
            stream.SetPointer(buffer, 3);
        }
        QCOMPARE(QByteArray(buffer), "Foreign bytes"_ba);
    }

    void ownStorageTakesForeignContentIn()
    {
        char buffer[] = "abc";
        OwnStorageStream stream;
        stream.SetPointer(buffer, 3);
        // Capacity counts the stream's own storage alone, so a foreign buffer leaves it at 0.
        QCOMPARE(stream.Capacity(), 0);
        stream.ReserveOwnStorage(4);
        QVERIFY(stream.Memory() != static_cast<void*>(buffer));
        QVERIFY(stream.Capacity() >= 4);
        QCOMPARE(content(stream), "abc"_ba);
        // Had the bytes not been copied, this change would show in the stream.
        buffer[0] = 'x';
        QCOMPARE(content(stream), "abc"_ba);
    }
};

QTEST_GUILESS_MAIN(TestMemoryStream)
#include "tst_memorystream.moc"
