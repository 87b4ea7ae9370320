// Reading a document's file whole and writing it back: what is refused
// (pipes, devices, folders, files too large), what a save keeps (mode,
// owner, group, access control list, extended attributes, symbolic links,
// hard links), where it writes in place, that a failure leaves the old
// content and nothing beside it, and that a save killed midway leaves
// nothing for long.

#include "platform/Exception.h"
#include "platform/files/FileAccess.h"
#include "platform/files/SaveLeftovers.h"
#include "platform/text/FilePath.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <acl/libacl.h>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using testsupport::FileSizeLimit;

namespace {

// Hands back the message of the Exception the action throws, so one QCOMPARE covers both outcomes:
// an action that throws nothing yields "<no error>", which matches none of the expected messages.
// Anything other than an Exception passes through to the caller.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// Messages without a place marker, such as "the file is too large to open", come back unchanged,
// because arg() on them would only print a warning.
QString withPath(const QString& message, const QString& path)
{
    return message.contains(u"%1") ? message.arg(path) : message;
}

// The bytes are a temporary in most calls here; they live until the end of the full expression, so
// constData() stays valid for the system call it is passed to.
QByteArray native(const QString& path)
{
    return pathToBytes(path);
}

// Uses system calls alone, so preparing a test does not depend on WriteWholeFile. An existing file
// keeps its inode and mode; a new one gets 0644 less the umask, so tests that care about the mode
// call chmod afterwards. A short write counts as failure.
bool writeRaw(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// A file that cannot be opened gives "<unreadable>" rather than an empty array, so it cannot be
// taken for an empty file. AutoCloseHandle leaves closing the descriptor to the QFile.
QByteArray readRaw(const QString& path)
{
    QFile file;
    const int fd = ::open(native(path).constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return file.readAll();
}

// Looks at a link itself, not at what it points to, which the tests of symbolic links rely on. The
// struct starts zeroed, so a path that is not there shows up as neither a regular file nor a link.
struct stat statOf(const QString& path)
{
    struct stat st { };
    ::lstat(native(path).constData(), &st);
    return st;
}

// Hidden names are included, since the temporary files of a save start with a dot. The names are
// sorted because readdir promises no order and the tests compare whole lists. A folder that cannot
// be opened gives an empty list.
QList<QByteArray> namesIn(const QString& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(native(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// For the length of a scope, this process acts as a user who may neither
// create files in a folder of root's nor change a file's owner. Without
// root it changes nothing: the test user already is such a user.
class OtherUser {
public:
    OtherUser()
    {
        if (::geteuid() != 0)
            return;
        // The group goes first: once the effective user is no longer root, the process may not
        // pick a foreign group. Only the effective ids change, which is what allows the way back.
        m_switched = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    // Goes back in the opposite order, user before group, so that root's rights are there again
    // when the group is set.
    ~OtherUser()
    {
        if (m_switched) {
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
    }
    // Asks for the effective user instead of m_switched, so it is also true for an ordinary test
    // user, for whom nothing was switched. It is false when the process still acts as root.
    bool ok() const { return ::geteuid() != 0; }

private:
    // Set only when both ids were changed; otherwise the destructor leaves the ids alone.
    bool m_switched = false;
};

// The access control list of a file in its long text form; "<none>" when
// it cannot be read.
QByteArray aclText(const QString& path)
{
    // A file with nothing but mode bits still gives a list, made of the entries for owner, group
    // and others, so plain files can be compared by this text too.
    acl_t acl = ::acl_get_file(native(path).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return "<none>";
    char* text = ::acl_to_text(acl, nullptr);
    // The text is an allocation of its own, apart from the list, so it is copied here before both
    // are freed.
    const QByteArray result(text ? text : "<none>");
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

// With ACL_TYPE_DEFAULT the list goes on a folder and is what new files in it inherit. Callers
// take false as a sign that the file system keeps no lists, and skip.
bool setAcl(const QString& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = ::acl_from_text(text);
    const bool set = acl && ::acl_set_file(native(path).constData(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

QByteArray attributeOf(const QString& path, const char* name)
{
    char value[256];
    const ssize_t n = ::getxattr(native(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, n);
}

// Saves in a child process that a file-size limit kills halfway through
// writing, as a crash or kill -9 would: what it had written stays beside
// the target. Returns whether the child died of it.
// `beforeCollecting` runs while the killed process is still listed, not yet
// collected by its parent.
bool saveKilledMidway(const QString& target, const QByteArray& notesFolder = {},
    const std::function<void()>& beforeCollecting = {})
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child inherits the ignored SIGXFSZ from initTestCase. Without the default action
        // back in place, the write would merely fail and the child would live on.
        std::signal(SIGXFSZ, SIG_DFL);
        // This sets the folder in the child's copy of memory only; the parent's own setting stays
        // as it was.
        SetSaveNotesFolder(notesFolder);
        // The 10000 bytes written below do not fit into 4096, so the save cannot finish. The limit
        // holds for the child alone.
        const rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A child that survives, with or without an exception, ends through _exit(0), which the
        // parent sees as not killed and reports as false. _exit also runs no destructors or exit
        // handlers, so the child cannot remove the temporary folder the parent still uses.
        try {
            WriteWholeFile(target, QByteArray(10000, 'k'));
        } catch (...) {
        }
        ::_exit(0);
    }
    if (beforeCollecting && child > 0) {
        // In /proc the state letter follows the command name in brackets, so ") Z " marks a
        // process that has ended but has not been waited for.
        const auto ended = [child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        };
        // Gives the child ten seconds to die; if that is not enough, the callback does not run and
        // the result is false.
        if (!QTest::qWaitFor(ended, 10000))
            return false;
        beforeCollecting();
    }
    int status = 0;
    // The test for child > 0 comes first because a failed fork gives -1, and waitpid(-1) would
    // wait for any child at all. Death by another signal does not count.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status)
        && WTERMSIG(status) == SIGXFSZ;
}

QList<QByteArray> leftoversIn(const QString& folder)
{
    QList<QByteArray> names = namesIn(folder);
    names.removeIf([](const QByteArray& name) { return !name.startsWith(".kalamo-save-"); });
    return names;
}

} // namespace

// Each test prepares files with the raw helpers above, calls the code under test, then checks the
// result through system calls again. What can be tested depends on the user: as root, OtherUser
// gives up root's rights for a scope, while some cases are skipped for anyone else or where the
// file system lacks a feature.
class FileAccessTest : public QObject {
    Q_OBJECT
private slots:
    // With the signal ignored, writing past a file-size limit fails with "File too large" instead
    // of ending the test program. The limit rows of the failure test expect that message.
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }
    // Runs before each data row as well, so every row starts with an empty folder and may reuse
    // the same file names.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Open to the other user of OtherUser, but not writable by them.
        QCOMPARE(::chmod(native(m_dir->path()).constData(), 0755), 0);
    }
    // Subfolders are not removed by unlink; they are left to QTemporaryDir.
    void cleanup()
    {
        // Names that are not UTF-8 are beyond QDir's reach.
        for (const QByteArray& name : namesIn(m_dir->path()))
            ::unlink((native(m_dir->path()) + '/' + name).constData());
    }

    void readerTakesRegularFilesOnly_data();
    void readerTakesRegularFilesOnly();
    void newFileTakesTheUmask();
    void replacingKeepsModeOwnerAndGroup();
    void symbolicLinksAreWrittenThrough_data();
    void symbolicLinksAreWrittenThrough();
    void writesInPlaceWhereItCannotReplace_data();
    void writesInPlaceWhereItCannotReplace();
    void fileTheUserMayNotWriteIsNotReplaced();
    void refusesTargetsThatAreNoRegularFile_data();
    void refusesTargetsThatAreNoRegularFile();
    void failureLeavesTheOldContentAndNothingBeside_data();
    void failureLeavesTheOldContentAndNothingBeside();
    void namesAreBytes();
    void stampsSayWhatWasReadAndWritten();
    void replacingKeepsAccessControlListAndAttributes();
    void replacingGivesNoAccessTheOldFileDidNot();
    void writesInPlaceWhereAttributesCannotBeRead();
    void leftoversOfAKilledSaveGo();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The kind tells the test how to prepare its target; one that starts with a slash is itself the
// path to read.
void FileAccessTest::readerTakesRegularFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // %1: the path
    QTest::addRow("missing") << "missing"
                             << "Cannot open file %1";
    QTest::addRow("folder") << "folder"
                            << "Cannot open file %1";
    // Opening a pipe for reading would wait for a writer.
    QTest::addRow("pipe") << "fifo"
                          << "Cannot open file %1";
    QTest::addRow("device") << "/dev/zero"
                            << "Cannot open file %1";
    QTest::addRow("larger than a page holds") << "sparse"
                                              << "the file is too large to open";
    QTest::addRow("NUL in the name") << "nul"
                                     << "Cannot open file %1";
}

void FileAccessTest::readerTakesRegularFilesOnly()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString target = path(QStringLiteral("file"));
    if (kind == u"folder") {
        target = m_dir->path();
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(native(target).constData(), 0600), 0);
    } else if (kind.startsWith(u'/')) {
        target = kind;
    } else if (kind == u"sparse") {
        QVERIFY(writeRaw(target, "x"));
        // Extends the file to one byte over the limit without writing that much data, so the size
        // alone has to cause the refusal.
        QCOMPARE(::truncate(native(target).constData(), LargestReadableFile + 1), 0);
    } else if (kind == u"nul") {
        // A system call stops at the NUL and would find this file. It exists so that reading the
        // wrong file would show up as a missing error.
        QVERIFY(writeRaw(target, "x"));
        target += QChar(0) + QStringLiteral("tail");
    }
    QCOMPARE(messageOf([&] { ReadWholeFile(target); }), withPath(message, target));
    // Of all these kinds only the oversized one is a regular file, so it alone exists as far as
    // FileExists is concerned, even though it cannot be read.
    QCOMPARE(FileExists(target), kind == u"sparse");
}

void FileAccessTest::newFileTakesTheUmask()
{
    // The umask belongs to the whole process, so the guard puts the former one back even when a
    // check returns early.
    const mode_t former = ::umask(027);
    const auto back = qScopeGuard([&] { ::umask(former); });
    const QString file = path(QStringLiteral("new.txt"));
    WriteWholeFile(file, "new");
    QCOMPARE(readRaw(file), QByteArray("new"));
    // A mode of 0666 under umask 027 leaves 0640: the group loses write access and others lose
    // everything.
    QCOMPARE(statOf(file).st_mode & 07777, mode_t(0640));
    QVERIFY(FileExists(file));
    QCOMPARE(ReadWholeFile(file), QByteArray("new"));
}

void FileAccessTest::replacingKeepsModeOwnerAndGroup()
{
    const QString file = path(QStringLiteral("shared.txt"));
    QVERIFY(writeRaw(file, "old"));
    // Under the common umask 022 a new file would get 0644, so finding 0664 after the save shows
    // that the mode was carried over.
    QCOMPARE(::chmod(native(file).constData(), 0664), 0);
    // Root may give the file any owner; others only a group of their own.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 8765 : ::getegid();
    QCOMPARE(::chown(native(file).constData(), owner, group), 0);
    // Two files that exist at once on a file system have different inode numbers, so a replacement
    // written beside the old file must show a new one.
    const ino_t before = statOf(file).st_ino;

    WriteWholeFile(file, "new content");
    const struct stat st = statOf(file);
    QCOMPARE(readRaw(file), QByteArray("new content"));
    QVERIFY(st.st_ino != before); // replaced, not written over
    QCOMPARE(st.st_mode & 07777, mode_t(0664));
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
}

void FileAccessTest::symbolicLinksAreWrittenThrough_data()
{
    // The list is read in pairs. In the chain row, "first" points to "second" and "second" to
    // "sub/real.txt". An @ stands for the test's folder, which differs from row to row.
    QTest::addColumn<QStringList>("links"); // name -> target, the first is written
    QTest::addColumn<QString>("target");
    QTest::addRow("relative") << QStringList {"link.txt", "real.txt"} << "real.txt";
    QTest::addRow("chain") << QStringList {"first", "second", "second", "sub/real.txt"} << "sub/real.txt";
    QTest::addRow("absolute") << QStringList {"link.txt", "@/real.txt"} << "real.txt";
    QTest::addRow("dangling") << QStringList {"link.txt", "not yet.txt"} << "not yet.txt";
}

void FileAccessTest::symbolicLinksAreWrittenThrough()
{
    QFETCH(QStringList, links);
    QFETCH(QString, target);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub")));
    const bool dangling = target == u"not yet.txt";
    // In the dangling row nothing exists at the target, so the save has to create the file where
    // the link points.
    if (!dangling)
        QVERIFY(writeRaw(path(target), "old"));
    // For the chain, i = 0 links "first" to "second" and i = 2 links "second" to "sub/real.txt".
    // The first link may be made before its target exists, as symlink does not look at it.
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        const QString to = QString(links[i + 1]).replace(QLatin1Char('@'), m_dir->path());
        QCOMPARE(::symlink(native(to).constData(), native(path(links[i])).constData()), 0);
    }
    WriteWholeFile(path(links[0]), "through");
    // Renaming a new file onto the link's own name would have left a regular file here and the
    // real one unchanged.
    QVERIFY(S_ISLNK(statOf(path(links[0])).st_mode));
    QVERIFY(S_ISREG(statOf(path(target)).st_mode));
    QCOMPARE(readRaw(path(target)), QByteArray("through"));
}

void FileAccessTest::writesInPlaceWhereItCannotReplace_data()
{
    QTest::addColumn<QString>("why");
    QTest::addRow("other hard links") << "hard link";
    QTest::addRow("folder takes no new file") << "folder";
    QTest::addRow("owner could not be kept") << "owner";
}

void FileAccessTest::writesInPlaceWhereItCannotReplace()
{
    QFETCH(QString, why);
    const QString folder = path(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/file.txt");
    // The old content is longer than the new: 100 bytes against the 5 of "short". Writing in place
    // must also cut the file, or the remaining bytes would show in the comparison below.
    QVERIFY(writeRaw(file, QByteArray(100, 'o')));
    QCOMPARE(::chmod(native(file).constData(), 0666), 0);
    if (why == u"hard link")
        QCOMPARE(::link(native(file).constData(), native(path(QStringLiteral("other name"))).constData()), 0);
    // The other user may write the file, but not create beside it (owner:
    // the folder is theirs to write, the file is not theirs).
    if (why == u"owner") {
        if (::geteuid() != 0)
            QSKIP("only root can make a file that its writer does not own");
        QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    }
    // Without write permission the folder takes no new names, but writing to the existing file
    // needs only the file's own permission.
    if (why == u"folder")
        QCOMPARE(::chmod(native(folder).constData(), 0555), 0);
    // Declared before the scope of OtherUser, so it runs with the original user's rights. It also
    // covers the early returns of QSKIP and leaves a folder that can be emptied.
    const auto writable = qScopeGuard([&] { ::chmod(native(folder).constData(), 0755); });
    const struct stat before = statOf(file);

    {
        // Switches only for the rows that need it, and switches back at the end of the block, so
        // the checks below read as the original user.
        std::optional<OtherUser> user;
        if (why != u"hard link") {
            user.emplace();
            if (!user->ok())
                QSKIP("cannot act as another user");
            // AT_EACCESS asks for the effective user. Without it the answer would be about the
            // real one, which is still root after the switch.
            if (why == u"folder" && ::faccessat(AT_FDCWD, native(folder).constData(), W_OK, AT_EACCESS) == 0)
                QSKIP("the folder is writable by this user");
        }
        WriteWholeFile(file, "short");
    }
    const struct stat after = statOf(file);
    QCOMPARE(readRaw(file), QByteArray("short"));
    // The same inode means the content was written into the existing file; the list of names below
    // shows that no temporary file stayed.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_mode, before.st_mode);
    if (why == u"hard link")
        QCOMPARE(readRaw(path(QStringLiteral("other name"))), QByteArray("short"));
    QCOMPARE(namesIn(folder), QList<QByteArray> {"file.txt"});
}

void FileAccessTest::fileTheUserMayNotWriteIsNotReplaced()
{
    // The folder would let the user rename a new file over it.
    const QString folder = path(QStringLiteral("open folder"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    const QString file = folder + QStringLiteral("/read-only.txt");
    QVERIFY(writeRaw(file, "kept"));
    // Renaming over a file needs rights to the folder only, so the refusal has to come from
    // looking at the file's own permission.
    QCOMPARE(::chmod(native(file).constData(), 0444), 0);
    {
        const OtherUser user;
        if (!user.ok())
            QSKIP("cannot act as another user");
        QCOMPARE(messageOf([&] { WriteWholeFile(file, "lost"); }),
            QStringLiteral("Cannot create file %1").arg(file));
    }
    QCOMPARE(readRaw(file), QByteArray("kept"));
    QCOMPARE(namesIn(folder), QList<QByteArray> {"read-only.txt"});
}

void FileAccessTest::refusesTargetsThatAreNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("folder") << "folder";
    QTest::addRow("pipe") << "fifo";
    QTest::addRow("device") << "device";
    QTest::addRow("link to a pipe") << "link";
}

void FileAccessTest::refusesTargetsThatAreNoRegularFile()
{
    QFETCH(QString, kind);
    QString target = path(QStringLiteral("target"));
    const QString fifo = path(QStringLiteral("fifo"));
    // The type expected after the refused save. A pipe is the default, which serves both the pipe
    // row and the link row.
    mode_t type = S_IFIFO;
    if (kind == u"folder") {
        QVERIFY(QDir().mkpath(target));
        type = S_IFDIR;
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(native(target).constData(), 0600), 0);
    } else if (kind == u"device") {
        type = S_IFCHR;
        if (::mknod(native(target).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here");
    } else {
        QCOMPARE(::mkfifo(native(fifo).constData(), 0600), 0);
        QCOMPARE(::symlink("fifo", native(target).constData()), 0);
        // From here on target is the pipe whose type is checked, while the save below still goes
        // to the link.
        target = fifo;
    }
    const QString written = kind == u"link" ? path(QStringLiteral("target")) : target;
    // Returns at once: a pipe is neither opened nor waited on.
    QCOMPARE(messageOf([&] { WriteWholeFile(written, "x"); }),
        QStringLiteral("Cannot create file %1").arg(written));
    // An unchanged type shows that the refused target was not replaced by a regular file.
    QCOMPARE(statOf(target).st_mode & S_IFMT, type);
    QVERIFY(!FileExists(written));
}

void FileAccessTest::failureLeavesTheOldContentAndNothingBeside_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message"); // %1: the path
    QTest::addRow("file-size limit") << "limit"
                                     << "Failed to Save Stream: File too large";
    QTest::addRow("file-size limit, in place") << "limit, hard link"
                                               << "Failed to Save Stream: File too large";
    QTest::addRow("parent is a file") << "parent"
                                      << "Cannot create file %1";
    QTest::addRow("no such folder") << "folder"
                                    << "Cannot create file %1";
    QTest::addRow("NUL in the name") << "nul"
                                     << "Cannot create file %1";
}

void FileAccessTest::failureLeavesTheOldContentAndNothingBeside()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    const QString file = path(QStringLiteral("file.txt"));
    // The old 3000 bytes lie below the limit of 4096 and the new 10000 above it, so the save fails
    // only after the file could have been partly written.
    const QByteArray old(3000, 'o');
    QVERIFY(writeRaw(file, old));
    QList<QByteArray> names {"file.txt"};
    QString target = file;
    if (failure == u"limit, hard link") {
        // A second name makes the save write in place, so here the old content has to survive a
        // failed write to the very file that holds it.
        QCOMPARE(::link(native(file).constData(), native(path(QStringLiteral("link"))).constData()), 0);
        names << "link";
    } else if (failure == u"parent") {
        target = file + QStringLiteral("/inside.txt");
    } else if (failure == u"folder") {
        target = path(QStringLiteral("none/inside.txt"));
    } else if (failure == u"nul") {
        // What stands before the NUL is the path of the existing file, so a save cut short there
        // would overwrite it.
        target = file + QChar(0) + QStringLiteral(".bak");
    }
    {
        // Both limit rows start with the same word and get the small limit; the others fail
        // because of their path alone.
        const FileSizeLimit limit(failure.startsWith(u"limit") ? 4096 : RLIM_INFINITY);
        QCOMPARE(
            messageOf([&] { WriteWholeFile(target, QByteArray(10000, 'n')); }), withPath(message, target));
    }
    QCOMPARE(readRaw(file), old);
    QCOMPARE(namesIn(m_dir->path()), names);
}

void FileAccessTest::namesAreBytes()
{
    // The byte E9 followed by a dot is not valid UTF-8, so the name survives only if pathFromBytes
    // and pathToBytes undo each other exactly.
    const QByteArray bytes = native(m_dir->path()) + "/caf\xe9.txt";
    const QString file = pathFromBytes(bytes);
    WriteWholeFile(file, "first");
    QCOMPARE(namesIn(m_dir->path()), QList<QByteArray> {"caf\xe9.txt"});
    QVERIFY(FileExists(file));
    // The second save finds the file by the same odd name and must replace it, not add another.
    WriteWholeFile(file, "second");
    QCOMPARE(ReadWholeFile(file), QByteArray("second"));
    QCOMPARE(namesIn(m_dir->path()), QList<QByteArray> {"caf\xe9.txt"});
}

void FileAccessTest::stampsSayWhatWasReadAndWritten()
{
    const QString file = path(QStringLiteral("stamped.txt"));
    QVERIFY(writeRaw(file, "read me"));
    FileStamp read;
    QCOMPARE(ReadWholeFile(file, &read), QByteArray("read me"));
    const struct stat st = statOf(file);
    QCOMPARE(read, FileStamp::of(st));
    QCOMPARE(read.size, qint64(7));
    QVERIFY(read.modifiedNs > 0);
    // Looking at an unchanged file gives the same stamp as reading it, so the two can be compared
    // to notice a change.
    QCOMPARE(LookAtFile(file).stamp, read);

    // Replaced, then in place (a second name): each time what stat says.
    const FileStamp replaced = WriteWholeFile(file, "replaced");
    QCOMPARE(replaced, FileStamp::of(statOf(file)));
    QVERIFY(replaced.inode != read.inode);
    // The second name makes the next save write in place, so the inode stays while the size grows
    // from 8 to 16 bytes.
    QCOMPARE(::link(native(file).constData(), native(path(QStringLiteral("second"))).constData()), 0);
    const FileStamp inPlace = WriteWholeFile(file, "in place, longer");
    QCOMPARE(inPlace.inode, replaced.inode);
    QCOMPARE(inPlace, FileStamp::of(statOf(file)));

    QCOMPARE(LookAtFile(path(QStringLiteral("gone"))).kind, FileLook::Kind::Missing);
    // A path below a regular file counts as missing, just like a name that is not there.
    QCOMPARE(LookAtFile(file + QStringLiteral("/below")).kind, FileLook::Kind::Missing);
    QCOMPARE(LookAtFile(m_dir->path()).kind, FileLook::Kind::NotRegular);
}

void FileAccessTest::replacingKeepsAccessControlListAndAttributes()
{
    const QString file = path(QStringLiteral("acl.txt"));
    QVERIFY(writeRaw(file, "old"));
    // A named user may write; the owning group may not, though the mask
    // (which the mode's group bits show) lets entries have read and write.
    if (!setAcl(file, "u::rw-,u:4321:rw-,g::---,m::rw-,o::---"))
        QSKIP("this file system keeps no access control lists");
    if (::setxattr(native(file).constData(), "user.kalamo-test", "kept", 4, 0) != 0)
        QSKIP("this file system keeps no user attributes");
    const QByteArray acl = aclText(file);
    const struct stat before = statOf(file);
    // The group bits show the mask, rw-, although the owning group itself has nothing. Carrying
    // over the mode alone would therefore give that group read and write access.
    QCOMPARE(before.st_mode & 0070, mode_t(0060));

    WriteWholeFile(file, "new");
    const struct stat after = statOf(file);
    QCOMPARE(readRaw(file), QByteArray("new"));
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(aclText(file), acl);
    QVERIFY(aclText(file).contains("group::---"));
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(attributeOf(file, "user.kalamo-test"), QByteArray("kept"));
    QCOMPARE(namesIn(m_dir->path()), QList<QByteArray> {"acl.txt"});
}

void FileAccessTest::replacingGivesNoAccessTheOldFileDidNot()
{
    // A new file in this folder gets a named user's write access from the
    // folder's default list; the file it replaces gave that user nothing.
    const QString folder = path(QStringLiteral("inheriting"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/plain.txt");
    QVERIFY(writeRaw(file, "old"));
    QCOMPARE(::chmod(native(file).constData(), 0640), 0);
    // The folder gets its default list after the file was made, so the old file has inherited
    // nothing from it.
    if (!setAcl(folder, "u::rwx,u:4321:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT))
        QSKIP("this file system keeps no access control lists");
    const QByteArray acl = aclText(file);
    QVERIFY(!acl.contains("4321"));

    WriteWholeFile(file, "new");
    QCOMPARE(readRaw(file), QByteArray("new"));
    // Comparing the whole text also catches an entry for the named user that the mask would make
    // ineffective.
    QCOMPARE(aclText(file), acl);
    QCOMPARE(statOf(file).st_mode & 07777, mode_t(0640));
}

void FileAccessTest::writesInPlaceWhereAttributesCannotBeRead()
{
    // The other user may write the file but not read it, so neither its
    // list nor its attributes could be carried over to a new file.
    const QString folder = path(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    const QString file = folder + QStringLiteral("/write-only.txt");
    QVERIFY(writeRaw(file, "old content"));
    if (::geteuid() != 0)
        QSKIP("only root can give the file to the other user");
    QCOMPARE(::chown(native(file).constData(), 65534, 65534), 0);
    // The owner may write but not read, and reading a user attribute takes read permission. The
    // attribute is set below while the process is still root.
    QCOMPARE(::chmod(native(file).constData(), 0200), 0);
    if (::setxattr(native(file).constData(), "user.kalamo-test", "kept", 4, 0) != 0)
        QSKIP("this file system keeps no user attributes");
    const ino_t before = statOf(file).st_ino;
    {
        const OtherUser user;
        if (!user.ok())
            QSKIP("cannot act as another user");
        WriteWholeFile(file, "new");
    }
    // Read back as root again, whom the missing read permission does not stop.
    QCOMPARE(readRaw(file), QByteArray("new"));
    QCOMPARE(statOf(file).st_ino, before);
    QCOMPARE(attributeOf(file, "user.kalamo-test"), QByteArray("kept"));
    QCOMPARE(namesIn(folder), QList<QByteArray> {"write-only.txt"});
}

void FileAccessTest::leftoversOfAKilledSaveGo()
{
    const QString file = path(QStringLiteral("target.txt"));
    const QString other = path(QStringLiteral("other.txt"));
    QVERIFY(writeRaw(file, "old"));
    QVERIFY(writeRaw(other, "other"));

    // The next save of the same target removes it; one of another target
    // stays until that target is saved.
    QVERIFY(saveKilledMidway(file));
    QVERIFY(saveKilledMidway(other));
    // A killed save has touched only its temporary file; the target still has its old content.
    QCOMPARE(readRaw(file), QByteArray("old"));
    QCOMPARE(leftoversIn(m_dir->path()).size(), 2);
    WriteWholeFile(file, "saved");
    QCOMPARE(leftoversIn(m_dir->path()).size(), 1);
    WriteWholeFile(other, "saved");
    QVERIFY(leftoversIn(m_dir->path()).isEmpty());

    // A save of this process's own, in progress as far as anyone can
    // tell, is left alone.
    const QByteArray own = native(m_dir->path()) + '/' + saveleftovers::temporaryPrefix(native(file)) + "0";
    QVERIFY(writeRaw(pathFromBytes(own), "mine"));
    WriteWholeFile(file, "again");
    QCOMPARE(leftoversIn(m_dir->path()).size(), 1);
    QCOMPARE(::unlink(own.constData()), 0);
    // So is one of another machine that shares the folder, whose
    // processes this one cannot see.
    QList<QByteArray> parts = saveleftovers::temporaryPrefix(native(file)).split('-');
    // The prefix begins with ".kalamo-save-", so parts 0 and 1 are fixed words. Part 3 alone would
    // name a process that is not running here; the changed part 2 is what keeps the file from
    // being removed.
    parts[2] = "00000000";
    parts[3] = "99999999"; // no process here has that number
    const QByteArray foreign = native(m_dir->path()) + '/' + parts.join('-') + "0";
    QVERIFY(writeRaw(pathFromBytes(foreign), "theirs"));
    WriteWholeFile(file, "again");
    QCOMPARE(leftoversIn(m_dir->path()).size(), 1);
    QCOMPARE(::unlink(foreign.constData()), 0);

    // The next start removes it through the note the save kept.
    const QString notes = path(QStringLiteral("notes"));
    QVERIFY(QDir().mkpath(notes));
    QVERIFY(saveKilledMidway(file, native(notes)));
    QCOMPARE(leftoversIn(m_dir->path()).size(), 1);
    QCOMPARE(namesIn(notes).size(), 1);
    SetSaveNotesFolder(native(notes));
    // The notes folder is a setting of the whole process, so it is cleared again even if a check
    // below fails.
    const auto noNotes = qScopeGuard([] { SetSaveNotesFolder({}); });
    // Works from the notes alone, with no save of the target, and removes the note along with the
    // file.
    RemoveLeftoverSaves();
    QVERIFY(leftoversIn(m_dir->path()).isEmpty());
    QVERIFY(namesIn(notes).isEmpty());
    QCOMPARE(readRaw(file), QByteArray("again"));

    // Killed, and not yet collected by its parent: gone all the same.
    QVERIFY(saveKilledMidway(file, {}, [&] {
        QCOMPARE(leftoversIn(m_dir->path()).size(), 1);
        WriteWholeFile(file, "once more");
        QVERIFY(leftoversIn(m_dir->path()).isEmpty());
    }));
}

// Provides a main with a core application and no display. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(FileAccessTest)
#include "tst_fileaccess.moc"
