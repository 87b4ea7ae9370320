// Kalamo installed as a user installs it, and used as a desktop uses it:
// `cmake --install` into a fresh prefix whose share/ folder is the user's
// XDG_DATA_HOME (as an install into ~/.local is), the desktop entry checked
// by desktop-file-validate, the file types taken in by update-mime-database
// and recognised by xdg-mime, the system's editor left the default for the
// text types Kalamo does not own, Kalamo made the default with xdg-mime, and
// a Pascal source opened with xdg-open while the installed editor runs: the
// file arrives in the running window, and the start that carried it is
// gone, also while the prefix's bin/ is not on PATH. Nothing of the user's
// own desktop is read or changed: every XDG folder of the test's processes
// is a temporary one.

#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/Desktop.h"
#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

std::vector<HWND> g_windows;

bool collectMainWindows(HWND window, LPARAM)
{
    char name[64];
    if (GetClassNameA(window, name, sizeof name) && QByteArray(name) == "TKalamoForm")
        g_windows.push_back(window);
    return true;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void installsProgramsPagesAndDesktopFiles();
    void desktopEntryIsValid();
    void fileTypesByName_data();
    void fileTypesByName();
    void otherTypesKeepTheSystemsEditor();
    void xdgOpenHandsTheFileToTheRunningInstance();
    void handOverLoadsNoWidgetLibraries();
    void installedProgramsReadTheInstalledScheme();
    void stagedInstallLeavesTheCachesToThePackage();

private:
    QProcessEnvironment desktopEnvironment() const;
    Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) const;
    Run run(const QString& program, const QStringList& arguments) const
    {
        return run(program, arguments, desktopEnvironment());
    }
    QString prefix(const QString& path = {}) const
    {
        return m_root.filePath(QStringLiteral("prefix/") + path);
    }
    QString file(const QString& name) const { return m_root.filePath(QStringLiteral("files/") + name); }
    Run install(const QString& prefix, const QProcessEnvironment& env) const;
    QStringList defaultsForTextTypes() const;
    HWND startRunningInstance();
    QStringList pageHints(HWND window);
    QList<qint64> installedKalamoProcesses() const;

    e2e::XSession m_session;
    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_instance;
    UINT m_describe = 0;
    QStringList m_textDefaultsBeforeInstall;
};

namespace {

// The text types that Kalamo opens without owning them, each asked of the
// two ways desktops choose a program: xdg-utils, and GIO (the GNOME and
// Xfce file managers').
const char* const kOtherTextTypes[] = {"text/plain", "application/rtf"};

} // namespace

void InstallTest::initTestCase()
{
    QStringList missing = e2e::XSession::missingTools();
    for (const char* tool : {"desktop-file-validate", "update-desktop-database", "update-mime-database",
             "xdg-mime", "xdg-open", "mimetype", "man", "gio"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))
            + QStringLiteral(" (scripts/install-deps.sh installs them)")));
    QVERIFY(m_root.isValid());
    for (const char* folder : {"prefix", "files", "home", "config", "config-dirs", "system/applications"})
        QVERIFY(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
    // The system's text editor, found by its type alone as a desktop finds
    // one that no one made the default.
    writeFile(m_root.filePath(QStringLiteral("system/applications/system-editor.desktop")),
        "[Desktop Entry]\nType=Application\nName=System Editor\nExec=true %f\n"
        "MimeType=text/plain;application/rtf;\n");
    const Run cache = run(
        QStringLiteral("update-desktop-database"), {m_root.filePath(QStringLiteral("system/applications"))});
    QVERIFY2(cache.code == 0, qPrintable(cache.err));
    QVERIFY2(m_session.start(), qPrintable(m_session.error()));
    // This process looks for the installed editor's window on the session's
    // desktop.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_session.runtimeDir()));
    FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
    m_describe = RegisterWindowMessageA("Kalamo test: describe");
    QVERIFY(FindInstanceMsg && m_describe);

    m_textDefaultsBeforeInstall = defaultsForTextTypes();
    for (const QString& chosen : m_textDefaultsBeforeInstall)
        QVERIFY2(chosen.endsWith(QStringLiteral(": system-editor.desktop")), qPrintable(chosen));
    const Run installed = install(prefix(), desktopEnvironment());
    QVERIFY2(installed.code == 0, qPrintable(installed.out + installed.err));
}

