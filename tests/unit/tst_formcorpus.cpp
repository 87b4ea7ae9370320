// Real form files: binary files written by several IDE versions, with the
// text a reference converter made of them, and text files as IDEs wrote
// them. They live outside the project; without them these tests skip.

#include "platform/Exception.h"
#include "platform/forms/BinaryFormReader.h"
#include "platform/forms/FormConversion.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cctype>
#include <charconv>

namespace {

// Converts form files between binary and text in both directions and checks that no value changes
// on the way. The data functions read a manifest and make one row per listed file, or skip when it
// yields none. Binary files go to text and back, and their text is held against a reference; text
// files go to binary and back and are held against what the IDE wrote. Where two texts may differ
// in spelling, tokens reduces both to comparable lists, and StringRecorder covers the empty
// strings that rule out a byte comparison.
const QString kBinaryDir = QStringLiteral(KALAMO_CORPUS_DIR "/dfm");
const QString kTextDir = QStringLiteral(KALAMO_CORPUS_DIR "/dfmtext");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one: a manifest then gives no rows, and the
    // tests reject such a form with QVERIFY.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// MANIFEST.tsv rows as maps from column name to value.
QList<QHash<QByteArray, QByteArray>> manifest(const QString& dir)
{
    QList<QHash<QByteArray, QByteArray>> rows;
    const QList<QByteArray> lines = readFile(dir + "/MANIFEST.tsv").split('\n');
    if (lines.isEmpty())
        return rows;
    const QList<QByteArray> names = lines.first().trimmed().split('\t');
    // The first line holds the column names. Even a missing manifest splits into one empty line,
    // so the loop starts beyond it and no rows result.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split('\t');
        // With several columns, the blank piece after the last newline falls out here, as does a
        // row that lost an empty last field to trimmed().
        if (fields.size() != names.size())
            continue;
        QHash<QByteArray, QByteArray> row;
        for (qsizetype f = 0; f < names.size(); ++f)
            row.insert(names[f], fields[f]);
        rows.append(row);
    }
    return rows;
}

// Records a stream's strings; the one thing a text form cannot tell apart
// is which type an empty string had.
class StringRecorder final : public FormSink {
public:
    QStringList strings;
    bool emptyUnicode = false;

    void beginObject(const FormObjectHeader&) override { }
    void endObject() override { }
    void propertyName(QByteArrayView) override { }
    void constant(FormValueType) override { }
    void integer(FormValueType, qint64) override { }
    void floating(const FormFloat&) override { }
    void string(const FormString& value) override
    {
        const bool unicode = value.type == FormValueType::WString || value.type == FormValueType::Utf8String;
        if (unicode && value.text.isEmpty())
            emptyUnicode = true;
        // Latin-1 maps each byte to one character, so no byte is lost whatever its code page.
        // Empty strings are added for either type, which lets two lists match while emptyUnicode
        // keeps the difference.
        strings.append(unicode ? value.text : QString::fromLatin1(value.bytes));
    }
    void identifier(QByteArrayView) override { }
    void binary(QByteArrayView) override { }
    void set(const QList<QByteArray>&) override { }
    void beginList() override { }
    void endList() override { }
    void beginCollection() override { }
    void beginItem(bool, FormValueType, qint64) override { }
    void endItem() override { }
    void endCollection() override { }
};

StringRecorder recordStrings(const QByteArray& resource)
{
    StringRecorder recorder;
    // Reading starts at the TPF0 signature, behind the resource header. The signature has to be
    // present, since sliced needs a valid index.
    BinaryFormReader(resource.sliced(resource.indexOf("TPF0"))).read(recorder);
    return recorder;
}

