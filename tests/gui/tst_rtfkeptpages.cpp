// RTF pages with what they cannot show: hidden text is out of the way of
// the caret's position, Find and the clipboard, and it goes back into the
// file with the links and the pictures the page only frames, after an edit
// and a save through the window.

#include "support/Documents.h"

#include "platform/application/TStatusBar.h"
#include "platform/dialogs/MessageBeep.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/rtf/RtfKeptContent.h"
#include "platform/rtf/RtfWriter.h"

#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>

using formdriver::Session;
using namespace documents;

namespace {

enum { LinePanel, ColumnPanel, PositionPanel };

QStringList positionPanels(const TStatusBar* bar)
{
    return {bar->PanelText(LinePanel), bar->PanelText(ColumnPanel), bar->PanelText(PositionPanel)};
}

// Find Next (F3) with the find dialog's text.
void findNext(Session& s, const QString& text)
{
    s.form->FindDialog1->FindText = text;
    s.key(Qt::Key_F3);
}

} // namespace

class RtfKeptPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void hiddenTextIsNotPartOfThePagesText();
    void keptContentSurvivesAnEditAndASave();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void RtfKeptPagesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void RtfKeptPagesTest::hiddenTextIsNotPartOfThePagesText()
{
    const QString file = m_dir->filePath(QStringLiteral("hidden.rtf"));
    QVERIFY(writeFile(file, "{\\rtf1 ab{\\v SECRET}cd\\par ef{\\v TAIL}}"));
    Session s;
    QVERIFY(s.active());
    openThroughMenu(s, file);
    QCOMPARE(s.pageCount(), 1);
    TRichEdit* editor = s.editor(0);
    QCOMPARE(editor->GetTextLen(), 7);

    // The caret steps over the hidden text as over nothing.
    TStatusBar* bar = s.form->StatusBar;
    s.key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        s.key(Qt::Key_Right);
    QCOMPARE(positionPanels(bar), QStringList({"1", "4", "3"}));
    s.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(positionPanels(bar), QStringList({"2", "3", "7"}));

    // Find does not see it, and finds the text shown on either side of it
    // as one.
    s.key(Qt::Key_Home, Qt::ControlModifier);
    findNext(s, QStringLiteral("SECRET"));
    QCOMPARE(s.answerer.beeps(), QList<unsigned>({MB_ICONERROR}));
    QCOMPARE(editor->SelLength(), 0);
    findNext(s, QStringLiteral("bc"));
    QCOMPARE(s.answerer.beeps().size(), 1);
    QCOMPARE(editor->SelStart(), 1);
    QCOMPARE(editor->SelText(), QStringLiteral("bc"));

    // A copy of a selection across it holds the text shown.
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->text(), QStringLiteral("abcd\nef"));
    QVERIFY(!copied->html().contains(QLatin1String("SECRET")));

    // Pasted back over the whole page, it brings no hidden text with it;
    // what was typed next to the hidden text takes it along.
    s.key(Qt::Key_End, Qt::ControlModifier);
    s.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(documentPlainText(*editor->document()), QStringLiteral("abcd\nefabcd\nef"));
    const QByteArray rtf = RtfWriter::write(*editor->document());
    QCOMPARE(rtf.count("\\v SECRET}"), 1);
    QCOMPARE(rtf.count("\\v TAIL}"), 1);
}

void RtfKeptPagesTest::keptContentSurvivesAnEditAndASave()
{
    const QString file = m_dir->filePath(QStringLiteral("kept.rtf"));
    QVERIFY(writeFile(file,
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 x{\\field{\\*\\fldinst HYPERLINK \"http://k/\"}{\\fldrslt "
        "link}} "
        "{\\v note}{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal720\\pichgoal360\\picscalex50 "
        "0102fe}y}"));
    Session s;
    QVERIFY(s.active());
    openThroughMenu(s, file);
    TRichEdit* editor = s.editor(0);
    QCOMPARE(documentPlainText(*editor->document()), QStringLiteral("xlink y"));
    // The picture shows as a frame of its size, scaled.
    const QTextBlock block = editor->document()->begin();
    QTextImageFormat frame;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat())
            frame = it.fragment().charFormat().toImageFormat();
    }
    QVERIFY(rtfkept::isKeptPicture(frame.name()));
    QCOMPARE(frame.width(), 24.0);
    QCOMPARE(frame.height(), 24.0);

    s.key(Qt::Key_End, Qt::ControlModifier);
    s.type(QStringLiteral("z"));
    s.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!editor->Modified());
    const QByteArray saved = readFile(file);
    QVERIFY(saved.contains("{\\field{\\*\\fldinst HYPERLINK \"http://k/\"}{\\fldrslt "));
    QVERIFY(saved.contains("\\v note}"));
    QVERIFY(
        saved.contains("{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal720\\pichgoal360\\picscalex50\r\n"
                       "0102fe\r\n}"));
    QVERIFY(saved.contains("yz\\par"));
}

QTEST_MAIN(RtfKeptPagesTest)
#include "tst_rtfkeptpages.moc"