void InstallTest::cleanupTestCase()
{
    if (m_instance && m_instance->state() != QProcess::NotRunning) {
        m_instance->kill();
        m_instance->waitForFinished(3000);
    }
}

void InstallTest::installsProgramsPagesAndDesktopFiles()
{
    // The entry is a link to the program's own folder, where its window
    // library lives.
    const QFileInfo entry(prefix(QStringLiteral("bin/kalamo")));
    QVERIFY(entry.isSymLink());
    QCOMPARE(entry.canonicalFilePath(),
        QFileInfo(prefix(QStringLiteral("libexec/kalamo/kalamo"))).canonicalFilePath());
    QVERIFY(entry.isExecutable());
    QVERIFY(QFileInfo(prefix(QStringLiteral("libexec/kalamo/libkalamo_window.so"))).isFile());

    // The tools run from the prefix.
    for (const char* tool : {"pas2rtf", "dfmconv", "rtfdump"})
        QVERIFY2(QFileInfo(prefix(QStringLiteral("bin/") + QLatin1String(tool))).isExecutable(), tool);
    writeFile(file(QStringLiteral("Tiny.pas")), "begin end.\n");
    const Run rtf = run(prefix(QStringLiteral("bin/pas2rtf")), {file(QStringLiteral("Tiny.pas"))});
    QVERIFY2(rtf.code == 0 && rtf.out.startsWith(QStringLiteral("{\\rtf1")), qPrintable(rtf.err));

    // man finds every page in the prefix.
    for (const char* page : {"kalamo", "pas2rtf", "dfmconv", "rtfdump"}) {
        const Run where = run(QStringLiteral("man"),
            {QStringLiteral("-w"), QStringLiteral("-M"), prefix(QStringLiteral("share/man")),
                QString::fromLatin1(page)});
        QCOMPARE(where.code, 0);
        QCOMPARE(where.out.trimmed(), prefix(QStringLiteral("share/man/man1/%1.1").arg(QLatin1String(page))));
    }

    // The icon that the entry names, in every size of the theme.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(prefix(QStringLiteral("share/icons/hicolor/%1x%1/apps/kalamo.png").arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
    }
    QVERIFY(QFileInfo(prefix(QStringLiteral("share/mime/packages/kalamo.xml"))).isFile());
}

