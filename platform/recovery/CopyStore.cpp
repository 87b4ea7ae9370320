/*
 * Keeps copies of unsaved pages in a folder of the user's and takes over those that ended
 * instances left there. The constructor checks the folder and locks a file named by this
 * instance's token; until both succeed the store writes nothing. A copy is written to a side file
 * and renamed into place. At a later start findAbandoned probes locks, then checks and claims the
 * copies of ended owners; readFound loads a content, leaveFound exempts a copy, and discardFound
 * deletes the rest and lets the claims go. Files are opened and unlinked relative to the folder's
 * descriptor, so the work stays in the folder that was checked.
 */
#include "platform/recovery/CopyStore.h"

#include <QDateTime>
#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

const char kCopySuffix[] = ".copy";
const char kWriteSuffix[] = ".tmp";
const char kLockSuffix[] = ".lock";

// A relative or empty XDG_STATE_HOME counts as unset. An empty result means there is no home
// either, and the constructor then gives up.
std::string baseFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const std::string home = desktop::homeFolder();
    return home.empty() ? std::string() : home + "/.local/state";
}

bool endsWith(const std::string& text, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The owner's token at the start of a file name, or empty.
std::string tokenOf(const std::string& name)
{
    // The token is two lowercase hex digits per byte and must be followed by "-" (a copy or side
    // file) or "." (the lock). A name that is nothing but the token is refused too, so
    // name[length] exists when it is read.
    const std::size_t length = 2 * CopyOwner::kTokenBytes;
    if (name.size() <= length || (name[length] != '-' && name[length] != '.'))
        return {};
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return name.substr(0, length);
}

// Writes all of the data or returns false with errno set, which the caller puts in its warning. A
// short write is continued from where it stopped.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, static_cast<std::size_t>(std::min<qint64>(size, 1 << 30)));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A write that returns 0 sets no errno, so one is supplied; the warning would
            // otherwise report some earlier error.
            if (done == 0)
                errno = EIO;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

// Whether the owner's process still runs: the same pid started at the same
// moment of the same boot on this machine. Of another machine nothing can
// be told this way.
bool processRuns(const CopyOwner& owner)
{
    // Each call of current() draws a new token, so only the host and the boot id of this value can
    // be compared with the owner's.
    const CopyOwner self = CopyOwner::current();
    if (owner.host != self.host || owner.bootId != self.bootId || owner.bootId.isEmpty())
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(owner.pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    // Skipping ") " puts the state, field 3 of the line, at index 0; the start time, field 22, is
    // therefore at index 19. Searching for the last parenthesis matters because the command name
    // may contain some itself.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // A process that has ended stays listed until its parent collects it,
    // which a launcher that does not wait for its children never does; it
    // writes no page again.
    if (fields.isEmpty() || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return false;
    return fields.size() > 19 && fields[19].toULongLong() == owner.startTime;
}

std::vector<std::string> namesIn(int dirFd)
{
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and m_dir stays open.
    // The duplicate shares its read position with m_dir, hence the rewind: without it a second
    // listing would start where the first one ended and find nothing.
    const int fd = ::dup(dirFd);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // The order is that of the characters, so "-10.copy" comes before "-2.copy". It decides which
    // copies findAbandoned reaches before its limit.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::string copiesFolderPath()
{
    const std::string base = baseFolder();
    return base.empty() ? std::string() : base + "/kalamo";
}

// Each check that fails returns early with m_dir and m_lock still unset, which is what makes
// usable() false.
CopyStore::CopyStore()
    : m_folder(copiesFolderPath())
    , m_owner(CopyOwner::current())
{
    if (m_folder.empty()) {
        warn("copies of unsaved pages are not kept: there is no home folder");
        return;
    }
    // Made where missing, as the state folder is meant to be: for the user
    // alone.
    const std::string base = baseFolder();
    // Makes each parent in turn: for "/home/u/.local/state" that is "/home", "/home/u" and
    // "/home/u/.local", the full path following after the loop. Results are ignored because
    // folders that exist fail here as well; a real failure shows when the folder is opened.
    for (std::size_t slash = base.find('/', 1); slash != std::string::npos; slash = base.find('/', slash + 1))
        ::mkdir(base.substr(0, slash).c_str(), 0700);
    ::mkdir(base.c_str(), 0700);
    struct stat st { };
    if (::stat(base.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        warn("copies of unsaved pages are not kept: " + base + " belongs to another user");
        return;
    }
    ::mkdir(m_folder.c_str(), 0700);
    // The owner and mode are checked on this open descriptor rather than on the path, so they
    // belong to the very folder used later.
    desktop::Fd dir(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        // Saved first, because lstat may overwrite errno before the message is built.
        const int error = errno;
        struct stat link { };
        const bool isLink = ::lstat(m_folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        warn("copies of unsaved pages are not kept: " + m_folder
            + (isLink ? std::string(" is a symbolic link") : ": " + std::string(std::strerror(error))));
        return;
    }
    if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        warn("copies of unsaved pages are not kept: " + m_folder + " is not a folder");
        return;
    }
    if (st.st_uid != ::geteuid()) {
        warn("copies of unsaved pages are not kept: " + m_folder + " belongs to another user (uid "
            + std::to_string(st.st_uid) + ")");
        return;
    }
    // A mode such as 0755 has bits in 077 and is tightened to 0700; the folder is refused only
    // when that fails.
    if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) {
        warn("copies of unsaved pages are not kept: " + m_folder + " is open to others");
        return;
    }
    const std::string lockName = m_owner.tokenName().toStdString() + kLockSuffix;
    // The token is new, so the file must not exist yet and O_EXCL insists on it. The flock lasts
    // as long as the descriptor stays open, and the kernel drops it when the process dies in
    // whatever way; that is how later starts recognise an ended instance.
    desktop::Fd lock(
        ::openat(dir.get(), lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        warn("copies of unsaved pages are not kept: " + m_folder + "/" + lockName + ": "
            + std::strerror(errno));
        return;
    }
    // Set last, and together: from here on the store is usable.
    m_dir = std::move(dir);
    m_lock = std::move(lock);
}

CopyStore::~CopyStore() = default;

void CopyStore::warn(const std::string& text) const
{
    qWarning("kalamo: %s", text.c_str());
}

std::string CopyStore::copyName(quint64 id) const
{
    return m_owner.tokenName().toStdString() + "-" + std::to_string(id) + kCopySuffix;
}

// Until the rename the former copy is not touched, so any failure before it costs only the side
// file.
bool CopyStore::write(quint64 id, PageCopy copy)
{
    if (!usable())
        return false;
    copy.owner = m_owner;
    copy.writtenAt = QDateTime::currentMSecsSinceEpoch();
    const std::string name = copyName(id);
    const std::string aside = m_owner.tokenName().toStdString() + "-" + std::to_string(id) + kWriteSuffix;
    const QByteArray bytes = encodePageCopy(copy);

    const auto fail = [&](const std::string& what) {
        // Taken before unlinkat, which may change errno.
        const int error = errno;
        ::unlinkat(m_dir.get(), aside.c_str(), 0);
        // insert() reports true only for a page not yet marked as failing, so repeated failures
        // warn once. A successful write clears the mark.
        if (m_failing.insert(id).second)
            warn("the copy of the unsaved page " + copy.caption.toStdString() + " cannot be kept in "
                + m_folder + ": " + what + ": " + std::strerror(error));
        return false;
    };
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    desktop::Fd fd(::openat(m_dir.get(), aside.c_str(), flags, 0600));
    if (!fd && errno == EEXIST) {
        // Left by a write of ours that was cut short; never by anyone else,
        // whose names carry their own token. Whatever it is, it is replaced,
        // not written through.
        ::unlinkat(m_dir.get(), aside.c_str(), 0);
        fd.reset(::openat(m_dir.get(), aside.c_str(), flags, 0600));
    }
    if (!fd)
        return fail("cannot create it");
    if (!writeAll(fd.get(), bytes.constData(), bytes.size()))
        return fail("cannot write it");
    // Closing can still report a write error, so its result counts. release() gives up the
    // descriptor first, or the Fd would close the same number again.
    if (::close(fd.release()) != 0)
        return fail("cannot write it");
    // Within one folder rename replaces the target in one step: another start finds the old copy
    // or the new one, not a mixture.
    if (::renameat(m_dir.get(), aside.c_str(), m_dir.get(), name.c_str()) != 0)
        return fail("cannot rename it");
    // remove() and keepsCopies() go by this set. A later failed write leaves the id in it, since
    // the earlier copy is still on disk.
    m_written.insert(id);
    m_failing.erase(id);
    return true;
}

void CopyStore::remove(quint64 id)
{
    if (!usable() || !m_written.count(id))
        return;
    ::unlinkat(m_dir.get(), copyName(id).c_str(), 0);
    m_written.erase(id);
    m_failing.erase(id);
}

void CopyStore::removeAll()
{
    if (!usable())
        return;
    // Walks a duplicate of the set, because remove() erases from m_written and would invalidate
    // the iterator.
    for (const quint64 id : std::set<quint64>(m_written))
        remove(id);
    // The name goes while the lock is still held, so no other start can lock the file in between.
    // Afterwards usable() is false and later writes are refused.
    const std::string lockName = m_owner.tokenName().toStdString() + kLockSuffix;
    ::unlinkat(m_dir.get(), lockName.c_str(), 0);
    m_lock.reset();
}

// Tries to become the one start that handles this owner's copies. True means its lock is in
// m_claimed and stays held until discardFound; on false the descriptor closes and any lock taken
// is dropped.
bool CopyStore::claimOwner(const CopyOwner& owner)
{
    const std::string token = owner.tokenName().toStdString();
    // An owner with several copies is claimed once. Opening its lock file again would conflict
    // with our own flock, which belongs to the first descriptor, and the second copy would be
    // lost.
    if (m_claimed.count(token))
        return true;
    const std::string lockName = token + kLockSuffix;
    desktop::Fd lock(::openat(m_dir.get(), lockName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!lock && errno == ENOENT) {
        // An owner without its lock has been cleaned up after, or is one
        // whose lock someone removed: its process tells.
        if (processRuns(owner))
            return false;
        // Without O_EXCL, since two starts may get here together: both open the same file and
        // flock picks one of them.
        lock.reset(::openat(m_dir.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Still the file of that name: another start may have settled the owner
    // and removed it meanwhile.
    struct stat held { };
    // flock holds the file, not its name. If the name was removed or made anew between open and
    // flock, device or inode differ and this lock would keep nobody out.
    struct stat named { };
    if (::fstat(lock.get(), &held) != 0
        || ::fstatat(m_dir.get(), lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || held.st_ino != named.st_ino || held.st_dev != named.st_dev)
        return false;
    // A free lock is not proof enough: if the owner's lock file was removed and made again, the
    // running owner holds the old one.
    if (processRuns(owner))
        return false;
    m_claimed.emplace(token, std::move(lock));
    return true;
}

std::vector<CopyStore::Found> CopyStore::findAbandoned()
{
    std::vector<Found> found;
    if (!usable())
        return found;
    const std::string ownToken = m_owner.tokenName().toStdString();
    // An instance that holds its lock runs: its copies are not even read.
    std::map<std::string, bool> running;
    // Probes each token once and remembers the answer; the trial lock is dropped when the
    // descriptor goes out of scope. Tokens already claimed are not probed, as our own lock would
    // look like a running instance. A missing lock file counts as not held and is left to
    // claimOwner.
    const auto holdsItsLock = [&](const std::string& token) {
        const auto known = running.find(token);
        if (known != running.end())
            return known->second;
        bool held = false;
        if (!m_claimed.count(token)) {
            const desktop::Fd lock(
                ::openat(m_dir.get(), (token + kLockSuffix).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            held = lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        }
        running.emplace(token, held);
        return held;
    };
    int read = 0;
    const std::vector<std::string> names = namesIn(m_dir.get());
    for (const std::string& name : names) {
        if (!endsWith(name, kCopySuffix))
            continue;
        const std::string token = tokenOf(name);
        if (token == ownToken)
            continue;
        const std::string path = m_folder + "/" + name;
        if (token.empty()) {
            warn(path + ": skipped: it is no copy of a page");
            continue;
        }
        if (holdsItsLock(token))
            continue;
        // Damaged copies count as well, while those of running instances do not. The 1000th is
        // still read; the next one ends the loop.
        if (++read > kMaxCopiesRead) {
            warn("more than " + std::to_string(kMaxCopiesRead) + " copies of unsaved pages in " + m_folder
                + "; the others are left for a later start");
            break;
        }
        // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the check for a
        // regular file then rejects it.
        desktop::Fd fd(::openat(m_dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            warn(path + ": skipped: "
                + (errno == ELOOP ? std::string("it is a symbolic link")
                                  : std::string(std::strerror(errno))));
            continue;
        }
        struct stat st { };
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            warn(path + ": skipped: it is not a regular file");
            continue;
        }
        if (st.st_uid != ::geteuid()) {
            warn(path + ": skipped: it belongs to another user");
            continue;
        }
        try {
            // The content is passed through the checksum but not stored, so many large pages need
            // little memory here.
            PageCopy copy = readPageCopy(fd.get(), false);
            // claimOwner locks by the owner inside the copy, while the probe above went by the
            // file name. A renamed file would make the two speak of different instances.
            if (copy.owner.tokenName().toStdString() != token)
                throw CopyError("its owner is not the one its name says");
            if (!claimOwner(copy.owner))
                continue;
            found.push_back({name, std::move(copy)});
            // discardFound deletes exactly these names, so skipped files stay on disk.
            m_foundNames.push_back(name);
        } catch (const CopyError& error) {
            warn(path + ": skipped: " + error.what());
        }
    }
    removeLeftLocks(names);
    // Instance by instance, the one that wrote first first; each one's pages
    // in the order they stood in its window.
    std::map<QByteArray, qint64> firstWrite;
    for (const Found& f : found) {
        // Keeps the earliest time per owner: with A written at 100 and 300 and B at 200, A gets
        // 100 and all its pages come before B's.
        auto [at, added] = firstWrite.emplace(f.copy.owner.token, f.copy.writtenAt);
        if (!added)
            at->second = std::min(at->second, f.copy.writtenAt);
    }
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        const auto keyOf = [&](const Found& f) {
            // The token as second key keeps two instances with the same first time from mixing
            // their pages.
            return std::make_tuple(firstWrite[f.copy.owner.token], f.copy.owner.token, f.copy.order);
        };
        return keyOf(a) < keyOf(b);
    });
    return found;
}

void CopyStore::removeLeftLocks(const std::vector<std::string>& names)
{
    // Every end but the normal one leaves its lock: those of instances that
    // kept no copy would pile up, one for each session ended by a signal.
    std::set<std::string> withCopies;
    // Every name with the copy suffix counts, including those skipped as damaged, so their owners'
    // locks stay.
    for (const std::string& name : names) {
        if (endsWith(name, kCopySuffix))
            withCopies.insert(tokenOf(name));
    }
    const std::string ownToken = m_owner.tokenName().toStdString();
    // The lock files are not written to after they are made, so their modification time is that of
    // their making. With the clock at 1000 the limit is 940, and a lock made at 950 is left alone.
    const qint64 settled = QDateTime::currentSecsSinceEpoch() - kLockSettleSeconds;
    for (const std::string& name : names) {
        const std::string token = tokenOf(name);
        // Comparing the whole name excludes such as "TOKEN-3.lock", from which tokenOf would also
        // take a token.
        if (!endsWith(name, kLockSuffix) || token.empty() || token + kLockSuffix != name || token == ownToken
            || withCopies.count(token) || m_claimed.count(token))
            continue;
        const desktop::Fd lock(
            ::openat(m_dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat held { };
        struct stat named { };
        if (::fstat(lock.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_mtim.tv_sec > settled
            || ::fstatat(m_dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || held.st_ino != named.st_ino || held.st_dev != named.st_dev)
            continue;
        // Side files go while the owner's lock is held, and the lock's name goes last.
        for (const std::string& other : names) {
            if (endsWith(other, kWriteSuffix) && tokenOf(other) == token)
                ::unlinkat(m_dir.get(), other.c_str(), 0);
        }
        ::unlinkat(m_dir.get(), name.c_str(), 0);
    }
}

// Time has passed since findAbandoned, so the file is opened and checked anew, and its checksum is
// verified again.
PageCopy CopyStore::readFound(const Found& found) const
{
    desktop::Fd fd(::openat(m_dir.get(), found.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        throw CopyError("it can no longer be read");
    PageCopy copy = readPageCopy(fd.get(), true);
    if (copy.owner.token != found.copy.owner.token)
        throw CopyError("it has changed since it was found");
    return copy;
}

// Only the copy is spared: discardFound still removes its owner's lock. A later start finds no
// lock, asks processRuns and makes a new one to claim the copy.
void CopyStore::leaveFound(const Found& found)
{
    std::erase(m_foundNames, found.name);
}

void CopyStore::discardFound()
{
    // Asks for the folder only, not usable(), so it still works after removeAll has let this
    // instance's own lock go.
    if (!m_dir)
        return;
    for (const std::string& name : m_foundNames)
        ::unlinkat(m_dir.get(), name.c_str(), 0);
    m_foundNames.clear();
    // What a write cut short left of the owners, then their locks.
    for (const std::string& name : namesIn(m_dir.get())) {
        if (endsWith(name, kWriteSuffix) && m_claimed.count(tokenOf(name)))
            ::unlinkat(m_dir.get(), name.c_str(), 0);
    }
    // As in removeAll, the name is removed before the lock is let go, so nobody can take a lock
    // that is about to vanish.
    for (auto& [token, lock] : m_claimed) {
        ::unlinkat(m_dir.get(), (token + kLockSuffix).c_str(), 0);
        lock.reset();
    }
    m_claimed.clear();
}
