// The manual pages: each one is clean roff that man and apropos can read,
// and each tool's page documents every option and command that the tool's
// own usage message names, so a new option cannot go out undocumented.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(3000);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString pagePath(const QString& name)
{
    return name == QLatin1String("kalamo") ? QStringLiteral(KALAMO_SOURCE_DIR "/app/kalamo.1")
                                           : QStringLiteral(KALAMO_SOURCE_DIR "/tools/%1/%1.1").arg(name);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ManPagesTest : public QObject {
    Q_OBJECT

private slots:
    void rendersWithoutWarnings_data();
    void rendersWithoutWarnings();
    void documentsWhatTheUsageNames_data();
    void documentsWhatTheUsageNames();
};

void ManPagesTest::rendersWithoutWarnings_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"kalamo", "pas2rtf", "dfmconv", "rtfdump"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void ManPagesTest::rendersWithoutWarnings()
{
    QFETCH(QString, name);
    const QString page = pagePath(name);
    QVERIFY2(QFile::exists(page), qPrintable(page));
    if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty())
        QSKIP("groff is not installed");

    // Every warning groff knows, and the man macros' own style checks.
    const Run groff = run(QStringLiteral("groff"), {"-man", "-ww", "-rCHECKSTYLE=10", "-Tutf8", "-z", page});
    QCOMPARE(groff.code, 0);
    QVERIFY2(groff.err.isEmpty(), qPrintable(groff.err));

    // What man shows: the title line names the page, and the NAME section
    // is the one-line summary that apropos and whatis index.
    const Run text = run(QStringLiteral("groff"), {"-man", "-Tutf8", "-P-cbou", page});
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.startsWith(name.toUpper() + QStringLiteral("(1)")), qPrintable(text.out.left(200)));
    const QRegularExpression summary(
        QStringLiteral("\\nNAME\\n\\s+%1 - \\S.*\\n").arg(QRegularExpression::escape(name)));
    QVERIFY2(summary.match(text.out).hasMatch(), qPrintable(text.out.left(400)));
    if (!QStandardPaths::findExecutable(QStringLiteral("lexgrog")).isEmpty()) {
        const Run lexgrog = run(QStringLiteral("lexgrog"), {page});
        QCOMPARE(lexgrog.code, 0);
        QVERIFY2(lexgrog.out.contains(QStringLiteral("\"%1 - ").arg(name)), qPrintable(lexgrog.out));
    }
}

void ManPagesTest::documentsWhatTheUsageNames_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"pas2rtf", "dfmconv", "rtfdump"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void ManPagesTest::documentsWhatTheUsageNames()
{
    QFETCH(QString, name);
    const QString program = QStringLiteral(KALAMO_BINARY_DIR "/tools/%1/%1").arg(name);
    if (!QFile::exists(program))
        QSKIP(qPrintable(name + QStringLiteral(" is not built in this tree")));

    // Called with nothing to do, a tool says how to call it.
    const Run usage = run(program, {});
    QCOMPARE(usage.code, 2);
    const QString said = usage.err + usage.out;
    QVERIFY2(said.contains(QStringLiteral("usage:")), qPrintable(said));

    // Options ("--runs") and commands (the lower-case word after the tool's
    // name, "totext"), as the page spells them in roff.
    QStringList words;
    for (const auto& m : QRegularExpression(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*")).globalMatch(said))
        words << m.captured(0);
    const QRegularExpression command(
        QStringLiteral("\\b%1 ([a-z][a-z]+)\\b").arg(QRegularExpression::escape(name)));
    for (const auto& m : command.globalMatch(said))
        words << m.captured(1);
    words.removeDuplicates();

    const QString roff = QString::fromUtf8(readAll(pagePath(name)));
    const QString synopsis
        = roff.section(QStringLiteral(".SH SYNOPSIS"), 1).section(QStringLiteral(".SH "), 0, 0);
    QVERIFY(!synopsis.trimmed().isEmpty());
    for (const QString& word : std::as_const(words)) {
        QString spelled = word;
        spelled.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        QVERIFY2(
            synopsis.contains(spelled), qPrintable(QStringLiteral("%1 is not in the synopsis").arg(word)));
        if (word.startsWith(QLatin1Char('-'))) {
            // An option has an entry of its own under OPTIONS.
            const QRegularExpression entry(
                QStringLiteral("\\n\\.TP\\n\\.BI? %1[ \\n]").arg(QRegularExpression::escape(spelled)));
            QVERIFY2(entry.match(roff).hasMatch(), qPrintable(QStringLiteral("%1 has no entry").arg(word)));
        }
    }
}

QTEST_GUILESS_MAIN(ManPagesTest)
#include "tst_manpages.moc"
