/*
 * Carries window messages, window lookup and two shared tables between the processes of one user,
 * with files and Unix sockets in the per-user directory as the only common state. Message names
 * and atoms go through withTable, which locks a file, hands its content to a callback and stores
 * what the callback altered. A window is a socket entry whose file name holds its handle, pid and
 * class name, so a send lists the directory, connects to the entry, writes one frame and, unless
 * it is a post, waits for a reply frame. Windows of this process are found in an in-memory map
 * first and called directly. A start that hands over calls AllowSetForegroundWindow before the
 * message that is to carry its token.
 */
#include "platform/desktop/Desktop.h"

#include "platform/desktop/ActivationToken.h"
#include "platform/desktop/DesktopInternal.h"
#include "platform/desktop/Frame.h"
#include "platform/desktop/SharedTables.h"
#include "platform/desktop/UserDirectory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace desktop;
using namespace desktop::detail;

namespace {

using Clock = std::chrono::steady_clock;

// A table's lock is held for one read and write. One that stays taken
// belongs to a stopped process; waiting longer would hang every start.
constexpr int kTableLockTimeoutMs = 30000;
// A "t." entry is renamed into place within microseconds of its bind; one
// this old whose pid looks dead was left by a killed process.
constexpr int kUnfinishedEntryAgeSeconds = 10;
// How often a waiting sender looks for signs of life.
constexpr int kPollSliceMs = 100;

// Kept per thread, so a failure in one thread cannot replace the text another is about to show.
thread_local std::string t_lastError;

void fail(std::string why)
{
    t_lastError = std::move(why);
}

std::string errorText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Signal 0 sends nothing and only asks whether the pid exists. EPERM means it exists but belongs
// to another user, so it counts as alive.
bool processAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The identity of our PID namespace: a pid means something only within it.
std::uint64_t ownPidNamespace()
{
    // Looked up once per process. When the stat fails the identity is 0, and it is 0 for every
    // later comparison too.
    static const std::uint64_t id = [] {
        struct stat st { };
        return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
    }();
    return id;
}

// --- table files ---

bool readAll(int fd, std::string& out, std::size_t limit)
{
    out.clear();
    char buffer[65536];
    while (out.size() < limit) {
        // Asks for no more than the limit still allows: with a limit of 64 the first read wants 64
        // bytes, not 65536. Bytes beyond the limit are left unread, and that still counts as
        // success.
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        // Reads at an explicit offset, the number of bytes gathered so far, so the descriptor's
        // own position plays no part.
        const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the table over the old one of `oldSize` bytes. Where the new one is
// shorter, zeros cover the rest before the file is cut, so that a writer
// killed in between leaves a tail that no reader takes for records.
bool writeTable(int fd, const std::string& content, std::size_t oldSize)
{
    // Going from 100 bytes to 60, this writes the 60 bytes and 40 zeros, and only then cuts the
    // file to 60.
    std::string data = content;
    if (oldSize > data.size())
        data.append(oldSize - data.size(), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure as well, since retrying it could loop without end.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
}

// Opens the table file `name`, creating it. Anything in its place that is
// not a regular file (a folder, a pipe that would block every reader, a
// link) is no table of ours: it is removed and the table made anew.
Fd openTable(int dirFd, const char* name)
{
    // Another process can swap the entry between the check and the open, so a lost round starts
    // over, three times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st { };
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            // A folder goes only if it is empty. Otherwise the call fails and its errno reaches
            // the caller's message.
            if (::unlinkat(dirFd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
                return {};
            continue;
        }
        Fd fd(::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (!fd) {
            // A link, a folder or a socket took the name after the check above. The next round
            // removes it.
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                continue;
            return {};
        }
        // Looks at what was really opened, not at the name, which may have come to mean something
        // else by now.
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
            return fd;
    }
    // The last round may have left an unrelated errno, and the caller builds its message from this
    // value.
    errno = EEXIST;
    return {};
}

// Runs `change` on the whole content of the table file `name` while holding
// its lock, and stores the content back when `change` says it altered it.
// Every reader and writer of a table goes through here, so concurrent
// processes see each other's changes whole.
template<typename Change>
bool withTable(const char* name, std::size_t limit, Change&& change)
{
    std::string problem;
    Fd dir = openUserDirectory(&problem);
    if (!dir) {
        fail(problem);
        return false;
    }
    const std::string path = userDirectoryPath() + "/" + name;
    Fd fd = openTable(dir.get(), name);
    if (!fd) {
        fail(errorText("cannot open " + path, errno));
        return false;
    }
    if (!lockWithin(fd.get(), kTableLockTimeoutMs)) {
        fail(errno == ETIMEDOUT ? path + " stays locked by a process that does not finish"
                                : errorText("cannot lock " + path, errno));
        return false;
    }
    std::string content;
    if (!readAll(fd.get(), content, limit)) {
        fail(errorText("cannot read " + path, errno));
        return false;
    }
    // Taken before the callback replaces the content, because writeTable must know how many old
    // bytes to cover.
    const std::size_t oldSize = content.size();
    bool changed = false;
    // A callback that returns false has set the error text itself. Nothing is stored then, even if
    // it had altered its copy.
    if (!change(content, changed, path))
        return false;
    if (changed && !writeTable(fd.get(), content, oldSize)) {
        fail(errorText("cannot write " + path, errno));
        return false;
    }
    return true;
}

// --- atoms ---

bool ownerIsGone(const AtomOwner& owner)
{
    // The namespace is compared first, since a pid from another one would be checked here against
    // an unrelated process.
    return owner.pidNamespace == ownPidNamespace() && !processAlive(static_cast<pid_t>(owner.pid));
}

// Drops the references of owners that have ended, and the atoms left with
// none. Owners in another PID namespace are left to processes there.
void reclaimAtoms(std::vector<AtomRecord>& records)
{
    // Remembers the answer per pid, so a process that owns many atoms is checked once per pass.
    // The pid alone is enough as a key because owners from other namespaces return before the
    // lookup.
    std::map<std::uint32_t, bool> gone;
    for (AtomRecord& record : records) {
        std::erase_if(record.owners, [&](const AtomOwner& owner) {
            if (owner.pidNamespace != ownPidNamespace())
                return false;
            auto it = gone.find(owner.pid);
            if (it == gone.end())
                it = gone.emplace(owner.pid, ownerIsGone(owner)).first;
            return it->second;
        });
    }
    std::erase_if(records, [](const AtomRecord& record) { return record.owners.empty(); });
}

// Finds this process's share of an atom, or null if it holds none. The namespace must match as
// well, since the same pid can exist in two of them. The pointer leads into record.owners and is
// void once that vector grows or shrinks.
AtomOwner* ownEntry(AtomRecord& record)
{
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (AtomOwner& owner : record.owners) {
        if (owner.pid == pid && owner.pidNamespace == ownPidNamespace())
            return &owner;
    }
    return nullptr;
}

// --- windows of this process ---

std::mutex& localMutex()
{
    // Created at first use, so it is ready even for code that runs during static initialisation.
    static std::mutex mutex;
    return mutex;
}

// Holds plain pointers and owns no window. Hold localMutex around each access.
std::map<HWND, LocalWindow*>& localWindows()
{
    static std::map<HWND, LocalWindow*> windows;
    return windows;
}

// The lock covers the lookup alone, so the returned pointer is good only while that window stays
// registered.
LocalWindow* findLocalWindow(HWND handle)
{
    std::lock_guard lock(localMutex());
    auto it = localWindows().find(handle);
    return it == localWindows().end() ? nullptr : it->second;
}

// The token granted to one window by AllowSetForegroundWindow, for the next
// message to it.
struct ForegroundGrant {
    // 0 stands for no grant.
    HWND window = 0;
    std::string payload;
};

// There is one grant per process, so a later one replaces an earlier one that was not used.
ForegroundGrant& foregroundGrant()
{
    static ForegroundGrant grant;
    return grant;
}

// Hands the token out once: the window is cleared, so the next message goes without it. A message
// to a different window gets nothing and leaves the grant in place.
std::string takeGrantFor(HWND window)
{
    ForegroundGrant& grant = foregroundGrant();
    if (grant.window != window)
        return {};
    grant.window = 0;
    return std::move(grant.payload);
}

// Looks through listWindows, so each lookup also clears away entries whose owner has gone.
bool findEntry(int dirFd, HWND handle, WindowEntry& found)
{
    for (WindowEntry& entry : listWindows(dirFd)) {
        if (entry.handle == handle) {
            found = std::move(entry);
            return true;
        }
    }
    return false;
}

bool fillAddress(sockaddr_un& address, const std::string& path)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero needs a place too: with the 108 bytes Linux gives sun_path, a path of
    // 107 fits and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Refused alone is proof that the owner is gone and the entry may be deleted. Busy is worth
// another try, while Failed says nothing about the owner.
enum class ConnectResult { Connected, Refused, Busy, Failed };

// One non-blocking connect to the entry `name`. Busy: its backlog is full.
ConnectResult connectEntry(int dirFd, const std::string& name, Fd& socket)
{
    sockaddr_un address;
    if (!fillAddress(address, pathInDirectory(dirFd, name)))
        return ConnectResult::Failed;
    // Non-blocking, so that neither the connect nor a later send can hang on a stopped receiver.
    // The waiting is done by the callers, which can then watch for silence.
    socket = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return ConnectResult::Failed;
    int rc;
    do {
        rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // EISCONN can follow an interrupted connect that went through after all.
    if (rc == 0 || errno == EISCONN)
        return ConnectResult::Connected;
    // A non-blocking Unix socket reports a full backlog this way, and the connect has not been
    // started.
    if (errno == EAGAIN)
        return ConnectResult::Busy;
    // Entries are renamed into place only once they listen, so a refusal
    // means the owner is gone.
    if (errno == ECONNREFUSED || errno == ENOENT)
        return ConnectResult::Refused;
    return ConnectResult::Failed;
}

// Nanoseconds count, since two beats within one second differ in nothing else.
bool sameFileTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Tells a silent window's process from a busy one by the heartbeat on its
// entry (see kHeartbeatIntervalMs).
class SilenceWatch {
public:
    SilenceWatch(int dirFd, std::string entryName, int silenceMs)
        : m_dirFd(dirFd)
        , m_entryName(std::move(entryName))
        , m_silenceMs(silenceMs)
        , m_lastSign(Clock::now())
    {
        // Records the current time stamp as the baseline, so that an old beat is not taken for a
        // fresh sign at the first check.
        entryTime(m_lastTime);
    }

    bool bounded() const { return m_silenceMs != kWaitForever; }

    // True once the process has been silent for the whole bound.
    bool expired()
    {
        if (!bounded())
            return false;
        timespec now {};
        // Any difference counts as life, not only a later time, so setting the system clock back
        // does no harm. The stamp is never measured against the present.
        if (entryTime(now) && !sameFileTime(now, m_lastTime)) {
            m_lastTime = now;
            m_lastSign = Clock::now();
            return false;
        }
        // Measured on the steady clock from the last change this object saw. With a bound of 5000
        // and a change noticed at second 2, it expires at second 7. A bound of 0 expires at the
        // first check that finds no change.
        return Clock::now() - m_lastSign >= std::chrono::milliseconds(m_silenceMs);
    }

private:
    // Leaves `time` untouched on failure. An entry that has vanished gives no sign of life, so the
    // silence keeps running.
    bool entryTime(timespec& time) const
    {
        struct stat st { };
        if (::fstatat(m_dirFd, m_entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        time = st.st_mtim;
        return true;
    }

    // Borrowed, not owned: the descriptor must stay open as long as the watch is used. Callers
    // pass the one kept in their Endpoint.
    int m_dirFd;
    std::string m_entryName;
    int m_silenceMs;
    Clock::time_point m_lastSign;
    timespec m_lastTime {};
};

// A connection to a window's endpoint, with what a bounded wait needs.
struct Endpoint {
    // Stays open for the whole exchange because the watch looks up the entry's time stamp through
    // it.
    Fd dir;
    WindowEntry entry;
    Fd socket;
};

// Connects to the window. While its backlog is full, waits as long as the
// silence bound allows (no wait at all for silenceMs 0).
SendOutcome connectWindow(HWND window, int silenceMs, Endpoint& endpoint)
{
    endpoint.dir = openUserDirectory();
    if (!endpoint.dir || !findEntry(endpoint.dir.get(), window, endpoint.entry))
        return SendOutcome::NoWindow;
    SilenceWatch watch(endpoint.dir.get(), endpoint.entry.fileName, silenceMs);
    for (;;) {
        switch (connectEntry(endpoint.dir.get(), endpoint.entry.fileName, endpoint.socket)) {
        case ConnectResult::Connected: {
            // The kernel names the user at the other end. An endpoint held by another user is
            // treated as no window, before any message or token is written to it.
            ucred peer {};
            socklen_t length = sizeof peer;
            if (::getsockopt(endpoint.socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
                || peer.uid != ::geteuid())
                return SendOutcome::NoWindow;
            // Means connected at this point. Nothing has been sent yet.
            return SendOutcome::Answered;
        }
        case ConnectResult::Refused:
            ::unlinkat(endpoint.dir.get(), endpoint.entry.fileName.c_str(), 0);
            return SendOutcome::NoWindow;
        case ConnectResult::Failed:
            return SendOutcome::NoWindow;
        case ConnectResult::Busy:
            if (silenceMs == 0)
                return SendOutcome::NotResponding;
            if (watch.expired())
                return SendOutcome::NotResponding;
            // A full backlog gives nothing to poll on, so the connect is simply tried again after
            // a pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            break;
        }
    }
}

// Writes all of `data`; false when the peer went away first.
bool sendAll(Endpoint& endpoint, const std::string& data, SilenceWatch& watch, bool& silent)
{
    // Sets `silent` only when the watch expires and never clears it, so the caller must pass it in
    // as false to tell silence from a lost peer.
    std::size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL, a receiver that has closed its end would kill this process with
        // SIGPIPE instead of giving an error.
        const ssize_t n = ::send(endpoint.socket.get(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The socket buffer is full. Waits in short slices so that silence is noticed even if
            // the receiver never reads again.
            pollfd item {endpoint.socket.get(), POLLOUT, 0};
            ::poll(&item, 1, kPollSliceMs);
            if (watch.expired()) {
                silent = true;
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

namespace desktop {

// Refers to the thread's own text, which later calls overwrite. Copy it to keep it.
const std::string& lastError()
{
    return t_lastError;
}

} // namespace desktop

namespace desktop::detail {

// Reads "w.1f.1234.Main" as handle 31, pid 1234 and class "Main". The class name is all that
// follows the third dot, so it may contain dots itself. `entry` is written only when the whole
// name is valid.
bool parseEntryName(const std::string& fileName, WindowEntry& entry)
{
    // w.<hex handle>.<decimal pid>.<class name>
    if (fileName.size() < 2 || fileName.compare(0, 2, "w.") != 0)
        return false;
    std::size_t pos = 2;
    HWND handle = 0;
    std::size_t digits = 0;
    for (; pos < fileName.size() && fileName[pos] != '.'; ++pos, ++digits) {
        const char c = fileName[pos];
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else
            return false;
        // Sixteen hex digits fill the 64 bits of a handle, and one more would overflow it.
        if (digits >= 16)
            return false;
        handle = handle * 16 + static_cast<HWND>(value);
    }
    // Handle 0 is no window, and reaching the end here means the pid and class name are absent.
    if (digits == 0 || handle == 0 || pos >= fileName.size())
        return false;
    ++pos;
    long long pid = 0;
    digits = 0;
    for (; pos < fileName.size() && fileName[pos] != '.'; ++pos, ++digits) {
        const char c = fileName[pos];
        // Nine digits keep the pid at 999999999 or below, which fits a 32-bit pid_t.
        if (c < '0' || c > '9' || digits >= 9)
            return false;
        pid = pid * 10 + (c - '0');
    }
    if (digits == 0 || pid <= 0 || pos >= fileName.size())
        return false;
    ++pos;
    if (pos == fileName.size())
        return false;
    entry.handle = handle;
    entry.pid = static_cast<pid_t>(pid);
    entry.className = fileName.substr(pos);
    entry.fileName = fileName;
    return true;
}

// The inverse of parseEntryName. The longest prefix takes 40 characters, so the buffer never cuts
// it.
std::string entryName(HWND handle, pid_t pid, const std::string& className)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "w.%llx.%lld.", static_cast<unsigned long long>(handle),
        static_cast<long long>(pid));
    return prefix + className;
}

// Lists the windows that can be reached and, on the way, deletes entries found to be left by dead
// processes. A folder that cannot be read gives an empty list.
std::vector<WindowEntry> listWindows(int dirFd)
{
    std::vector<WindowEntry> entries;
    // closedir closes the descriptor it was given, so the stream gets a copy and the caller's
    // stays open.
    int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return entries;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return entries;
    }
    // All names are gathered before any entry is deleted, so the folder is not changed by this
    // function while it is being read.
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir))
        names.emplace_back(item->d_name);
    ::closedir(dir);

    for (const std::string& name : names) {
        WindowEntry entry;
        if (name.compare(0, 2, "t.") == 0) {
            // A socket whose owner was killed between bind and rename.
            struct stat st { };
            // "t.1f.1234.Main" is parsed as if it were "w.1f.1234.Main". The age is required as
            // well as a dead pid, because a live owner in another PID namespace looks dead here.
            if (parseEntryName("w." + name.substr(2), entry) && !processAlive(entry.pid)
                && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && std::time(nullptr) - st.st_mtime >= kUnfinishedEntryAgeSeconds)
                ::unlinkat(dirFd, name.c_str(), 0);
            continue;
        }
        if (!parseEntryName(name, entry))
            continue;
        if (!processAlive(entry.pid)) {
            // Dead here, or alive in a PID namespace of its own: only the
            // socket can tell.
            Fd probe;
            // Only a refusal removes the entry. Connected, busy or failed, it stays in the list.
            if (connectEntry(dirFd, name, probe) == ConnectResult::Refused) {
                ::unlinkat(dirFd, name.c_str(), 0);
                continue;
            }
        }
        entries.push_back(std::move(entry));
    }
    // The folder has no useful order of its own. Handles count upwards, so this puts the oldest
    // window first.
    std::sort(entries.begin(), entries.end(),
        [](const WindowEntry& a, const WindowEntry& b) { return a.handle < b.handle; });
    return entries;
}

// Gives out a new handle, or 0 on failure without setting an error text. The lock is taken before
// the counter is read and kept past its writing, so two processes cannot be given the same number.
HWND allocateHandle(int dirFd)
{
    Fd fd = openTable(dirFd, "handles");
    if (!fd || !lockWithin(fd.get(), kTableLockTimeoutMs))
        return 0;
    std::string content;
    if (!readAll(fd.get(), content, 64))
        return 0;
    // Handles of every entry there is, live or not yet cleared away: a
    // counter that was damaged or has come round must not repeat one.
    std::set<HWND> taken;
    // Reads the raw names instead of calling listWindows, which leaves out unfinished entries and
    // deletes dead ones. Their handles must count as taken too.
    if (int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0); copy >= 0) {
        if (DIR* dir = ::fdopendir(copy)) {
            while (dirent* item = ::readdir(dir)) {
                std::string name = item->d_name;
                if (name.compare(0, 2, "t.") == 0)
                    name = "w." + name.substr(2);
                WindowEntry entry;
                if (parseEntryName(name, entry))
                    taken.insert(entry.handle);
            }
            ::closedir(dir);
        } else {
            ::close(copy);
        }
    }
    HWND next = parseHandleCounter(content);
    do {
        // Steps before testing: with a counter of 7 and handle 8 taken, 9 is stored and returned.
        // After the highest value it wraps to 0, which is skipped because it means no window.
        ++next;
        if (next == 0)
            next = 1;
    } while (taken.count(next));
    // The counter must be on file before the handle is used, or the next caller could be given it
    // again.
    if (!writeTable(fd.get(), encodeHandleCounter(next), content.size()))
        return 0;
    return next;
}

// From here on, messages this process sends to the handle go straight to the object and not
// through its socket. The map keeps the bare pointer, so unregister before the window is
// destroyed.
void registerLocalWindow(HWND handle, LocalWindow* window)
{
    std::lock_guard lock(localMutex());
    localWindows()[handle] = window;
}

void unregisterLocalWindow(HWND handle)
{
    std::lock_guard lock(localMutex());
    localWindows().erase(handle);
}

} // namespace desktop::detail

UINT RegisterWindowMessageA(const char* name)
{
    // Cleared first, so that a text left by an earlier failure is not read as this call's.
    t_lastError.clear();
    if (!name)
        return 0;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<std::size_t>(kMaxMessageName)) {
        fail("a message name must be 1 to " + std::to_string(kMaxMessageName) + " bytes long");
        return 0;
    }
    UINT number = 0;
    const bool ok = withTable(
        "messages", kMaxMessageTableSize, [&](std::string& content, bool& changed, const std::string& path) {
            MessageTable table = parseMessageTable(content);
            std::set<UINT> taken;
            // One below the range, so that an empty table yields kFirstRegisteredMessage.
            UINT highest = kFirstRegisteredMessage - 1;
            for (const MessageRecord& record : table.records) {
                if (record.name == name) {
                    // A known name leaves `changed` false, so the file is not written again.
                    number = record.number;
                    return true;
                }
                taken.insert(record.number);
                highest = std::max(highest, record.number);
            }
            // The next number after the highest, so that numbers are not
            // given out again; past the end, any one still free.
            number = highest + 1;
            if (number > kLastRegisteredMessage) {
                // The top of the range is used up, so the lowest gap is taken: with first, first +
                // 1 and last in use, this gives first + 2.
                number = kFirstRegisteredMessage;
                while (number <= kLastRegisteredMessage && taken.count(number))
                    ++number;
                if (number > kLastRegisteredMessage) {
                    number = 0;
                    fail("the table of registered messages " + path + " is full");
                    return false;
                }
            }
            table.records.push_back({number, std::string(name, length)});
            content = encodeMessageTable(table.records);
            changed = true;
            return true;
        });
    // The number may have been chosen although storing it failed. It must not be used then, as
    // other processes would not know it.
    return ok ? number : 0;
}

bool EnumWindows(WNDENUMPROC callback, LPARAM data)
{
    std::string problem;
    Fd dir = openUserDirectory(&problem);
    if (!dir) {
        fail(problem);
        return false;
    }
    const std::vector<WindowEntry> entries = listWindows(dir.get());
    // The list is a snapshot and the folder is closed before the callbacks, which may take long. A
    // window may therefore be gone by the time its callback runs.
    dir.reset();
    for (const WindowEntry& entry : entries) {
        // Stopping early is the callback's choice and no failure, so the result is still true.
        if (!callback(entry.handle, data))
            break;
    }
    return true;
}

int GetClassNameA(HWND window, char* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    // Set first, so that an unknown window leaves an empty string behind.
    buffer[0] = '\0';
    Fd dir = openUserDirectory();
    if (!dir)
        return 0;
    WindowEntry entry;
    if (!findEntry(dir.get(), window, entry))
        return 0;
    // One byte is kept for the zero: "MainWindow" with maxCount 5 gives "Main" and returns 4.
    const std::size_t count = std::min(entry.className.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(buffer, entry.className.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

// Drops the outcome, so a 0 may be the handler's answer or a failed send. Use SendMessageChecked
// to tell them apart.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    SendMessageChecked(window, message, wParam, lParam, &result);
    return result;
}

SendOutcome SendMessageChecked(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, int silenceMs)
{
    // Set before anything can fail, so each failing path leaves 0.
    if (result)
        *result = 0;
    // A window of this process is called directly, because a thread waiting on the socket could
    // not run the event loop that has to answer. The silence bound does not apply here, and a
    // pending grant is not used up.
    if (LocalWindow* local = findLocalWindow(window)) {
        const LRESULT value = local->sendLocal(message, wParam, lParam);
        if (result)
            *result = value;
        return SendOutcome::Answered;
    }
    Endpoint endpoint;
    const SendOutcome connected = connectWindow(window, silenceMs, endpoint);
    if (connected != SendOutcome::Answered)
        return connected;
    // A new watch, so time spent waiting for a place in the backlog does not count against the
    // answer.
    SilenceWatch watch(endpoint.dir.get(), endpoint.entry.fileName, silenceMs);
    bool silent = false;
    // The grant is taken only once connected, so a failed connect leaves it for another try.
    const std::string frame = encodeFrame({FrameKind::Send, message, wParam, lParam, takeGrantFor(window)});
    if (!sendAll(endpoint, frame, watch, silent))
        return silent ? SendOutcome::NotResponding : SendOutcome::Lost;

    // Without a bound there is no time limit: the receiver may be showing a
    // modal box for as long as the user takes. A receiver that dies ends the
    // wait with end-of-file.
    std::string received;
    char buffer[256];
    for (;;) {
        pollfd item {endpoint.socket.get(), POLLIN, 0};
        // With a bound, wakes every 100 ms to look at the heartbeat. Without one, sleeps until
        // data or the end of the connection arrives.
        const int ready = ::poll(&item, 1, watch.bounded() ? kPollSliceMs : -1);
        if (ready < 0 && errno != EINTR)
            return SendOutcome::Lost;
        if (ready <= 0) {
            // Also reached after an interrupted poll. Without a bound this is never true and the
            // wait goes on.
            if (watch.expired())
                return SendOutcome::NotResponding;
            continue;
        }
        const ssize_t n = ::recv(endpoint.socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End-of-file before a whole reply: the receiver closed the connection or its process
        // ended.
        if (n <= 0)
            return SendOutcome::Lost;
        // A reply may come in pieces, so the bytes are collected and decoded from the start each
        // time. An incomplete frame goes round the loop again.
        received.append(buffer, static_cast<std::size_t>(n));
        const DecodeResult decoded
            = decodeFrame(reinterpret_cast<const unsigned char*>(received.data()), received.size());
        if (decoded.status == DecodeStatus::Malformed)
            return SendOutcome::Lost;
        if (decoded.status == DecodeStatus::Complete) {
            if (decoded.frame.kind != FrameKind::Reply)
                return SendOutcome::Lost;
            // A reply frame carries the handler's result in its lParam field.
            if (result)
                *result = decoded.frame.lParam;
            return SendOutcome::Answered;
        }
    }
}

bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (LocalWindow* local = findLocalWindow(window)) {
        local->postLocal(message, wParam, lParam);
        return true;
    }
    Endpoint endpoint;
    // A bound of 0 means a full backlog fails at once, which keeps a post from waiting.
    if (connectWindow(window, 0, endpoint) != SendOutcome::Answered)
        return false;
    // The frame sits in the socket buffer once written; the receiver reads
    // it whenever its event loop comes round.
    SilenceWatch watch(endpoint.dir.get(), endpoint.entry.fileName, 0);
    bool silent = false;
    // True means the frame was written in full, not that the window has handled it.
    return sendAll(endpoint, encodeFrame({FrameKind::Post, message, wParam, lParam, takeGrantFor(window)}),
        watch, silent);
}

void AllowSetForegroundWindow(HWND window)
{
    const ActivationToken token = launchActivationToken();
    if (token.empty())
        return;
    // Nothing is sent here. The encoded token waits until takeGrantFor adds it to the next frame
    // for this window.
    foregroundGrant() = {window, encodeActivationToken(token)};
}

ATOM GlobalAddAtomA(const char* name)
{
    t_lastError.clear();
    if (!name)
        return 0;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<std::size_t>(kMaxAtomName)) {
        fail("an atom name must be 1 to " + std::to_string(kMaxAtomName) + " bytes long");
        return 0;
    }
    ATOM atom = 0;
    const bool ok = withTable(
        "atoms", kMaxAtomTableSize, [&](std::string& content, bool& changed, const std::string& path) {
            std::vector<AtomRecord> records = parseAtomTable(content).records;
            // Done before the search, so names of ended processes free their numbers and owner
            // places first. A name whose owners have all ended is therefore added anew and may get
            // another number.
            reclaimAtoms(records);
            auto existing = std::find_if(records.begin(), records.end(),
                [&](const AtomRecord& record) { return record.name == std::string_view(name, length); });
            if (existing != records.end()) {
                if (AtomOwner* own = ownEntry(*existing)) {
                    // One more would wrap the count to 0 while references are still held.
                    if (own->references == UINT32_MAX) {
                        fail("too many references to one atom");
                        return false;
                    }
                    ++own->references;
                } else {
                    if (existing->owners.size() >= kMaxAtomOwners) {
                        fail("too many processes hold one atom");
                        return false;
                    }
                    existing->owners.push_back(
                        {static_cast<std::uint32_t>(::getpid()), ownPidNamespace(), 1});
                }
                atom = existing->atom;
            } else {
                // One flag per possible atom, indexed by its distance from kFirstAtom. Each parsed
                // atom must lie within kFirstAtom to kLastAtom, or the index would leave the
                // vector.
                std::vector<bool> used(kLastAtom - kFirstAtom + 1, false);
                for (const AtomRecord& record : records)
                    used[record.atom - kFirstAtom] = true;
                auto freeSlot = std::find(used.begin(), used.end(), false);
                if (freeSlot == used.end()) {
                    fail("the atom table " + path + " is full (" + std::to_string(used.size())
                        + " names, all held by running processes)");
                    // The reclaimed references still go.
                    content = encodeAtomTable(records);
                    changed = true;
                    // Returns true so that withTable stores the reclaimed table. The caller still
                    // learns of the failure, since `atom` has stayed 0.
                    return true;
                }
                // The lowest free number: if the first three are in use, the slot is 3 and the
                // atom is kFirstAtom + 3.
                atom = static_cast<ATOM>(kFirstAtom + (freeSlot - used.begin()));
                records.push_back({atom, std::string(name, length),
                    {{static_cast<std::uint32_t>(::getpid()), ownPidNamespace(), 1}}});
            }
            content = encodeAtomTable(records);
            changed = true;
            return true;
        });
    return ok ? atom : 0;
}

UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (atom == 0)
        return 0;
    UINT copied = 0;
    // Only reads: `changed` stays false and nothing is reclaimed, so a name can still be fetched
    // after its owner has ended, until the next write. The result of withTable is not needed, as
    // `copied` stays 0 on failure.
    withTable("atoms", kMaxAtomTableSize, [&](std::string& content, bool&, const std::string&) {
        for (const AtomRecord& record : parseAtomTable(content).records) {
            if (record.atom == atom) {
                const std::size_t count = std::min(record.name.size(), static_cast<std::size_t>(size - 1));
                std::memcpy(buffer, record.name.data(), count);
                buffer[count] = '\0';
                copied = static_cast<UINT>(count);
                break;
            }
        }
        return true;
    });
    return copied;
}

ATOM GlobalDeleteAtom(ATOM atom)
{
    if (atom == 0)
        return 0;
    bool found = false;
    withTable("atoms", kMaxAtomTableSize, [&](std::string& content, bool& changed, const std::string&) {
        std::vector<AtomRecord> records = parseAtomTable(content).records;
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it->atom != atom)
                continue;
            found = true;
            // The caller's own reference goes first. If it has none, the first owner's is used,
            // which lets a receiver drop an atom that the sender added.
            AtomOwner* owner = ownEntry(*it);
            if (!owner)
                owner = &it->owners.front();
            if (--owner->references == 0) {
                // A copy, because `owner` points into the vector that std::erase is about to
                // shift.
                const AtomOwner ended = *owner;
                std::erase(it->owners, ended);
            }
            // This makes `it` invalid, so the loop must end right after it.
            if (it->owners.empty())
                records.erase(it);
            break;
        }
        // Reclaimed after the drop, not before: an atom whose sender has already ended would
        // otherwise vanish first and be reported as not found.
        reclaimAtoms(records);
        content = encodeAtomTable(records);
        changed = true;
        return true;
    });
    return found ? 0 : atom;
}