// The text form as a list of tokens, blind to layout and to how a value is
// spelled: strings as their characters (a raw byte and #n of the same value
// alike, pieces joined), numbers with a point or exponent as their value.
QStringList tokens(const QByteArray& text)
{
    QStringList out;
    qsizetype i = 0;
    // Gives NUL past the end, so the scans below can look ahead without a bounds check: NUL is no
    // digit, letter or quote.
    const auto at = [&](qsizetype k) { return k < text.size() ? text[k] : '\0'; };
    QString pendingString;
    bool inString = false;
    const auto flush = [&] {
        // The flag decides, not the text: '' leaves pendingString empty and still has to yield a
        // token.
        if (inString)
            out.append("str:" + pendingString);
        pendingString.clear();
        inString = false;
    };
    while (i < text.size()) {
        const char c = text[i];
        // White space does not flush, so a string whose pieces stand on several lines stays one
        // token.
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            ++i;
        } else if (c == '\'' || c == '#') {
            inString = true;
            while (at(i) == '\'' || at(i) == '#') {
                if (at(i) == '#') {
                    qsizetype j = ++i;
                    while (std::isdigit(quint8(at(j))))
                        ++j;
                    pendingString.append(QChar(char16_t(text.mid(i, j - i).toUInt())));
                    i = j;
                } else {
                    ++i;
                    for (;;) {
                        // The doubled quote has to be tested before the closing one: 'it''s' gives
                        // it's. The size test in the next branch ends a literal that is still open
                        // at the end of the text.
                        if (at(i) == '\'' && at(i + 1) == '\'') {
                            pendingString.append(QLatin1Char('\''));
                            i += 2;
                        } else if (at(i) == '\'' || i >= text.size()) {
                            ++i;
                            break;
                        } else {
                            // Without quint8, byte E9 would be sign-extended to FFE9 where char is
                            // signed, and would no longer equal #233.
                            pendingString.append(QChar(char16_t(quint8(text[i++]))));
                        }
                    }
                }
            }
        } else if (c == '+' && inString) {
            ++i;
        } else {
            flush();
            if (c == '{') {
                // The closing brace must exist, as the scan resumes behind it. Line breaks within
                // the hex digits drop out, so 0A0B and 0C on two lines give bin:0A0B0C.
                const qsizetype end = text.indexOf('}', i);
                out.append(
                    "bin:" + QString::fromLatin1(text.mid(i + 1, end - i - 1).simplified().replace(" ", "")));
                i = end + 1;
            } else if (std::isdigit(quint8(c)) || (c == '-' && std::isdigit(quint8(at(i + 1))))) {
                qsizetype j = i + 1;
                // Letters are taken along for an exponent or a suffix, and a sign just after E, so
                // 1E-5 stays one number.
                while (std::isalnum(quint8(at(j))) || at(j) == '.'
                    || ((at(j) == '-' || at(j) == '+') && (at(j - 1) == 'E')))
                    ++j;
                const QByteArray number = text.mid(i, j - i);
                if (number.contains('.') || number.contains('E')) {
                    long double value = 0;
                    // Parsing stops at the first character that cannot belong to the number, so
                    // 1.5s gives 1.5 and the suffix is dropped.
                    std::from_chars(number.constData(), number.constData() + number.size(), value);
                    char buffer[64];
                    // Writes the shortest spelling that reads back as the same value:
                    // 0.750000000000000000 and 0.75 both become 0.75. There is no closing NUL,
                    // hence the length taken from result.ptr.
                    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
                    out.append("float:" + QString::fromLatin1(buffer, result.ptr - buffer));
                } else {
                    out.append("int:" + QString::fromLatin1(number));
                }
                i = j;
            } else if (std::isalpha(quint8(c)) || c == '_') {
                qsizetype j = i + 1;
                while (std::isalnum(quint8(at(j))) || at(j) == '_' || at(j) == '.')
                    ++j;
                out.append("id:" + QString::fromLatin1(text.mid(i, j - i)));
                i = j;
            } else {
                out.append("sym:" + QString(QLatin1Char(c)));
                ++i;
            }
        }
    }
    // A string at the very end has no later token to flush it.
    flush();
    return out;
}

void compareTokens(const QByteArray& ours, const QByteArray& theirs)
{
    const QStringList a = tokens(ours);
    const QStringList b = tokens(theirs);
    // The shared part goes first, so that a failure names the token where the lists part instead
    // of just two sizes. QFAIL and QCOMPARE return from this helper alone; the caller carries on.
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            QFAIL(qPrintable(QStringLiteral("token %1 differs: ours %2, theirs %3").arg(i).arg(a[i], b[i])));
    }
    QCOMPARE(a.size(), b.size());
}