void InstallTest::desktopEntryIsValid()
{
    const QString entry = prefix(QStringLiteral("share/applications/kalamo.desktop"));
    const Run validate = run(QStringLiteral("desktop-file-validate"), {entry});
    QCOMPARE(validate.code, 0);
    // Hints are advice (an editor that is also a development tool is in two
    // menus on purpose); errors and warnings are not allowed.
    for (const QString& line : (validate.out + validate.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.contains(QStringLiteral(": hint: ")), qPrintable(line));

    const QStringList lines = QString::fromUtf8(readFile(entry)).split(QLatin1Char('\n'));
    auto value = [&](const QString& key) {
        for (const QString& line : lines) {
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        }
        return QString();
    };
    QCOMPARE(value(QStringLiteral("Name")), QStringLiteral("Kalamo"));
    // By its full path: bin/ of a fresh install into ~/.local is on PATH
    // only from the next login on.
    QCOMPARE(value(QStringLiteral("Exec")), prefix(QStringLiteral("bin/kalamo")) + QStringLiteral(" %f"));
    QCOMPARE(value(QStringLiteral("TryExec")), prefix(QStringLiteral("bin/kalamo")));
    QCOMPARE(value(QStringLiteral("Icon")), QStringLiteral("kalamo"));
    const QStringList types = value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(types.contains(QStringLiteral("text/x-pascal")));
    QVERIFY(types.contains(QStringLiteral("application/x-delphi-form")));
    const QStringList categories
        = value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(categories.contains(QStringLiteral("TextEditor")));
    QVERIFY(categories.contains(QStringLiteral("Development")));
}

void InstallTest::fileTypesByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    const QByteArray unit = "unit Unit1;\ninterface\nimplementation\nend.\n";
    QTest::addRow(".pas, the system's own") << "Unit1.pas" << unit << "text/x-pascal";
    QTest::addRow(".dpr") << "Project1.dpr" << QByteArray("program Project1;\nbegin\nend.\n")
                          << "text/x-pascal";
    QTest::addRow(".~pa") << "Unit1.~pa" << unit << "text/x-pascal";
    QTest::addRow(".~dp") << "Project1.~dp" << QByteArray("program Project1;\nend.\n") << "text/x-pascal";
    QTest::addRow(".rw") << "Report.rw" << unit << "text/x-pascal";
    QTest::addRow(".pp") << "system.pp" << unit << "text/x-pascal";
    QTest::addRow(".lpr") << "project1.lpr" << QByteArray("program project1;\nbegin\nend.\n")
                          << "text/x-pascal";
    // Other languages' include files are named so too: not claimed.
    QTest::addRow(".inc stays text") << "defines.inc" << QByteArray("{$define X}\n") << "text/plain";
    QTest::addRow("upper case .DPR") << "PROJECT1.DPR" << unit << "text/x-pascal";
    // A binary form starts with the bytes that another format's magic
    // claims; the name must win.
    QTest::addRow(".dfm, binary") << "Form1.dfm" << QByteArray("binary") << "application/x-delphi-form";
    QTest::addRow(".DFM, text") << "FORM2.DFM" << QByteArray("object Form2: TForm2\nend\n")
                                << "application/x-delphi-form";
    QTest::addRow(".~df") << "Form1.~df" << QByteArray("binary") << "application/x-delphi-form";
    QTest::addRow("other text stays text") << "notes.txt" << QByteArray("notes\n") << "text/plain";
}

void InstallTest::fileTypesByName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, type);

    // What the desktop knows comes from the database, rebuilt from the
    // installed package; the package itself must read cleanly.
    static bool updated = false;
    if (!updated) {
        const Run update
            = run(QStringLiteral("update-mime-database"), {prefix(QStringLiteral("share/mime"))});
        QCOMPARE(update.code, 0);
        QVERIFY2(update.err.trimmed().isEmpty() && update.out.trimmed().isEmpty(),
            qPrintable(update.err + update.out));
        updated = true;
    }

    const QString path = file(QStringLiteral("types/") + name);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (content == "binary") {
        // A real binary form, made by the installed converter.
        const QString text = path + QStringLiteral(".txt");
        writeFile(text, "object Form1: TForm1\n  Caption = 'Form1'\nend\n");
        const Run convert
            = run(prefix(QStringLiteral("bin/dfmconv")), {QStringLiteral("tobinary"), text, path});
        QVERIFY2(convert.code == 0, qPrintable(convert.err));
        QVERIFY(readFile(path).startsWith("\xff\x0a\x00"));
    } else {
        writeFile(path, content);
    }
    const Run query
        = run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("filetype"), path});
    QCOMPARE(query.code, 0);
    QCOMPARE(query.out.section(QLatin1Char(';'), 0, 0).trimmed(), type);
}

void InstallTest::otherTypesKeepTheSystemsEditor()
{
    // The install ran after the defaults were first asked for. Kalamo's
    // own types are still its own.
    QCOMPARE(defaultsForTextTypes(), m_textDefaultsBeforeInstall);
    const Run pascal = run(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("text/x-pascal")});
    QVERIFY2(pascal.out.contains(QStringLiteral("kalamo.desktop")), qPrintable(pascal.out + pascal.err));
}

