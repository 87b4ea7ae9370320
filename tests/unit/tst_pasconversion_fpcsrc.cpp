// Every Pascal source of the Free Pascal source tree through the highlighter:
// each converts, or fails only on an unterminated string, and the RTF's text
// is the source byte for byte.

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/unit/PasConversionText.h"
#include "tests/unit/PascalSources.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every group opened in the body is closed in it, and the document's own
// group is closed only by the closing text.
bool groupsNestProperly(const QByteArray& rtf)
{
    int depth = 0;
    const qsizetype closing = rtf.size() - PasConversionText::Closing.size();
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        if (c == '\\')
            ++i;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth < 1 && i < closing)
            return false;
    }
    return depth == 1;
}

} // namespace

class TestPasConversionSourceTree : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Styles on every element, so that the groups they open are checked too.
        auto registry = std::make_shared<MemoryRegistry>();
        const QString key = u"Software\\Borland\\Delphi\\3.0\\HighLight"_s;
        registry->setString(key, u"Comment"_s, u"32768,0,I,0,0,0,0"_s);
        registry->setString(key, u"Reserved_Word"_s, u"0,0,B,0,0,0,0"_s);
        registry->setString(key, u"String"_s, u"255,0,U,0,0,0,0"_s);
        registry->setString(key, u"Symbol"_s, u"16711680,0,BIU,0,0,0,0"_s);
        setCurrentUserRegistry(registry);
    }

    void cleanupTestCase() { setCurrentUserRegistry(nullptr); }

    void everySourceConverts()
    {
        if (!QFileInfo(PascalSources::SourceTree).isDir())
            QSKIP("the Free Pascal sources are not installed (Debian package fpc-source-3.2.2)");
        QStringList files = PascalSources::all();
        QVERIFY(!files.isEmpty());
#ifdef KALAMO_UNDER_SANITIZER
        // Under the sanitizers the whole tree takes minutes.
        files = PascalSources::sample(files, 5);
#endif
        qint64 bytes = 0;
        int invalidStrings = 0;
        for (const QString& path : std::as_const(files)) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray source = file.readAll();
            bytes += source.size();

            TPasConversion conversion;
            conversion.LoadHighlighting(3);
            conversion.LoadFromFile(path);
            try {
                QCOMPARE(conversion.ConvertToRtf(), source.size());
            } catch (const Exception& error) {
                QVERIFY2(
                    error.message() == u"Invalid string"_s, qPrintable(path + u": "_s + error.message()));
                QCOMPARE(
                    QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size()), source);
                ++invalidStrings;
                continue;
            }
            const QByteArray rtf(static_cast<const char*>(conversion.Memory()), conversion.Size());
            if (source.isEmpty()) {
                QVERIFY2(rtf.endsWith("}\r\n\\deflang1033\\pard\\plain\\f2\\fs20"), qPrintable(path));
                continue;
            }
            const auto body = PasConversionText::body(rtf);
            QVERIFY2(body, qPrintable(path));
            const auto text = PasConversionText::plainText(*body);
            QVERIFY2(text, qPrintable(path));
            QVERIFY2(*text == source, qPrintable(path));
            // The document's group stays open until the closing text, which
            // closes it and leaves one more open, as the editor has always read it.
            QVERIFY2(groupsNestProperly(rtf), qPrintable(path));
        }
        qInfo("%lld files, %lld bytes, %d with an unterminated string", qint64(files.size()), bytes,
            invalidStrings);
    }
};

QTEST_GUILESS_MAIN(TestPasConversionSourceTree)
#include "tst_pasconversion_fpcsrc.moc"
