// dfmconv as git's text conversion of form files, with a real git in a
// repository of its own: configured with the two lines the README gives,
// `git diff`, `git log -p` and `git show` print the property that changed,
// and nothing of the binary, whichever form each commit holds.

#include "platform/forms/FormConversion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kTool = QStringLiteral(KALAMO_BINARY_DIR "/tools/dfmconv/dfmconv");
const QString kCorpus = QStringLiteral(KALAMO_CORPUS_DIR "/dfm");

// The exit code stays -1 unless the program ended normally, so a crash can't pass a comparison
// with 0.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A file that can't be opened gives the same empty array as an empty file. Callers notice through
// movedRight(), which finds nothing to change in it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ends the whole test program on failure, since a QVERIFY here would only return from this helper
// and let the caller go on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The first "Left = n" of a text form, one more.
QByteArray movedRight(const QByteArray& text, QByteArray* before, QByteArray* after)
{
    // The text form ends its lines in CRLF, so the carriage return is matched before the line end.
    // Only an indented, unsigned number qualifies; a negative position is passed over.
    static const QRegularExpression left(
        QStringLiteral("^( +Left = )(\\d+)\\r$"), QRegularExpression::MultilineOption);
    // Latin-1 maps each byte to one character, so positions in the match are also byte positions
    // in the text.
    const QRegularExpressionMatch match = left.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return QByteArray();
    *before = match.captured(0).chopped(1).toLatin1();
    *after = (match.captured(1) + QString::number(match.captured(2).toInt() + 1)).toLatin1();
    QByteArray changed = text;
    // The length less one leaves the carriage return in place. With "  Left = 99", before holds
    // that line, after holds "  Left = 100", and the text grows by one byte.
    return changed.replace(match.capturedStart(0), match.capturedLength(0) - 1, *after);
}

} // namespace

// initTestCase() picks one form for the whole run; init() then makes a fresh repository before
// each data row, so no row sees another's commits.
class TestDfmConvGit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void diffShowsTheChangedProperty_data();
    void diffShowsTheChangedProperty();

private:
    Run run(const QString& program, const QStringList& arguments);
    Run git(const QStringList& arguments) { return run(m_git, arguments); }
    Run dfmconv(const QStringList& arguments) { return run(kTool, arguments); }

    QString m_git;
    QString m_form;
    std::unique_ptr<QTemporaryDir> m_repository;
};

void TestDfmConvGit::initTestCase()
{
    m_git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (m_git.isEmpty())
        QSKIP("git is not installed");
    QVERIFY(QFile::exists(kTool));
    // Sorted by name, so that the same corpus yields the same form on each run.
    const QStringList forms = QDir(kCorpus).entryList({"*.dfm", "*.DFM"}, QDir::Files, QDir::Name);
    if (forms.isEmpty())
        QSKIP("no binary form corpus at " KALAMO_CORPUS_DIR "/dfm");
    // The first form of the corpus with a position to change.
    for (const QString& name : forms) {
        QByteArray before, after;
        if (!movedRight(ObjectResourceToText(readFile(kCorpus + '/' + name)), &before, &after).isEmpty()) {
            m_form = kCorpus + '/' + name;
            break;
        }
    }
    QVERIFY(!m_form.isEmpty());
}

// A repository of its own, with no configuration from the machine or the
// user but the two lines the README gives.
void TestDfmConvGit::init()
{
    m_repository = std::make_unique<QTemporaryDir>();
    QVERIFY(m_repository->isValid());
    QCOMPARE(git({"init", "-q"}).exitCode, 0);
    // Git hands this command to a shell with the file's name appended; the single quotes keep a
    // tool path with spaces in one piece.
    QCOMPARE(git({"config", "diff.dfm.textconv", "'" + kTool + "' totext"}).exitCode, 0);
    // Attribute patterns are case-sensitive by default, hence the bracketed letters, which also
    // cover UNIT1.DFM and Unit1.Dfm.
    writeFile(m_repository->filePath(".gitattributes"), "*.[dD][fF][mM] diff=dfm\n*.~[dD][fF] diff=dfm\n");
}