void InstallTest::xdgOpenHandsTheFileToTheRunningInstance()
{
    const Run setDefault = run(QStringLiteral("xdg-mime"),
        {QStringLiteral("default"), QStringLiteral("kalamo.desktop"), QStringLiteral("text/x-pascal"),
            QStringLiteral("application/x-delphi-form")});
    QVERIFY2(setDefault.code == 0, qPrintable(setDefault.err));
    for (const char* type : {"text/x-pascal", "application/x-delphi-form"}) {
        const Run query = run(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(type)});
        QCOMPARE(query.out.trimmed(), QStringLiteral("kalamo.desktop"));
    }

    HWND window = startRunningInstance();
    QVERIFY(window);
    const QString source = file(QStringLiteral("Unit1.pas"));
    writeFile(source, "unit Unit1;\ninterface\nimplementation\nend.\n");

    // xdg-open waits for the program it starts; that start finds the
    // running instance, hands the file over and ends.
    QProcess open;
    open.setProcessEnvironment(desktopEnvironment());
    open.setProcessChannelMode(QProcess::MergedChannels);
    open.start(QStringLiteral("xdg-open"), {source});
    QVERIFY(open.waitForFinished(30000));
    QVERIFY2(open.exitStatus() == QProcess::NormalExit && open.exitCode() == 0, open.readAll().constData());

    QTRY_COMPARE(pageHints(window), QStringList {source});
    QTRY_COMPARE(installedKalamoProcesses(), QList<qint64> {m_instance->processId()});
    QCOMPARE(m_instance->state(), QProcess::Running);

    // A form file, by its own type, into the same window, as right after
    // an install into ~/.local: its bin/ is on PATH from the next login on.
    const QString form = file(QStringLiteral("Form1.dfm"));
    const QString text = file(QStringLiteral("Form1.txt"));
    writeFile(text, "object Form1: TForm1\nend\n");
    QCOMPARE(run(prefix(QStringLiteral("bin/dfmconv")), {QStringLiteral("tobinary"), text, form}).code, 0);
    QProcessEnvironment withoutPrefix = desktopEnvironment();
    QStringList path = withoutPrefix.value(QStringLiteral("PATH")).split(QLatin1Char(':'));
    path.removeAll(prefix(QStringLiteral("bin")));
    withoutPrefix.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    QVERIFY(
        run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v kalamo")}, withoutPrefix)
            .out.isEmpty());
    open.setProcessEnvironment(withoutPrefix);
    open.start(QStringLiteral("xdg-open"), {form});
    QVERIFY(open.waitForFinished(30000));
    QCOMPARE(open.exitCode(), 0);
    QTRY_COMPARE(pageHints(window), (QStringList {source, form}));
    QTRY_COMPARE(installedKalamoProcesses(), QList<qint64> {m_instance->processId()});
}

void InstallTest::handOverLoadsNoWidgetLibraries()
{
    HWND window = startRunningInstance();
    QVERIFY(window);

    // The running instance is the one that loads the window library, from
    // the program's folder.
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(m_instance->processId()));
    QVERIFY(maps.contains(QFile::encodeName(
        QFileInfo(prefix(QStringLiteral("libexec/kalamo/libkalamo_window.so"))).canonicalFilePath())));
    QVERIFY(maps.contains("libQt6Widgets.so"));

    // A hand-over, with the dynamic loader reporting every library that it
    // maps into the process, for the whole of its life.
    const QString source = file(QStringLiteral("Unit2.pas"));
    writeFile(source, "unit Unit2;\nend.\n");
    const QString log = m_root.filePath(QStringLiteral("loader"));
    QProcessEnvironment env = desktopEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), log);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(prefix(QStringLiteral("bin/kalamo")), {source});
    QVERIFY(second.waitForStarted(10000));
    const qint64 pid = second.processId();
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(pageHints(window).contains(source));

    const QByteArray loaded = readFile(log + QLatin1Char('.') + QString::number(pid));
    QVERIFY2(loaded.contains("libQt6Core.so"), "the loader reported nothing");
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libkalamo_window", "libxcb", "libGL"})
        QVERIFY2(!loaded.contains(library), library);
}

