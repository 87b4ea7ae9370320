// The Pascal scanner line by line: a line scanned with the state the line
// before it left gives its characters the kinds that converting the whole
// source gives them, and the state it leaves is what the next line needs.

#include "highlight/PasToRtf.h"
#include "highlight/PascalScanner.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/unit/PasConversionText.h"
#include "tests/unit/PascalSources.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pascal;

namespace {

// One character per kind, so that a line's kinds read as a string:
// c comment, p plain reserved, i identifier, r reserved, n number,
// w whitespace, s string, y symbol, t plain text.
constexpr char KindLetters[KindCount + 1] = "acLpirnwsyt";

// The kinds of a line's characters, from its runs; '?' where no run covers one.
QByteArray lineKinds(const std::vector<TokenRun>& runs, qsizetype length)
{
    QByteArray kinds(length, '?');
    for (const TokenRun& run : runs) {
        for (int i = run.start; i < run.start + run.length && i < length; ++i)
            kinds[i] = KindLetters[run.kind];
    }
    return kinds;
}

// The kinds that the converter's RTF gives each character of each line,
// read from its colour codes. Only for the stock scheme, where every kind
// has a colour number of its own and no style opens a group:
// numbers 1 to 9 are kinds 0, 1 and 4 to 10; kind 3 is written in colour 0.
std::optional<QList<QByteArray>> convertedKinds(const QByteArray& rtf)
{
    const auto body = PasConversionText::body(rtf);
    if (!body || !body->endsWith(PasConversionText::Closing))
        return std::nullopt;
    constexpr int KindOfColour[10] = {3, 0, 1, 4, 5, 6, 7, 8, 9, 10};
    QList<QByteArray> lines(1);
    int colour = 0;
    const char* p = body->constData();
    const char* const end = p + body->size() - PasConversionText::Closing.size();
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto text = [&] { lines.last().append(KindLetters[KindOfColour[colour]]); };
    while (p < end) {
        const char c = *p++;
        if (c == '\r' || c == '\n')
            continue; // the line end's own bytes, which a reader skips
        if (c != '\\') {
            text();
            continue;
        }
        if (*p == '\\' || *p == '{' || *p == '}') {
            ++p;
            text();
        } else if (*p == '\'') {
            p += 3;
            text();
        } else if (isLetter(*p)) {
            const char* word = p;
            while (p < end && isLetter(*p))
                ++p;
            const QByteArray name(word, p - word);
            int number = 0;
            while (p < end && *p >= '0' && *p <= '9')
                number = number * 10 + (*p++ - '0');
            if (p < end && *p == ' ')
                ++p;
            if (name == "cf" && number < 10)
                colour = number;
            else if (name == "par")
                lines.append(QByteArray());
            else
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return lines;
}

// The source's lines, split where the converter ends a line: at CR LF, at a
// lone CR and at a lone LF.
QList<QByteArray> sourceLines(const QByteArray& source)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] != '\r' && source[i] != '\n')
            continue;
        lines.append(source.mid(start, i - start));
        if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.append(source.mid(start));
    return lines;
}

} // namespace

