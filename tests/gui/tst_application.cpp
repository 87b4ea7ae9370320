// The application object: the error box for exceptions that leave a
// handler, the idle event and the hint text.

#include "platform/Exception.h"
#include "platform/application/TApplication.h"
#include "platform/dialogs/ScriptedAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

// Drives the global Application object through its error box, its idle event and its hint. The
// error tests install a ScriptedAnswerer, queue an mrOk for each box before anything throws, and
// then read back the questions it recorded. The idle and hint tests register handlers on
// Application, which outlives every test, so each handler is cleared before the locals it captured
// go away. The title set in initTestCase is the one the error box is expected to carry.
class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Application.setTitle(QStringLiteral("Kalamo")); }
    void errorBoxAppendsAFullStop_data();
    void errorBoxAppendsAFullStop();
    void everyKindOfExceptionIsShown();
    void idleRunsAgainUntilDone();
    void hintFollowsThePointerAndTheMenu();
};

// A full stop is added only when the last character sorts after '.' (0x2E). So '/' (0x2F), '?'
// (0x3F), digits and letters gain one, while blank (0x20), '!' (0x21), an apostrophe (0x27), ')'
// (0x29), ',' (0x2C) and '.' itself leave the message as it is.
void ApplicationTest::errorBoxAppendsAFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addRow("letter") << "Disk full"
                            << "Disk full.";
    QTest::addRow("digit") << "Error 5"
                           << "Error 5.";
    QTest::addRow("question mark sorts after") << "Why?"
                                               << "Why?.";
    QTest::addRow("full stop itself") << "Done."
                                      << "Done.";
    QTest::addRow("closing parenthesis sorts before") << "Bad value (x)"
                                                      << "Bad value (x)";
    QTest::addRow("exclamation mark sorts before") << "Stop!"
                                                   << "Stop!";
    QTest::addRow("blank") << "Trailing "
                           << "Trailing ";
    QTest::addRow("comma sorts before") << "a,"
                                        << "a,";
    QTest::addRow("slash sorts after") << "C:/"
                                       << "C:/.";
    QTest::addRow("Polish text") << QStringLiteral("Zbi\u00f3r '' nie istnieje")
                                 << QStringLiteral("Zbi\u00f3r '' nie istnieje.");
    QTest::addRow("apostrophe sorts before") << "Zbiór 'x'"
                                             << "Zbiór 'x'";
    QTest::addRow("non-ASCII last") << QStringLiteral("plik \u0142") << QStringLiteral("plik \u0142.");
    // With no last character to compare, an empty message stays empty rather than becoming a lone
    // full stop.
    QTest::addRow("empty") << ""
                           << "";
}

void ApplicationTest::errorBoxAppendsAFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ScriptedAnswerer answerer;
    ScopedDialogAnswerer installed(&answerer);
    // Queued before the throw, because the box is answered from the script while Run is still on
    // the stack.
    answerer.answer(mrOk);
    bool after = false;
    // Run has to swallow the exception: one that escaped would leave this function before after is
    // set.
    Application.Run([&] { throw Exception(message); });
    after = true;
    QVERIFY(after);
    QCOMPARE(answerer.questions().size(), 1);
    QCOMPARE(answerer.questions()[0].kind, QStringLiteral("Error"));
    QCOMPARE(answerer.questions()[0].title, QStringLiteral("Kalamo"));
    QCOMPARE(answerer.questions()[0].text, shown);
}