void InstallTest::installedProgramsReadTheInstalledScheme()
{
    // The scheme shipped in share/kalamo/ is read by the tools in bin/ and
    // by the editor in libexec/kalamo/ alike. An unusable copy says so on
    // standard error, naming the file, which shows who read which.
    const QString scheme = prefix(QStringLiteral("share/kalamo/highlight.reg"));
    const QByteArray shipped = readFile(scheme);
    QVERIFY(!shipped.isEmpty());
    const auto restore = qScopeGuard([&] {
        QFile file(scheme);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(shipped);
    });
    writeFile(scheme, "no registry file\n");
    const QString source = file(QStringLiteral("Scheme.pas"));
    writeFile(source, "begin end.\n");

    const Run tool = run(prefix(QStringLiteral("bin/pas2rtf")), {source});
    QCOMPARE(tool.code, 0);
    QVERIFY2(tool.err.contains(scheme), qPrintable(tool.err));

    // An editor on a desktop of its own, so that it opens the file itself.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = desktopEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess editor;
    editor.setProcessEnvironment(env);
    editor.start(prefix(QStringLiteral("bin/kalamo")), {source});
    QVERIFY(editor.waitForStarted(10000));
    QString said;
    for (QDeadlineTimer deadline(20000); !said.contains(scheme) && !deadline.hasExpired();) {
        editor.waitForReadyRead(100);
        said += QString::fromUtf8(editor.readAllStandardError());
        if (editor.state() == QProcess::NotRunning)
            break;
    }
    said += QString::fromUtf8(editor.readAllStandardError());
    editor.kill();
    editor.waitForFinished(3000);
    QVERIFY2(said.contains(scheme), qPrintable(said));
}

void InstallTest::stagedInstallLeavesTheCachesToThePackage()
{
    // As a package is built: into a staging folder, for a prefix that is
    // only the package's. The link stays relative, so that it still points
    // at the program once the package is unpacked; the desktop's caches
    // are the packaging's business, not the build machine's.
    const QString stage = m_root.filePath(QStringLiteral("stage"));
    QProcessEnvironment env = desktopEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage);
    const Run installed = install(QStringLiteral("/usr"), env);
    QVERIFY2(installed.code == 0, qPrintable(installed.out + installed.err));
    char link[256] = {};
    QVERIFY(::readlink(QFile::encodeName(stage + QStringLiteral("/usr/bin/kalamo")).constData(), link,
                sizeof link - 1)
        > 0);
    QCOMPARE(QByteArray(link), QByteArray("../libexec/kalamo/kalamo"));
    QVERIFY(QFileInfo(stage + QStringLiteral("/usr/bin/kalamo")).isExecutable());
    QVERIFY(QFileInfo(stage + QStringLiteral("/usr/libexec/kalamo/libkalamo_window.so")).isFile());
    QVERIFY(QFileInfo(stage + QStringLiteral("/usr/share/mime/packages/kalamo.xml")).isFile());
    // The desktop entry names the program where the package puts it.
    const QByteArray entry = readFile(stage + QStringLiteral("/usr/share/applications/kalamo.desktop"));
    QVERIFY2(entry.contains("\nExec=/usr/bin/kalamo %f\n"), entry.constData());
    QVERIFY2(entry.contains("\nTryExec=/usr/bin/kalamo\n"), entry.constData());
    QVERIFY(!QFileInfo::exists(stage + QStringLiteral("/usr/share/mime/mime.cache")));
    QVERIFY(!QFileInfo::exists(stage + QStringLiteral("/usr/share/applications/mimeinfo.cache")));
}

