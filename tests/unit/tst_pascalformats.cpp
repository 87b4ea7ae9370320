// The formats of the token kinds on a Pascal page: every character of a
// converted source, as the RTF reader reads it, has the format of its kind
// that a line scanned alone gives it.

#include "editor/PascalFormats.h"
#include "editor/PascalLineFormatter.h"
#include "highlight/PasToRtf.h"
#include "highlight/PascalScanner.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/rtf/RtfReader.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/unit/PascalSources.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace pascal;

namespace {

// Turns Pascal sources into RTF with TPasConversion, reads that RTF into a QTextDocument, then
// scans the document's blocks again and checks each fragment's format against the one
// PascalFormats holds for the run's kind. A separate test compares the states that
// PascalLineFormatter leaves on a document's blocks with those it works out from the text. The
// colours come from an in-memory registry: initTestCase installs it, init fills it, and only then
// can a conversion load the scheme.
const QString HighLightKey = u"Software\\Borland\\Delphi\\3.0\\HighLight"_s;

// Where a document's character formats differ from those its lines are
// given; empty when none does.
QString firstDifference(const QTextDocument& document, const PascalFormats& formats)
{
    std::vector<TokenRun> runs;
    ScanState state;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The state carries from block to block, so in "a { b" followed by "c }" the second line
        // starts inside the comment. Skipping a block, even an empty one, would break the chain.
        state = scanLine(block.text(), state, runs);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment's position counts from the start of the document, a run's from the start
            // of its line.
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            for (const TokenRun& run : runs) {
                // Both ranges are half-open: a run at 2 of length 3 ends before a fragment that
                // starts at 5. Overlap is the test, not equal bounds, because one fragment may
                // span several runs.
                if (run.start + run.length <= from || run.start >= to)
                    continue;
                // Only the run at column 0 of the first block takes the text-start format; a later
                // line that starts with the same kind takes the ordinary one.
                const bool textStart = block.blockNumber() == 0 && run.start == 0;
                const QTextCharFormat& expected
                    = textStart ? formats.atTextStart(run.kind) : formats[run.kind];
                if (expected != fragment.charFormat()) {
                    // Line and column count from 1. The column is the first one that run and
                    // fragment share: a fragment from 4 and a run from 2 give column 5.
                    return u"line %1, column %2, kind %3: %4"_s.arg(block.blockNumber() + 1)
                        .arg(qMax(from, run.start) + 1)
                        .arg(int(run.kind))
                        .arg(block.text());
                }
            }
        }
    }
    return QString();
}

} // namespace

class TestPascalFormats : public QObject {
    Q_OBJECT

private:
    // Shared with the current-user registry, so values that init writes here are seen by the next
    // LoadHighlighting.
    std::shared_ptr<MemoryRegistry> m_registry;
    QTemporaryDir m_dir;

    // The document a Pascal source opens as, and the formats of its kinds.
    std::optional<std::pair<std::unique_ptr<QTextDocument>, PascalFormats>> open(const QString& path)
    {
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadFromFile(path);
        try {
            conversion.ConvertToRtf();
        } catch (const Exception&) {
            // An unterminated string makes the conversion throw. The fixtures treat the empty
            // result as a failure, the Free Pascal sources as a file to pass over.
            return std::nullopt;
        }
        auto document = std::make_unique<QTextDocument>();
        // The view borrows the conversion's buffer without copying it, so the conversion must stay
        // alive and unchanged until the read is done.
        RtfReader::read(QByteArrayView(static_cast<const char*>(conversion.Memory()), conversion.Size()),
            *document, RtfReadOptions {1252});
        return std::make_pair(std::move(document), PascalFormats::of(conversion));
    }