void ApplicationTest::everyKindOfExceptionIsShown()
{
    ScriptedAnswerer answerer;
    ScopedDialogAnswerer installed(&answerer);
    // One answer for each of the three triggers below.
    for (int i = 0; i < 3; ++i)
        answerer.answer(mrOk);

    // Through a Qt signal, as every handler of ours is connected.
    QAction action;
    int step = 0;
    // guarded catches what the handler throws, since an exception must not travel through Qt's
    // signal emission. The step counter picks a std::runtime_error first, then a plain int, then
    // an Exception.
    connect(&action, &QAction::triggered, this, guarded([&] {
        ++step;
        if (step == 1)
            throw std::runtime_error("Out of memory");
        if (step == 2)
            throw 42;
        throw Exception(QStringLiteral("Cannot open file x"));
    }));
    for (int i = 0; i < 3; ++i)
        action.trigger();

    QCOMPARE(answerer.questions().size(), 3);
    QCOMPARE(answerer.questions()[0].text, QStringLiteral("Out of memory."));
    // An int carries no message, so the test only asks that some text is shown.
    QVERIFY(!answerer.questions()[1].text.isEmpty());
    QCOMPARE(answerer.questions()[2].text, QStringLiteral("Cannot open file x."));
}

void ApplicationTest::idleRunsAgainUntilDone()
{
    // With Done left false the idle event comes back without any other
    // event; once Done is true it waits. The loop only ends early if so.
    QEventLoop loop;
    int runs = 0;
    Application.setOnIdle([&](QObject*, bool& done) {
        ++runs;
        // Runs 1 to 4 leave done false and must each bring another run; run 5 sets it and quits
        // the loop.
        done = runs >= 5;
        if (runs == 5)
            loop.quit();
    });
    // A fallback: if idle stalled after the first run, the loop would end here after 5 seconds
    // with runs at 1 and the comparison would fail.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // The handler holds references to runs and loop, so it must be gone before they are.
    Application.setOnIdle(nullptr);
    QCOMPARE(runs, 5);
}

void ApplicationTest::hintFollowsThePointerAndTheMenu()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* withHint = new QWidget;
    // Lies inside withHint and gets no hint itself, so pointing at it tests the fallback to the
    // parent.
    auto* inner = new QWidget(withHint);
    inner->setGeometry(10, 10, 20, 20);
    auto* plain = new QWidget;
    withHint->setMinimumSize(100, 100);
    plain->setMinimumSize(100, 100);
    layout->addWidget(withHint);
    layout->addWidget(plain);
    // The bar splits the short part from the long one; Hint() is expected to give only what
    // follows it.
    setHintOf(withHint, QStringLiteral("short|C:\\Projects\\Unit1.pas"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList hints;
    Application.setOnHint([&](QObject*) { hints << Application.Hint(); });

    // A control without a hint of its own shows its parent's long part.
    QCursor::setPos(inner->mapToGlobal(inner->rect().center()));
    // Idle is called by hand, since this is where the pointer's position is turned into a hint.
    Application.Idle();
    QCOMPARE(Application.Hint(), QStringLiteral("C:\\Projects\\Unit1.pas"));
    Application.Idle();
    QCOMPARE(hints.size(), 1); // raised on changes only

    QCursor::setPos(plain->mapToGlobal(plain->rect().center()));
    Application.Idle();
    QCOMPARE(Application.Hint(), QString());

    // A highlighted menu item brings its own hint, or none.
    QMenu menu;
    QAction* cut = menu.addAction(QStringLiteral("Cut"));
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    // Without a bar the whole text serves as the hint.
    setHintOf(cut, QStringLiteral("Cut (Remove) selected text"));
    menu.popup(window.mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(menu.isVisible());
    // The hint must change at once here, with no Idle call in between.
    menu.setActiveAction(cut);
    QCOMPARE(Application.Hint(), QStringLiteral("Cut (Remove) selected text"));
    Application.Idle(); // the pointer does not count while the menu is open
    QCOMPARE(Application.Hint(), QStringLiteral("Cut (Remove) selected text"));
    menu.setActiveAction(copy);
    QCOMPARE(Application.Hint(), QString());
    menu.close();

    Application.setOnHint(nullptr);
    // Four changes in order: the path, empty over the plain widget, the Cut hint, empty for Copy.
    // The repeated Idle calls added nothing.
    QCOMPARE(hints,
        (QStringList {QStringLiteral("C:\\Projects\\Unit1.pas"), QString(),
            QStringLiteral("Cut (Remove) selected text"), QString()}));
}

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