QProcessEnvironment InstallTest::desktopEnvironment() const
{
    QProcessEnvironment env = m_session.environment();
    // A desktop of no particular kind, so that xdg-utils take the way every
    // desktop's own tools follow: the shared MIME database and the desktop
    // entries of the XDG folders.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
             "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "MATE_DESKTOP_SESSION_ID",
             "BROWSER", "KALAMO_TEST_HOOKS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), prefix(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"),
        m_root.filePath(QStringLiteral("system")) + QStringLiteral(":/usr/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("config-dirs")));
    env.insert(QStringLiteral("PATH"),
        prefix(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

// Everything is in the one default component; naming it keeps the build's
// own install_manifest.txt, which lists what the user installed, untouched.
Run InstallTest::install(const QString& prefix, const QProcessEnvironment& env) const
{
    return run(QStringLiteral(KALAMO_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(KALAMO_BINARY_DIR), QStringLiteral("--component"),
            QStringLiteral("Unspecified"), QStringLiteral("--prefix"), prefix},
        env);
}

// "type: program" for each text type Kalamo does not own, as xdg-mime and
// GIO choose the program that opens it.
QStringList InstallTest::defaultsForTextTypes() const
{
    QStringList chosen;
    for (const char* type : kOtherTextTypes) {
        const QString name = QString::fromLatin1(type);
        const Run xdg
            = run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), name});
        chosen << QStringLiteral("xdg-mime %1: %2").arg(name, xdg.out.trimmed());
        // GIO's first line: Default application for “type”: program
        const Run gio = run(QStringLiteral("gio"), {QStringLiteral("mime"), name});
        const QString first = gio.out.section(QLatin1Char('\n'), 0, 0);
        chosen << QStringLiteral("gio %1: %2").arg(name, first.section(QStringLiteral(": "), 1).trimmed());
    }
    return chosen;
}

Run InstallTest::run(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& env) const
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_root.path());
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(3000);
        result.err = QStringLiteral("%1 did not finish").arg(program);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

HWND InstallTest::startRunningInstance()
{
    if (!m_instance || m_instance->state() == QProcess::NotRunning) {
        m_instance = std::make_unique<QProcess>();
        QProcessEnvironment env = desktopEnvironment();
        env.insert(QStringLiteral("KALAMO_TEST_HOOKS"), QStringLiteral("1"));
        m_instance->setProcessEnvironment(env);
        m_instance->setProcessChannelMode(QProcess::ForwardedChannels);
        m_instance->start(prefix(QStringLiteral("bin/kalamo")));
        if (!m_instance->waitForStarted(10000))
            return 0;
    }
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QTest::qWait(20)) {
        g_windows.clear();
        EnumWindows(collectMainWindows, 0);
        if (g_windows.size() == 1)
            return g_windows.front();
        if (m_instance->state() == QProcess::NotRunning)
            break;
    }
    return 0;
}

// The hints (paths) of the running window's pages, left to right, through
// the test hook of the running instance.
QStringList InstallTest::pageHints(HWND window)
{
    const QString path = m_root.filePath(QStringLiteral("describe.out"));
    QFile::remove(path);
    const ATOM atom = GlobalAddAtomA(QFile::encodeName(path).constData());
    const LRESULT answered = SendMessageA(window, m_describe, atom, 0);
    GlobalDeleteAtom(atom);
    QStringList hints;
    if (answered != 1)
        return {QStringLiteral("(no answer)")};
    for (const QString& line : QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 3 && fields[0] == QLatin1String("page"))
            hints << fields[2];
    }
    return hints;
}

// Every process of this user that runs the installed editor.
QList<qint64> InstallTest::installedKalamoProcesses() const
{
    const QString program = QFileInfo(prefix(QStringLiteral("libexec/kalamo/kalamo"))).canonicalFilePath();
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program)
            pids << pid;
    }
    return pids;
}

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
