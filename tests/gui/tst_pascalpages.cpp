// Every Pascal source of the Free Pascal source tree opened as a page: the
// page's text is the file's text exactly (tabs, NUL bytes, high bytes,
// UTF-8 and its byte-order mark included), coloured or, where the
// highlighter refuses the source, plain; and its plain text written back
// is the file's bytes.

#include "support/Documents.h"

#include "platform/Exception.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/TextCodec.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/unit/PascalSources.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

class PascalPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        documents::installScheme();
    }

    void everySourceOpensAsItsOwnText()
    {
        if (!QFileInfo(PascalSources::SourceTree).isDir())
            QSKIP("the Free Pascal sources are not installed (Debian package fpc-source-3.2.2)");
        QStringList files = PascalSources::all();
        QVERIFY(!files.isEmpty());
        // "k/n" takes every n-th file from the k-th on, so that n processes
        // share the tree.
        const QStringList shard = qEnvironmentVariable("KALAMO_TEST_SHARD").split(QLatin1Char('/'));
        if (shard.size() == 2 && shard[1].toInt() > 0) {
            QStringList part;
            for (qsizetype i = shard[0].toInt(); i < files.size(); i += shard[1].toInt())
                part.append(files.at(i));
            files = part;
        }
#ifdef KALAMO_UNDER_SANITIZER
        // The whole tree takes minutes under the sanitizers.
        files = PascalSources::sample(files, 10);
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Each file is opened through a link with a Pascal extension, as
        // .pp and .inc files would otherwise open as text.
        const QString link = dir.filePath(QStringLiteral("source.pas"));
        const int ansi = systemAnsiCodePage();

        ScriptedAnswerer answerer;
        ScopedDialogAnswerer installed(&answerer);
        TKalamoForm form;
        int refused = 0;
        for (const QString& file : std::as_const(files)) {
            QFile::remove(link);
            QVERIFY(QFile::link(file, link));
            const QByteArray bytes = documents::readFile(file);
            try {
                form.OpenFile(link);
            } catch (const Exception& error) {
                // Only strings broken across a line are refused.
                QVERIFY2(error.message() == u"Invalid string",
                    qPrintable(file + QStringLiteral(": ") + error.message()));
                ++refused;
            }
            QCOMPARE(form.PageControl1->PageCount(), 1);
            auto* editor = qobject_cast<TRichEdit*>(form.PageControl1->Pages(0)->Controls(0));
            QVERIFY2(
                documentPlainText(*editor->document()) == decodeText(bytes, ansi).text, qPrintable(file));
            editor->PlainText = true;
            QVERIFY2(editor->Lines.SaveToBytes() == bytes, qPrintable(file));
            delete form.PageControl1->Pages(0);
        }
        QVERIFY(answerer.questions().isEmpty());
        QVERIFY(refused <= files.size() / 10);
        qInfo("%lld files, %d shown uncoloured", qint64(files.size()), refused);
    }
};

QTEST_MAIN(PascalPagesTest)
#include "tst_pascalpages.moc"