QByteArray withLineEnds(QByteArray text, const QByteArray& lineEnds)
{
    if (lineEnds == "LF")
        text.replace("\r\n", "\n");
    return text;
}

} // namespace

class TestFormCorpus : public QObject {
    Q_OBJECT

private slots:
    void binaryFiles_data();
    void binaryFiles();
    void textFiles_data();
    void textFiles();
};

void TestFormCorpus::binaryFiles_data()
{
    QTest::addColumn<QString>("file");
    const auto rows = manifest(kBinaryDir);
    if (rows.isEmpty())
        QSKIP("no binary form corpus at " KALAMO_CORPUS_DIR "/dfm");
    for (const auto& row : rows)
        QTest::newRow(row["file"].constData()) << QString::fromUtf8(row["file"]);
}

void TestFormCorpus::binaryFiles()
{
    QFETCH(QString, file);
    const QByteArray original = readFile(kBinaryDir + '/' + file);
    QVERIFY(!original.isEmpty());

    const QByteArray text = ObjectResourceToText(original);
    const QByteArray again = ObjectTextToResource(text);
    QCOMPARE(ObjectResourceToText(again), text);

    // Back to the same bytes, unless the file holds an empty Unicode
    // string, which reads as '' like any other empty string.
    const StringRecorder before = recordStrings(original);
    if (before.emptyUnicode) {
        QCOMPARE(recordStrings(again).strings, before.strings);
        // Ties the exception to a real loss: if the conversion kept the type of empty strings,
        // this would fail and show that the branch is no longer needed.
        QVERIFY(again != original);
        qInfo("%s: empty Unicode strings come back as empty ANSI strings", qPrintable(file));
    } else {
        QCOMPARE(again, original);
    }

    // The reference text differs from ours only in layout and in how values
    // are spelled, never in a value.
    compareTokens(text, readFile(kBinaryDir + '/' + file + ".txt"));
}

void TestFormCorpus::textFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("family");
    QTest::addColumn<QByteArray>("lineEnds");
    const auto rows = manifest(kTextDir);
    if (rows.isEmpty())
        QSKIP("no text form corpus at " KALAMO_CORPUS_DIR "/dfmtext");
    for (const auto& row : rows)
        QTest::newRow(row["file"].constData())
            << QString::fromUtf8(row["file"]) << row["family"] << row["line_ends"];
}

void TestFormCorpus::textFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, family);
    QFETCH(QByteArray, lineEnds);
    const QByteArray ide = readFile(kTextDir + '/' + file);
    QVERIFY(!ide.isEmpty());

    const QByteArray binary = ObjectTextToResource(ide);
    const QByteArray ours = withLineEnds(ObjectResourceToText(binary), lineEnds);
    QCOMPARE(ObjectTextToResource(ours), binary);

    if (family == "unicode") {
        QCOMPARE(ours, ide);
        return;
    }
    // The older IDEs spell floats short ("0.75" where ours has 18 decimals);
    // every other line is as they wrote it.
    const QList<QByteArray> ourLines = ours.split('\n');
    const QList<QByteArray> ideLines = ide.split('\n');
    // The loop pairs lines by index, which needs equal counts.
    QCOMPARE(ourLines.size(), ideLines.size());
    int differing = 0;
    for (qsizetype i = 0; i < ourLines.size(); ++i) {
        if (ourLines[i] == ideLines[i])
            continue;
        ++differing;
        const QStringList ourTokens = tokens(ourLines[i]);
        QVERIFY2(ourTokens == tokens(ideLines[i]), qPrintable(QStringLiteral("line %1").arg(i + 1)));
        // Equal tokens are not enough. A line without a float that differs, say, in indentation or
        // in how a string is split fails here.
        QVERIFY2(ourTokens.join(' ').contains("float:"), qPrintable(QStringLiteral("line %1").arg(i + 1)));
    }
    if (differing)
        qInfo("%s: %d lines with floats spelled short", qPrintable(file), differing);
}

QTEST_GUILESS_MAIN(TestFormCorpus)
#include "tst_formcorpus.moc"
