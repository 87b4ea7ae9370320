// The main window's side of the meeting with a second start, offscreen: the
// answer to the instance query, and what a handed-over path becomes. The
// messages are sent as a second start sends them; the boxes are answered
// from a script.

#include "editor/KalamoFrm.h"
#include "editor/KalamoFrmMessages.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/ScriptedAnswerer.h"
#include "platform/richedit/TRichEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Sends a main form the window messages another process would send, then checks the reply, the
// pages and the dialog texts. The first slot prepares a private runtime directory and registers
// the query message, whose number the first test then uses. Paths travel as global atoms in the
// message's first parameter, and a scripted answerer stands in for the user, recording each
// question. The two temporary directories last for the whole run, so files written by one data row
// are still there for the next.
class TestDesktopForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid() && m_files.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        // The XDG rules want this directory open to its owner only, hence mode 0700 before it is
        // exported.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
        // Registered messages lie in 0xC000 to 0xFFFF and failure gives 0, so one comparison
        // covers both.
        QVERIFY(FindInstanceMsg >= 0xC000);
        Application.setTitle(QStringLiteral("Kalamo"));
    }

    void answersTheQueryAndNothingElse()
    {
        TKalamoForm form;
        QVERIFY(form.Handle());
        QCOMPARE(SendMessageA(form.Handle(), FindInstanceMsg, 0, 0), InstanceAnswer);
        QCOMPARE(SendMessageA(form.Handle(), FindInstanceMsg + 1, 0, 0), LRESULT(0));
        QCOMPARE(SendMessageA(form.Handle(), WM_USER + 99, 0, 0), LRESULT(0));
    }

    // In the name and box columns, "@" stands for the temporary folder, whose path is known only
    // at run time.
    void handedOverPath_data()
    {
        QTest::addColumn<QString>("name"); // "" for atom 0
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("box"); // "" for none
        QTest::addRow("existing file") << "@/Unit1.pas" << true << "";
        QTest::addRow("missing file") << "@/gone.pas" << false << "Zbiór '@/gone.pas' nie istnieje";
        QTest::addRow("a folder is not a file") << "@" << false << "Zbiór '@' nie istnieje";
        QTest::addRow("atom that cannot be read") << "" << false << "Zbiór '' nie istnieje";
        // The tail alone is 1 + 250 + 10 = 261 bytes, yet each component stays under the usual
        // 255-byte limit for a file name, so the folder can be created.
        QTest::addRow("path beyond 255 bytes") << "@/" + QString(250, 'n') + "/Unit2.pas" << true << "";
    }

    void handedOverPath()
    {
        QFETCH(QString, name);
        QFETCH(bool, page);
        QFETCH(QString, box);
        name.replace("@", m_files.path());
        box.replace("@", m_files.path());
        writeFile(m_files.filePath("Unit1.pas"), "unit Unit1;\n");
        const QString deep = m_files.path() + "/" + QString(250, 'n');
        QDir().mkpath(deep);
        writeFile(deep + "/Unit2.pas", "unit Unit2;\n");

        // Declared before the form, so the answerer outlives it and is still installed while the
        // form is destroyed.
        ScriptedAnswerer answerer;
        ScopedDialogAnswerer installed(&answerer);
        if (!box.isEmpty())
            answerer.answer(mrOk);
        TKalamoForm form;
        form.show();
        const ATOM atom = name.isEmpty() ? 0 : GlobalAddAtomA(QFile::encodeName(name).constData());
        QVERIFY(name.isEmpty() || atom != 0);
        SendMessageA(form.Handle(), UM_OPENFILE, atom, 0);
        // SendMessageA returns only after the form has handled the message, so the form must have
        // read the name by now; later work cannot depend on the atom.
        GlobalDeleteAtom(atom);
        // A missing file is reported later, from the posted message.
        QCOMPARE(answerer.questions().size(), 0);
        // Delivers the posted message, which brings up the box for a missing file.
        QCoreApplication::processEvents();

        QCOMPARE(form.PageControl1->PageCount(), page ? 1 : 0);
        if (page) {
            TTabSheet* sheet = form.PageControl1->ActivePage();
            QCOMPARE(sheet->Hint(), name);
            // For "/tmp/x/Unit1.pas" the last slash is at 6, so mid(7) gives "Unit1.pas".
            QCOMPARE(sheet->Caption(), name.mid(name.lastIndexOf('/') + 1));
            auto* editor = qobject_cast<TRichEdit*>(sheet->Controls(0));
            // Filling the editor from disk must not count as an edit.
            QVERIFY(editor && !editor->Modified());
            QVERIFY(editor->toPlainText().startsWith("unit Unit"));
        }
        QCOMPARE(answerer.questions().size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(answerer.questions()[0].kind, QStringLiteral("Error"));
            QCOMPARE(answerer.questions()[0].text, box);
        }
    }

    void failedOpenIsWrappedAndShownBeforeTheAnswer()
    {
        // Only regular files open; this one cannot be read by anyone.
        const QString path
            = ::geteuid() == 0 ? QStringLiteral("/sys/bus/pci/rescan") : m_files.filePath("locked");
        // Root bypasses permission bits, so clearing them only works for other users.
        if (::geteuid() != 0) {
            writeFile(path, "x");
            QFile::setPermissions(path, {});
        } else if (!QFileInfo(path).isFile()) {
            QSKIP("no file that root cannot read");
        }
        ScriptedAnswerer answerer;
        ScopedDialogAnswerer installed(&answerer);
        answerer.answer(mrOk);
        TKalamoForm form;
        const ATOM atom = GlobalAddAtomA(QFile::encodeName(path).constData());
        SendMessageA(form.Handle(), UM_OPENFILE, atom, 0);
        GlobalDeleteAtom(atom);
        // No events are processed first: the box must have come up inside SendMessageA.
        QCOMPARE(answerer.questions().size(), 1);
        QCOMPARE(answerer.questions()[0].title, QStringLiteral("Kalamo"));
        QCOMPARE(answerer.questions()[0].text,
            QStringLiteral("Error opening %1 - Cannot open file %1.").arg(path));
        // The page stays as far as it was built.
        QCOMPARE(form.PageControl1->PageCount(), 1);
    }

private:
    // A failed QVERIFY records the failure but returns from this helper only; the calling test
    // runs on.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
};

QTEST_MAIN(TestDesktopForm)

#include "tst_desktopform.moc"