    QString write(const QByteArray& source)
    {
        // One file name serves every fixture, so a returned path holds its source only until the
        // next call. The QFile closes, and so flushes, on return, before open() reads the path.
        const QString path = m_dir.filePath(u"fixture.pas"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(source) != source.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_registry = std::make_shared<MemoryRegistry>();
        setCurrentUserRegistry(m_registry);
    }

    void cleanupTestCase() { setCurrentUserRegistry(nullptr); }

    void init()
    {
        // A colour and a style of its own for every element, so that no
        // two kinds look alike.
        m_registry->setString(HighLightKey, u"Comment"_s, u"32768,0,I,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"Identifier"_s, u"8388608,0,,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"Reserved_Word"_s, u"0,0,B,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"Number"_s, u"16711680,0,U,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"Whitespace"_s, u"255,0,,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"String"_s, u"128,0,BI,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"Symbol"_s, u"8421376,0,BIU,0,0,0,0"_s);
        m_registry->setString(HighLightKey, u"Plain_Text"_s, u"65535,0,IU,0,0,0,0"_s);
    }

    void kindsLookApart()
    {
        // Any source that converts will do, since only the formats are looked at and not the
        // document.
        const QString path = write("x");
        QVERIFY(!path.isEmpty());
        const auto opened = open(path);
        QVERIFY(opened);
        const PascalFormats& formats = opened->second;
        const TokenKind shown[] = {KindComment, KindPlainReserved, KindIdentifier, KindReservedWord,
            KindNumber, KindWhitespace, KindString, KindSymbol, KindPlainText};
        for (const TokenKind a : shown) {
            QCOMPARE(formats[a].fontFamilies().toStringList().value(0), u"Courier New"_s);
            QCOMPARE(formats[a].fontPointSize(), 10.0);
            for (const TokenKind b : shown)
                QVERIFY2(a == b || formats[a] != formats[b], qPrintable(u"%1 %2"_s.arg(int(a)).arg(int(b))));
        }
        QCOMPARE(formats[KindReservedWord].fontWeight(), int(QFont::Bold));
        QVERIFY(formats[KindComment].fontItalic());
        QCOMPARE(formats[KindComment].foreground().color(), QColor(0, 128, 0));
        // The plain reserved word has no element of its own: colour 0, no style.
        QCOMPARE(formats[KindPlainReserved].foreground().color(), QColor(Qt::black));
        QVERIFY(!formats[KindPlainReserved].fontItalic());
    }

    void fixtures_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addRow("comment over lines") << "a { b\r\nc } d (* e\r\n\r\n f *) g\r\n"_ba;
        // The brace after // opens nothing, so z is code; the last brace does open a comment,
        // which reaches the empty line after it.
        QTest::addRow("line comment and braces") << "x // { y\r\n}z{\r\n"_ba;
        // The first "read" meets the text-start format, the second, on a line of its own, the
        // ordinary one.
        QTest::addRow("plain reserved word first") << "read x;\r\nread"_ba;
        // "read" is a reserved word only within a property declaration: plain in the first line,
        // reserved in the second, and plain again once "public" has ended the context.
        QTest::addRow("property context")
            << "x read name;\r\nproperty P: Integer read F name;\r\npublic read"_ba;
        QTest::addRow("lone line ends") << "a\rb{\nc}\n\nd"_ba;
        QTest::addRow("strings and numbers") << "'it''s' #13#10 $FF 1.5E-3 1..10 (*)x a}b"_ba;
        // A hex escape takes in every hex digit that follows, so a letter from a to f must not
        // come straight after one.
        QTest::addRow("high bytes") << "caf\xe9 'd\xe9j\xe0' {\xff}"_ba;
    }

    void fixtures()
    {
        QFETCH(QByteArray, source);
        const QString path = write(source);
        QVERIFY(!path.isEmpty());
        const auto opened = open(path);
        QVERIFY(opened);
        QCOMPARE(firstDifference(*opened->first, opened->second), QString());
    }

    void freePascalSources()
    {
        if (!QFileInfo(PascalSources::SourceTree).isDir())
            QSKIP("the Free Pascal sources are not installed (Debian package fpc-source-3.2.2)");
#ifdef KALAMO_UNDER_SANITIZER
        const QStringList files = PascalSources::sample(PascalSources::all(), 200);
#else
        const QStringList files = PascalSources::sample(PascalSources::all(), 20);
#endif
        int compared = 0;
        for (const QString& path : files) {
            // The largest are read slowly into a rich document; their lines
            // are no different.
            if (QFileInfo(path).size() > 400000)
                continue;
            const auto opened = open(path);
            if (!opened)
                continue;
            const QString difference = firstDifference(*opened->first, opened->second);
            QVERIFY2(difference.isEmpty(), qPrintable(path + u": "_s + difference));
            ++compared;
        }
        qInfo("%d sources compared", compared);
        // Files that are too large or do not convert are passed over, so this keeps the test from
        // passing with next to nothing compared.
        QVERIFY(compared > 20);
    }

    // The line states worked out from a text alone are the ones a scan of
    // the document it makes gives, block for block, whatever ends its lines.
    void statesFromTheTextAlone_data()
    {
        QTest::addColumn<QString>("text");
        // An empty document still has one block, so one state is expected, not none.
        QTest::addRow("empty") << QString();
        QTest::addRow("one line") << u"begin"_s;
        QTest::addRow("comments over LF lines") << u"a { b\nc } d (* e\n\n f *) g\n"_s;
        QTest::addRow("CR LF and lone CR") << u"{ a\r\nb }\r(* c\r\n\r\n*)\r"_s;
        // U+2028 breaks a line within a block and does not end it: this text makes two blocks,
        // parted at the LF.
        QTest::addRow("line breaks in a block") << u"{ a\u2028b }\u2028(* c\nd *)"_s;
        // U+2029 does end a block, so this makes four, the last one empty and still inside the
        // comment.
        QTest::addRow("paragraph separators") << u"{\u2029}\u2029(*\u2029"_s;
        QTest::addRow("ends with CR LF") << u"x {\r\n"_s;
        QTest::addRow("property context") << u"property P: Integer\nread F\nname;"_s;
        QString sources;
        if (QFileInfo(PascalSources::SourceTree).isDir()) {
            for (const QString& path : PascalSources::sample(PascalSources::all(), 400)) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    QTest::addRow("%s", qPrintable(path)) << QString::fromLatin1(file.readAll());
            }
        }
    }

    void statesFromTheTextAlone()
    {
        QFETCH(QString, text);
        TPasConversion scheme;
        scheme.LoadHighlighting(3);
        PascalLineFormatter formatter(scheme);
        QTextDocument document;
        QTextCursor(&document).insertText(text);
        // Must come before the states are read: a block that was never given a state reports -1.
        formatter.scanAll(document);
        std::vector<int> scanned;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            scanned.push_back(block.userState());
        const std::vector<int> fromText = PascalLineFormatter::statesOf(text);
        // Compared first, so that a text split into a different number of lines shows up as two
        // counts.
        QCOMPARE(fromText.size(), scanned.size());
        QVERIFY(fromText == scanned);
    }
};

// Documents with fonts need a QGuiApplication, which the guiless main does not create.
QTEST_MAIN(TestPascalFormats)
#include "tst_pascalformats.moc"