Run TestDfmConvGit::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_repository ? m_repository->path() : QDir::tempPath());
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
    // With the user's configuration shut out, git has no identity to commit under except this one.
    environment.insert("GIT_AUTHOR_NAME", "Test");
    environment.insert("GIT_AUTHOR_EMAIL", "test@example.org");
    environment.insert("GIT_COMMITTER_NAME", "Test");
    environment.insert("GIT_COMMITTER_EMAIL", "test@example.org");
    environment.insert("GIT_PAGER", "cat");
    process.setProcessEnvironment(environment);
    if (m_repository)
        process.setWorkingDirectory(m_repository->path());
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing program ends the run here
    // too.
    if (!process.waitForFinished(60000))
        qFatal("%s did not finish", qPrintable(program));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError()};
}

// The file is committed as the user keeps it (its name, its form), changed
// through its text form, and committed again in binary form.
void TestDfmConvGit::diffShowsTheChangedProperty_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("firstAsText");
    QTest::addRow("binary, then binary") << "Form1.dfm" << false;
    QTest::addRow("upper-case name") << "UNIT1.DFM" << false;
    QTest::addRow("mixed-case name") << "Unit1.Dfm" << false;
    QTest::addRow("backup copy") << "Form1.~df" << false;
    QTest::addRow("text, then binary") << "Form1.dfm" << true;
}

void TestDfmConvGit::diffShowsTheChangedProperty()
{
    QFETCH(QString, name);
    QFETCH(bool, firstAsText);
    const QString path = m_repository->filePath(name);
    QVERIFY(QFile::copy(m_form, path));
    if (firstAsText)
        QCOMPARE(dfmconv({"totext", "--in-place", path}).exitCode, 0);
    // This stages .gitattributes along with the form; form.txt does not exist yet.
    QCOMPARE(git({"add", "."}).exitCode, 0);
    QCOMPARE(git({"commit", "-q", "-m", "first"}).exitCode, 0);

    const QString text = m_repository->filePath("form.txt");
    QCOMPARE(dfmconv({"totext", path, text}).exitCode, 0);
    QByteArray before, after;
    const QByteArray changed = movedRight(readFile(text), &before, &after);
    QVERIFY(!changed.isEmpty());
    writeFile(text, changed);
    QCOMPARE(dfmconv({"tobinary", text, path}).exitCode, 0);
    QVERIFY(QFile::remove(text));
    // The second commit must hold the binary form even in the row that starts from text; otherwise
    // git would be comparing two texts.
    QVERIFY(readFile(path).startsWith('\xFF'));
    QCOMPARE(git({"commit", "-q", "-a", "-m", "second"}).exitCode, 0);

    // The work tree equals HEAD by now, so all three commands show the same step from the first
    // commit to the second.
    for (const QStringList& command :
        {QStringList {"diff", "HEAD~1"}, QStringList {"show", "HEAD"}, QStringList {"log", "-p", "-1"}}) {
        const Run shown = git(command);
        const QString what = command.join(' ');
        QVERIFY2(shown.exitCode == 0, qPrintable(what + ": " + shown.err));
        // The converter's complaints would arrive here through git's standard error, even when git
        // itself succeeds.
        QVERIFY2(shown.err.isEmpty(), qPrintable(what + ": " + shown.err));
        QVERIFY2(!shown.out.contains("Binary files"), qPrintable(what));
        // The property's line, and nothing else of the form.
        QStringList changes;
        for (const QByteArray& line : shown.out.split('\n')) {
            // The file headers "---" and "+++" are not changes. Trimming drops the carriage return
            // at the end but keeps the indentation, which follows the sign.
            if ((line.startsWith('-') && !line.startsWith("---"))
                || (line.startsWith('+') && !line.startsWith("+++")))
                changes << QString::fromLatin1(line.trimmed());
        }
        // Exactly one removal followed by one addition: any other difference between the two
        // conversions makes the list longer and fails the row.
        QCOMPARE(changes, QStringList({'-' + QString::fromLatin1(before), '+' + QString::fromLatin1(after)}));
    }
}

QTEST_GUILESS_MAIN(TestDfmConvGit)
#include "tst_dfmconv_git.moc"
