// The keys that the manual page and the README list for a newcomer: every
// shortcut and access key of the menus is in both lists, under its item, so
// that a new one cannot go out unlisted; and the listed keys that are no
// menu's do what the lists say.

#include "support/FormDriver.h"

#include "platform/application/TMenuItem.h"

#include <QClipboard>
#include <QFile>
#include <QRegularExpression>

using formdriver::Session;

namespace {

QString readSource(const char* path)
{
    QFile file(QStringLiteral(KALAMO_SOURCE_DIR "/") + QLatin1String(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The manual page's KEYS section.
QString manualKeys()
{
    return readSource("app/kalamo.1")
        .section(QStringLiteral(".SH KEYS"), 1)
        .section(QStringLiteral(".SH "), 0, 0);
}

// The README's table of keys: its lines that begin with "| `".
QStringList readmeKeyRows()
{
    QStringList rows;
    for (const QString& line : readSource("README.md").split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("| `")))
            rows << line;
    }
    return rows;
}

// A .TP entry of the KEYS section whose tag names key and whose text (the
// line after the tag) holds the words.
bool manualLists(const QString& section, const QString& key, const QString& words)
{
    const QRegularExpression entry(
        QStringLiteral("\\n\\.BR? (?:[^\\n]*[ \"])?%1(?:[ \"][^\\n]*)?\\n[^\\n]*%2")
            .arg(QRegularExpression::escape(key), QRegularExpression::escape(words)));
    return entry.match(section).hasMatch();
}

bool readmeLists(const QStringList& rows, const QString& key, const QString& words)
{
    const QString tag = QLatin1Char('`') + key + QLatin1Char('`');
    for (const QString& row : rows) {
        if (row.section(QLatin1Char('|'), 1, 1).contains(tag)
            && row.section(QLatin1Char('|'), 2).contains(words))
            return true;
    }
    return false;
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void everyMenuKeyIsListed();
    void pageKeysGoRoundThePages();
    void clipboardKeysOfTheTextControl_data();
    void clipboardKeysOfTheTextControl();
};

void KeysTest::everyMenuKeyIsListed()
{
    const QString manual = manualKeys();
    const QStringList readme = readmeKeyRows();
    QVERIFY(!manual.trimmed().isEmpty());
    QVERIFY(!readme.isEmpty());

    Session s;
    TMainMenu* menu = s.form->Menu();
    QVERIFY(menu);
    int shortcuts = 0;
    for (int i = 0; i < menu->Count(); ++i) {
        TMenuItem* top = menu->Items(i);
        if (!top->Visible())
            continue;
        // The access key that opens the menu ("&File": Alt+F).
        const QString access = top->accessCaption();
        const qsizetype amp = access.indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0 && amp + 1 < access.size(), qPrintable(access));
        const QString alt = QStringLiteral("Alt+") + access.at(amp + 1).toUpper();
        QVERIFY2(manual.contains(alt), qPrintable(alt));
        QVERIFY2(readme.join(QLatin1Char('\n')).contains(alt), qPrintable(alt));

        for (int j = 0; j < top->Count(); ++j) {
            TMenuItem* item = top->Items(j);
            if (!item->hasShortCut())
                continue;
            ++shortcuts;
            const QString key = QKeySequence(item->ShortCut()).toString(QKeySequence::PortableText);
            // "Past" is how the Paste item is spelled.
            const QString caption = item->Caption();
            QVERIFY2(manualLists(manual, key, caption), qPrintable(key + QLatin1Char(' ') + caption));
            QVERIFY2(readmeLists(readme, key, caption), qPrintable(key + QLatin1Char(' ') + caption));
        }
    }
    QVERIFY(shortcuts > 0);
}

void KeysTest::pageKeysGoRoundThePages()
{
    Session s;
    QVERIFY(s.active());
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_N, Qt::ControlModifier);
    TPageControl* pages = s.form->PageControl1;
    QCOMPARE(pages->ActivePage(), s.page(2));
    // Ctrl+Tab goes right and round to the first page; Ctrl+Shift+Tab (a
    // back-tab to the window system) goes left and round to the last.
    s.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pages->ActivePage(), s.page(0));
    s.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pages->ActivePage(), s.page(1));
    s.key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->ActivePage(), s.page(0));
    s.key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->ActivePage(), s.page(2));
    // The keys switch pages; they type nothing.
    for (int i = 0; i < 3; ++i)
        QVERIFY(s.editor(i)->toPlainText().isEmpty());
}

void KeysTest::clipboardKeysOfTheTextControl_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text"); // what the page holds after the key
    QTest::addColumn<QString>("clipboard");
    // "world" selected in "hello world", "pasted" on the clipboard.
    QTest::addRow("Shift+Delete cuts") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "hello "
                                       << "world";
    QTest::addRow("Ctrl+Insert copies") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << "hello world"
                                        << "world";
    QTest::addRow("Shift+Insert pastes") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "hello pasted"
                                         << "pasted";
}

void KeysTest::clipboardKeysOfTheTextControl()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("hello world"));
    for (int i = 0; i < 5; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    s.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(s.editor(0)->toPlainText(), text);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
