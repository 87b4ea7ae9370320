#include "platform/files/SaveLeftovers.h"

#include <QCryptographicHash>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray prefix = QByteArrayLiteral(".kalamo-save-");
const QByteArray notePrefix = QByteArrayLiteral("save-");

QByteArray g_notesFolder;

// The start time of a process (clock ticks since boot), which tells a
// process from a later one that got the same number; -1 for none, or one
// that has ended.
qint64 startTimeOf(qint64 pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%lld/stat", static_cast<long long>(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return -1;
    const QByteArray stat(buffer, got);
    // The command's name, in parentheses, may hold anything; the fields
    // after its last ")" are plain numbers, the start time the 20th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // One that has ended but that its parent has not collected yet (which a
    // launcher that does not wait never does) is gone all the same.
    if (fields.isEmpty() || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return -1;
    bool ok = false;
    const qint64 start = fields.size() > 19 ? fields[19].toLongLong(&ok) : -1;
    return ok ? start : -1;
}

// A short tag of this machine's name: a folder shared over the network
// may hold saves in progress on other machines, whose processes this one
// cannot see.
QByteArray hostTag()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    return QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha1).toHex().left(8);
}

// "HOST-PID-START", this process's (taken again in a child after a fork).
QByteArray ownProcess()
{
    static pid_t pid = 0;
    static QByteArray own;
    if (pid != ::getpid()) {
        pid = ::getpid();
        own = hostTag() + '-' + QByteArray::number(qint64(pid)) + '-' + QByteArray::number(startTimeOf(pid));
    }
    return own;
}

// True for "HOST-PID-START" of a process of this machine that no longer
// runs. One of another machine, or whose start time cannot be read for
// this process, counts as alive: nothing is removed on a guess.
bool processGone(const QByteArray& owner)
{
    const QList<QByteArray> parts = owner.split('-');
    if (parts.size() != 3 || parts[0] != hostTag())
        return false;
    bool pidOk = false;
    bool startOk = false;
    const qint64 pid = parts[1].toLongLong(&pidOk);
    const qint64 start = parts[2].toLongLong(&startOk);
    if (!pidOk || !startOk || pid <= 0 || start < 0 || startTimeOf(::getpid()) < 0)
        return false;
    return startTimeOf(pid) != start;
}

// "HOST-PID-START" of a leftover's file name, empty for a name that is none.
QByteArray ownerOf(const QByteArray& fileName)
{
    if (!fileName.startsWith(prefix))
        return {};
    const QList<QByteArray> parts = fileName.mid(prefix.size()).split('-');
    if (parts.size() != 5)
        return {};
    return parts[0] + '-' + parts[1] + '-' + parts[2];
}

QByteArray tagOf(const QByteArray& targetName)
{
    const qsizetype slash = targetName.lastIndexOf('/');
    return QCryptographicHash::hash(targetName.mid(slash + 1), QCryptographicHash::Sha1).toHex().left(8);
}

// Only a regular file of this user goes. The name is in the folder, or a
// full path with AT_FDCWD.
void removeIfOurs(int folder, const char* name)
{
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && st.st_uid == ::geteuid())
        ::unlinkat(folder, name, 0);
}

QByteArray absolute(const QByteArray& name)
{
    if (name.startsWith('/'))
        return name;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return {};
    return QByteArray(cwd) + '/' + name;
}

} // namespace

void SetSaveNotesFolder(const QByteArray& folder)
{
    g_notesFolder = folder;
}

void RemoveLeftoverSaves()
{
    if (g_notesFolder.isEmpty())
        return;
    DIR* notes = ::opendir(g_notesFolder.constData());
    if (!notes)
        return;
    while (const dirent* entry = ::readdir(notes)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(notePrefix) || !processGone(name.mid(notePrefix.size())))
            continue;
        const QByteArray note = g_notesFolder + '/' + name;
        QByteArray temporary(4096, '\0');
        const int fd = ::open(note.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        const ssize_t got = fd >= 0 ? ::read(fd, temporary.data(), size_t(temporary.size())) : -1;
        if (fd >= 0)
            ::close(fd);
        temporary.truncate(qMax<ssize_t>(got, 0));
        // The note names a file of the process it is named after, and
        // nothing else is removed on its word.
        const QByteArray fileName = temporary.mid(temporary.lastIndexOf('/') + 1);
        if (got > 0 && temporary.startsWith('/') && ownerOf(fileName) == name.mid(notePrefix.size()))
            removeIfOurs(AT_FDCWD, temporary.constData());
        ::unlink(note.constData());
    }
    ::closedir(notes);
}

namespace saveleftovers {

QByteArray temporaryPrefix(const QByteArray& targetName)
{
    return prefix + ownProcess() + '-' + tagOf(targetName) + '-';
}

void removeLeftoversOf(const QByteArray& folder, const QByteArray& targetName)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return;
    }
    const QByteArray tag = '-' + tagOf(targetName) + '-';
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        const QByteArray owner = ownerOf(name);
        if (owner.isEmpty() || !name.contains(tag) || owner == ownProcess() || !processGone(owner))
            continue;
        removeIfOurs(fd, entry->d_name);
    }
    ::closedir(entries);
}

Note::Note(const QByteArray& temporary)
{
    if (g_notesFolder.isEmpty())
        return;
    const QByteArray path = absolute(temporary);
    if (path.isEmpty())
        return;
    m_note = g_notesFolder + '/' + notePrefix + ownProcess();
    const int fd = ::open(m_note.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_note.clear();
        return;
    }
    const bool written = ::write(fd, path.constData(), size_t(path.size())) == path.size();
    ::close(fd);
    if (!written) {
        ::unlink(m_note.constData());
        m_note.clear();
    }
}

Note::~Note()
{
    if (!m_note.isEmpty())
        ::unlink(m_note.constData());
}

} // namespace saveleftovers