class TestPascalScanner : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        setCurrentUserRegistry(std::make_shared<MemoryRegistry>());
    }

    void cleanupTestCase() { setCurrentUserRegistry(nullptr); }

    // Lines of the Free Pascal sources, each scanned alone from the state
    // of the line before, against the converter's RTF of the whole file.
    void linesAgreeWithTheConverter()
    {
        if (!QFileInfo(PascalSources::SourceTree).isDir())
            QSKIP("the Free Pascal sources are not installed (Debian package fpc-source-3.2.2)");
        QStringList files = PascalSources::all();
#ifdef KALAMO_UNDER_SANITIZER
        files = PascalSources::sample(files, 25);
#else
        files = PascalSources::sample(files, 3);
#endif
        qint64 lineCount = 0;
        int openAcrossLines = 0;
        std::vector<TokenRun> runs;
        for (const QString& path : std::as_const(files)) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray source = file.readAll();
            if (source.isEmpty())
                continue;
            TPasConversion conversion;
            conversion.LoadHighlighting(3);
            conversion.LoadFromFile(path);
            try {
                conversion.ConvertToRtf();
            } catch (const Exception&) {
                continue; // an unterminated string: no RTF to compare with
            }
            const auto expected = convertedKinds(
                QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size()));
            QVERIFY2(expected, qPrintable(path));
            const QList<QByteArray> lines = sourceLines(source);
            QCOMPARE(lines.size(), expected->size());
            ScanState state;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // One character per byte, as in a single-byte code page.
                const QString line = QString::fromLatin1(lines.at(i));
                state = scanLine(line, state, runs);
                const QByteArray kinds = lineKinds(runs, line.size());
                if (kinds != expected->at(i)) {
                    QFAIL(qPrintable(u"%1 line %2:\n  %3\n  %4\n  %5"_s.arg(path).arg(i + 1).arg(
                        QString::fromLatin1(lines.at(i)), QString::fromLatin1(kinds),
                        QString::fromLatin1(expected->at(i)))));
                }
                if (state.comment != ScanState::NoComment)
                    ++openAcrossLines;
            }
            lineCount += lines.size();
        }
        qInfo("%lld files, %lld lines, %d of them ending in an open comment", qint64(files.size()), lineCount,
            openAcrossLines);
        QVERIFY(openAcrossLines > 0);
    }

    void line_data()
    {
        QTest::addColumn<int>("stateIn");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<int>("stateOut");

        const int brace = ScanState {ScanState::BraceComment, false}.toInt();
        const int paren = ScanState {ScanState::ParenComment, false}.toInt();
        const int property = ScanState {ScanState::NoComment, true}.toInt();
        QTest::addRow("brace opens") << 0 << u"x {a"_s << "iwcc"_ba << brace;
        QTest::addRow("brace closes") << brace << u"b} x"_s << "ccwi"_ba << 0;
        QTest::addRow("brace stays open")
            << brace << u"begin (* x *) end"_s << "ccccccccccccccccc"_ba << brace;
        QTest::addRow("paren-star opens after a symbol") << 0 << u";(*"_s << "ycc"_ba << paren;
        QTest::addRow("a brace does not close paren-star") << paren << u"} *)x"_s << "cccci"_ba << 0;
        QTest::addRow("(*) is whole") << 0 << u"(*)x"_s << "ccci"_ba << 0;
        QTest::addRow("line comment hides a brace") << 0 << u"a // {"_s << "iwcccc"_ba << 0;
        QTest::addRow("brace hides a line comment") << 0 << u"{ // } a"_s << "ccccccwi"_ba << 0;
        QTest::addRow("open string runs to the end") << 0 << u"x := 'abc { d"_s << "iwyywssssssss"_ba << 0;
        QTest::addRow("doubled quote: two strings") << 0 << u"'it''s'"_s << "sssssss"_ba << 0;
        QTest::addRow("brace inside a string") << 0 << u"'{'x"_s << "sssi"_ba << 0;
        QTest::addRow("property context opens")
            << 0 << u"property P read F;"_s << "rrrrrrrrwiwrrrrwiy"_ba << property;
        QTest::addRow("property context carries") << property << u"read name"_s << "rrrrwpppp"_ba << property;
        QTest::addRow("property context ends") << property << u"public read"_s << "rrrrrrwpppp"_ba << 0;
        QTest::addRow("property context survives a comment")
            << (property | brace) << u"} read"_s << "cwrrrr"_ba << property;
        QTest::addRow("past Latin-1 is plain text") << 0 << u"a\u0142b"_s << "iti"_ba << 0;
        QTest::addRow("tab and number sign") << 0 << u"\t#13#10"_s << "wssssss"_ba << 0;
        QTest::addRow("empty line keeps the state") << paren << QString() << QByteArray() << paren;
    }

    void line()
    {
        QFETCH(int, stateIn);
        QFETCH(QString, line);
        QFETCH(QByteArray, kinds);
        QFETCH(int, stateOut);
        std::vector<TokenRun> runs;
        const ScanState out = scanLine(line, ScanState::fromInt(stateIn), runs);
        QCOMPARE(lineKinds(runs, line.size()), kinds);
        QCOMPARE(out.toInt(), stateOut);
        // Runs are in order, none empty, and neighbours differ in kind.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            QVERIFY(runs[i].length > 0);
            if (i > 0) {
                QCOMPARE(runs[i].start, runs[i - 1].start + runs[i - 1].length);
                QVERIFY(runs[i].kind != runs[i - 1].kind);
            }
        }
    }

    void stateAsNumber()
    {
        QCOMPARE(ScanState::fromInt(-1), ScanState());
        for (const auto comment : {ScanState::NoComment, ScanState::BraceComment, ScanState::ParenComment}) {
            for (const bool inProperty : {false, true}) {
                const ScanState state {comment, inProperty};
                QVERIFY(state.toInt() >= 0);
                QCOMPARE(ScanState::fromInt(state.toInt()), state);
            }
        }
    }

    // Opening a file keeps failing on a string that does not close, also on
    // one whose line is not the last.
    void convertingStillFailsOnAnOpenString()
    {
        const QString path = m_dir.filePath(u"open.pas"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x := 'abc\r\ny := 1;\r\n");
        file.close();
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadFromFile(path);
        try {
            conversion.ConvertToRtf();
            QFAIL("converted");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Invalid string"_s);
        }
    }
};

QTEST_GUILESS_MAIN(TestPascalScanner)
#include "tst_pascalscanner.moc"
