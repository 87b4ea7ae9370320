// File names as bytes through a QString and back: every byte sequence
// survives, valid UTF-8 reads as Qt reads it, and the shown form is readable.

#include "platform/text/FilePath.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

// Sends byte names through pathFromBytes and pathToBytes and checks that the same bytes come back,
// for chosen cases, for short names without a NUL and for random ones. Bytes that are not valid
// UTF-8 travel in the QString as lone low surrogates, one per byte, and namesRoundTrip counts
// them. The remaining tests hold valid names against QFile::decodeName and check what displayPath
// makes of escaped bytes under a given code page.
class FilePathTest : public QObject {
    Q_OBJECT
private slots:
    void namesRoundTrip_data();
    void namesRoundTrip();
    void everyShortSequenceRoundTrips();
    void validUtf8ReadsAsQtReadsIt();
    void shownFormIsReadable_data();
    void shownFormIsReadable();
};

void FilePathTest::namesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("escapes");
    QTest::addRow("ascii") << QByteArray("/home/u/Unit1.pas") << 0;
    QTest::addRow("utf-8") << QByteArray("/tmp/caf\xc3\xa9.pas") << 0;
    QTest::addRow("latin-1 byte") << QByteArray("/tmp/caf\xe9.pas") << 1;
    QTest::addRow("lone trail") << QByteArray("a\x80z") << 1;
    QTest::addRow("truncated sequence") << QByteArray("a\xe2\x82") << 2;
    QTest::addRow("overlong slash") << QByteArray("a\xc0\xafz") << 2;
    // ED B3 A9 would decode to U+DCE9, itself a low surrogate. Taken as one character it would
    // count 1, so the 3 demands an escape for each byte.
    QTest::addRow("encoded surrogate") << QByteArray("\xed\xb3\xa9") << 3;
    QTest::addRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 4;
    QTest::addRow("emoji") << QByteArray("\xf0\x9f\x98\x83.txt") << 0;
    QTest::addRow("emoji then bad byte") << QByteArray("\xf0\x9f\x98\x83\xff") << 1;
}

void FilePathTest::namesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, escapes);
    const QString path = pathFromBytes(bytes);
    QCOMPARE(pathToBytes(path), bytes);
    int seen = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // A low surrogate right after a high one is half of a real character. For F0 9F 98 83 FF
        // the pair D83D DE03 is passed over and the unit after it counts, giving 1.
        if (path[i].isLowSurrogate() && !(i > 0 && path[i - 1].isHighSurrogate()))
            ++seen;
    }
    QCOMPARE(seen, escapes);
}

void FilePathTest::everyShortSequenceRoundTrips()
{
    // Every one- and two-byte name, and random longer ones.
    for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            QByteArray bytes;
            bytes.append(char(a));
            // b = 0 stands for the one-byte name, since a file name cannot hold a NUL.
            if (b)
                bytes.append(char(b));
            QCOMPARE(pathToBytes(pathFromBytes(bytes)), bytes);
        }
    }
    // A fixed seed gives the same names on each run, so a failure can be reproduced.
    QRandomGenerator random(7);
    for (int n = 0; n < 20000; ++n) {
        // bounded(12) stops at 11, so lengths run from 1 to 12.
        QByteArray bytes(1 + random.bounded(12), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.bounded(1, 256));
        QCOMPARE(pathToBytes(pathFromBytes(bytes)), bytes);
    }
}

void FilePathTest::validUtf8ReadsAsQtReadsIt()
{
    for (const char* name :
        {"plain.pas", "zbi\xc3\xb3r.txt", "\xe6\x97\xa5\xe6\x9c\xac.rtf", "\xf0\x9f\x98\x83"}) {
        const QByteArray bytes(name);
        QCOMPARE(pathFromBytes(bytes), QFile::decodeName(bytes));
        QCOMPARE(pathToBytes(QFile::decodeName(bytes)), bytes);
    }
}

void FilePathTest::shownFormIsReadable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("shown");
    QTest::addRow("1252") << QByteArray("/tmp/caf\xe9.pas") << 1252 << QStringLiteral("/tmp/caf\u00e9.pas");
    QTest::addRow("1250") << QByteArray("zbi\xf3r") << 1250 << QStringLiteral("zbi\u00f3r");
    QTest::addRow("undefined in 1252") << QByteArray("a\x81") << 1252 << QStringLiteral("a\ufffd");
    // As 1252 text, C3 A9 would be two characters; the code page applies just to bytes that were
    // escaped.
    QTest::addRow("valid utf-8 untouched")
        << QByteArray("caf\xc3\xa9") << 1252 << QStringLiteral("caf\u00e9");
}

void FilePathTest::shownFormIsReadable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QString, shown);
    QCOMPARE(displayPath(pathFromBytes(bytes), codePage), shown);
}

QTEST_GUILESS_MAIN(FilePathTest)
#include "tst_filepath.moc"
