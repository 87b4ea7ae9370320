// The Open and Save As dialogs as Qt shows them, driven as a user would:
// several files chosen at once, the last name and filter offered again,
// the default extension, the question before a file is replaced, and a
// name in a folder that does not exist.

#include "platform/dialogs/TOpenDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

namespace {

// Steps a user takes in the modal windows that come up, in order: each
// waits for a modal window of its kind and acts on it.
class ModalScript : public QObject {
public:
    template<typename W>
    void when(std::function<void(W*)> act)
    {
        m_steps.push_back([act](QWidget* modal) {
            auto* widget = qobject_cast<W*>(modal);
            // Later, from the window's own event loop: an act that opens a
            // box of its own would otherwise stop this timer while it waits.
            if (widget)
                QTimer::singleShot(0, widget, [act, widget] { act(widget); });
            return widget != nullptr;
        });
    }

    // Runs the steps while fn runs its dialogs.
    template<typename F>
    auto run(F&& fn)
    {
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != m_last && !m_steps.empty() && m_steps.front()(modal)) {
                m_last = modal;
                m_steps.pop_front();
            } else if (!modal) {
                m_last = nullptr;
            }
        });
        timer.start();
        return fn();
    }

    bool done() const { return m_steps.empty(); }

private:
    std::deque<std::function<bool(QWidget*)>> m_steps;
    // The window the last step acted on, so that a step waits for the next
    // one; a dialog gone is none.
    QPointer<QWidget> m_last;
};

// As a user who clicks into the name field and types: what the file list
// had selected no longer counts (the dialog prefers it to the typed name).
void typeAndAccept(QFileDialog* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel())
            view->selectionModel()->clear();
    }
    edit->setText(text);
    QMetaObject::invokeMethod(dialog, "accept");
}

const QString filter
    = QStringLiteral("Delphi PAS (*.pas)|*.pas|Rich Text (*.rtf)|*.rtf|Plain Text (*.txt)|*.txt");

} // namespace

class FileDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char* name : {"a.pas", "b.pas", "old.txt"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void filtersAreSpelledForQt()
    {
        TOpenDialog dialog(nullptr);
        dialog.Filter = QStringLiteral("RichText  (*.rtf)|*.rtf|Delphi backup files (*.~pa, *.~dp, *.~df)|"
                                       "*.~pa;*.~dp;*.~df|All Files (*.*)|*.*|Sources|*.pas;*.dpr");
        // Qt reads blank-separated patterns from the last parentheses; "*.*"
        // would leave out every name without a dot.
        QCOMPARE(dialog.qtFilters(),
            QStringList({QStringLiteral("RichText  (*.rtf)"),
                QStringLiteral("Delphi backup files (*.~pa *.~dp *.~df)"), QStringLiteral("All Files (*)"),
                QStringLiteral("Sources (*.pas *.dpr)")}));
    }

    void openTakesSeveralFilesTheFirstIsTheFileName()
    {
        TOpenDialog dialog(nullptr);
        dialog.Filter = filter;
        dialog.Options = {ofHideReadOnly, ofAllowMultiSelect};
        dialog.InitialDir = m_dir.path();
        ModalScript script;
        script.when<QFileDialog>([](QFileDialog* d) {
            d->selectNameFilter(d->nameFilters().at(2));
            typeAndAccept(d, QStringLiteral("\"a.pas\" \"b.pas\""));
        });
        QVERIFY(script.run([&] { return dialog.Execute(); }));
        QVERIFY(script.done());
        QCOMPARE(dialog.Files, QStringList({m_dir.filePath("a.pas"), m_dir.filePath("b.pas")}));
        QCOMPARE(dialog.FileName, m_dir.filePath("a.pas"));
        QCOMPARE(dialog.FilterIndex, 3);

        // The next time it opens where the last choice was.
        QString shownFolder;
        QString shownFilter;
        QStringList shownFiles;
        script.when<QFileDialog>([&](QFileDialog* d) {
            shownFolder = d->directory().absolutePath();
            shownFilter = d->selectedNameFilter();
            shownFiles = d->selectedFiles();
            d->reject();
        });
        QVERIFY(!script.run([&] { return dialog.Execute(); }));
        QCOMPARE(shownFolder, QDir(m_dir.path()).absolutePath());
        QCOMPARE(shownFilter, QStringLiteral("Plain Text (*.txt)"));
        QCOMPARE(shownFiles, QStringList {m_dir.filePath("a.pas")});
        QCOMPARE(dialog.FileName, m_dir.filePath("a.pas"));
    }

    void saveAsksBeforeReplacingAndAddsTheDefaultExtension()
    {
        TSaveDialog dialog(nullptr);
        dialog.Filter = filter;
        dialog.DefaultExt = QStringLiteral("pas");
        dialog.Options = {ofOverwritePrompt, ofHideReadOnly, ofPathMustExist};
        dialog.InitialDir = m_dir.path();
        QString question;
        ModalScript script;
        script.when<QFileDialog>([](QFileDialog* d) { typeAndAccept(d, QStringLiteral("old.txt")); });
        script.when<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            box->button(QMessageBox::No)->click();
        });
        // Not replaced: the dialog is still there for another name.
        script.when<QFileDialog>([](QFileDialog* d) { typeAndAccept(d, QStringLiteral("new")); });
        QVERIFY(script.run([&] { return dialog.Execute(); }));
        QVERIFY(script.done());
        QVERIFY2(question.contains(QStringLiteral("old.txt")), qPrintable(question));
        QCOMPARE(dialog.FileName, m_dir.filePath("new.pas"));
    }

    void saveWantsAFolderThatExists()
    {
        TSaveDialog dialog(nullptr);
        dialog.Filter = filter;
        dialog.DefaultExt = QStringLiteral("pas");
        dialog.Options = {ofOverwritePrompt, ofHideReadOnly, ofPathMustExist};
        dialog.InitialDir = m_dir.path();
        QString warning;
        ModalScript script;
        script.when<QFileDialog>(
            [](QFileDialog* d) { typeAndAccept(d, QStringLiteral("no such folder/x.pas")); });
        script.when<QMessageBox>([&](QMessageBox* box) {
            warning = box->text();
            box->buttons().first()->click();
        });
        script.when<QFileDialog>([](QFileDialog* d) { d->reject(); });
        QVERIFY(!script.run([&] { return dialog.Execute(); }));
        QVERIFY(script.done());
        QCOMPARE(
            warning, QStringLiteral("The folder %1 does not exist.").arg(m_dir.filePath("no such folder")));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(FileDialogsTest)
#include "tst_filedialogs.moc"
