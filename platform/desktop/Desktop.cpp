#include "platform/desktop/Desktop.h"

#include "platform/desktop/DesktopInternal.h"
#include "platform/desktop/Frame.h"
#include "platform/desktop/UserDirectory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace desktop;
using namespace desktop::detail;

namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;
constexpr ATOM kFirstAtom = 0xC000;
constexpr ATOM kLastAtom = 0xFFFF;

// --- little-endian records of the shared tables ---

void putLE(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool getLE(const std::string& in, std::size_t& pos, int bytes, std::uint64_t& value)
{
    if (in.size() - pos < static_cast<std::size_t>(bytes))
        return false;
    value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[pos + i]);
    pos += bytes;
    return true;
}

bool getBytes(const std::string& in, std::size_t& pos, std::size_t length, std::string& out)
{
    if (in.size() - pos < length)
        return false;
    out.assign(in, pos, length);
    pos += length;
    return true;
}

bool readAll(int fd, std::string& out)
{
    out.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd, static_cast<off_t>(data.size())) == 0;
}

// Runs `change` on the whole content of the table file `name` while holding
// its lock, and stores the content back when `change` says it altered it.
// Every reader and writer of a table goes through here, so concurrent
// processes see each other's changes whole.
template<typename Change>
bool withTable(const char* name, Change&& change)
{
    Fd dir = openUserDirectory();
    if (!dir)
        return false;
    Fd fd(::openat(dir.get(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    std::string content;
    if (!readAll(fd.get(), content))
        return false;
    bool changed = false;
    if (!change(content, changed))
        return false;
    if (changed && !writeAll(fd.get(), content))
        return false;
    return true;
}

// --- registered messages: records of number (4), name length (2), name ---

struct MessageRecord {
    UINT number;
    std::string name;
};

std::vector<MessageRecord> parseMessages(const std::string& content)
{
    // A torn tail (a writer killed half-way) ends the table; what is before
    // it is still good.
    std::vector<MessageRecord> records;
    std::size_t pos = 0;
    std::uint64_t number = 0;
    std::uint64_t length = 0;
    std::string name;
    while (getLE(content, pos, 4, number) && getLE(content, pos, 2, length)
        && getBytes(content, pos, length, name))
        records.push_back({static_cast<UINT>(number), name});
    return records;
}

// --- atoms: records of atom (2), references (4), name length (2), name ---

struct AtomRecord {
    ATOM atom;
    std::uint32_t references;
    std::string name;
};

std::vector<AtomRecord> parseAtoms(const std::string& content)
{
    std::vector<AtomRecord> records;
    std::size_t pos = 0;
    std::uint64_t atom = 0;
    std::uint64_t references = 0;
    std::uint64_t length = 0;
    std::string name;
    while (getLE(content, pos, 2, atom) && getLE(content, pos, 4, references)
        && getLE(content, pos, 2, length) && getBytes(content, pos, length, name))
        records.push_back({static_cast<ATOM>(atom), static_cast<std::uint32_t>(references), name});
    return records;
}

std::string serialiseAtoms(const std::vector<AtomRecord>& records)
{
    std::string out;
    for (const AtomRecord& record : records) {
        putLE(out, record.atom, 2);
        putLE(out, record.references, 4);
        putLE(out, record.name.size(), 2);
        out += record.name;
    }
    return out;
}

// --- windows of this process ---

std::mutex& localMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<HWND, LocalWindow*>& localWindows()
{
    static std::map<HWND, LocalWindow*> windows;
    return windows;
}

LocalWindow* findLocalWindow(HWND handle)
{
    std::lock_guard lock(localMutex());
    auto it = localWindows().find(handle);
    return it == localWindows().end() ? nullptr : it->second;
}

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

bool processAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Connects to the window's endpoint; an empty Fd when the window is gone or
// its endpoint is not held by our own user.
Fd connectWindow(HWND window)
{
    Fd dir = openUserDirectory();
    if (!dir)
        return {};
    WindowEntry entry;
    if (!findEntry(dir.get(), window, entry))
        return {};
    const std::string path = pathInDirectory(dir.get(), entry.fileName);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return {};
    int rc;
    do {
        rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EISCONN) {
        // Entries are renamed into place only once they listen, so a refusal
        // means the owner is gone.
        if (errno == ECONNREFUSED)
            ::unlinkat(dir.get(), entry.fileName.c_str(), 0);
        return {};
    }
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
        return {};
    return socket;
}

} // namespace

namespace desktop::detail {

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
        if (digits >= 16)
            return false;
        handle = handle * 16 + static_cast<HWND>(value);
    }
    if (digits == 0 || handle == 0 || pos >= fileName.size())
        return false;
    ++pos;
    long long pid = 0;
    digits = 0;
    for (; pos < fileName.size() && fileName[pos] != '.'; ++pos, ++digits) {
        const char c = fileName[pos];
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

std::string entryName(HWND handle, pid_t pid, const std::string& className)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "w.%llx.%lld.", static_cast<unsigned long long>(handle),
        static_cast<long long>(pid));
    return prefix + className;
}

std::vector<WindowEntry> listWindows(int dirFd)
{
    std::vector<WindowEntry> entries;
    int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return entries;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return entries;
    }
    while (dirent* item = ::readdir(dir)) {
        WindowEntry entry;
        const std::string name = item->d_name;
        if (name.compare(0, 2, "t.") == 0) {
            // A socket whose owner died between bind and rename.
            if (parseEntryName("w." + name.substr(2), entry) && !processAlive(entry.pid))
                ::unlinkat(dirFd, name.c_str(), 0);
            continue;
        }
        if (!parseEntryName(name, entry))
            continue;
        if (!processAlive(entry.pid)) {
            ::unlinkat(dirFd, item->d_name, 0);
            continue;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
        [](const WindowEntry& a, const WindowEntry& b) { return a.handle < b.handle; });
    return entries;
}

HWND allocateHandle(int dirFd)
{
    Fd fd(::openat(dirFd, "handles", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return 0;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return 0;
    }
    std::string content;
    if (!readAll(fd.get(), content))
        return 0;
    std::size_t pos = 0;
    std::uint64_t last = 0;
    if (!getLE(content, pos, 8, last))
        last = 0;
    const HWND next = last + 1;
    std::string out;
    putLE(out, next, 8);
    if (!writeAll(fd.get(), out))
        return 0;
    return next;
}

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
    if (!name)
        return 0;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<std::size_t>(kMaxMessageName))
        return 0;
    UINT number = 0;
    const bool ok = withTable("messages", [&](std::string& content, bool& changed) {
        const std::vector<MessageRecord> records = parseMessages(content);
        UINT highest = kFirstRegisteredMessage - 1;
        for (const MessageRecord& record : records) {
            if (record.name == name) {
                number = record.number;
                return true;
            }
            highest = std::max(highest, record.number);
        }
        if (highest >= kLastRegisteredMessage)
            return false;
        number = highest + 1;
        // Drop a torn tail before appending, so the new record stays readable.
        std::string rebuilt;
        for (const MessageRecord& record : records) {
            putLE(rebuilt, record.number, 4);
            putLE(rebuilt, record.name.size(), 2);
            rebuilt += record.name;
        }
        putLE(rebuilt, number, 4);
        putLE(rebuilt, length, 2);
        rebuilt.append(name, length);
        content = std::move(rebuilt);
        changed = true;
        return true;
    });
    return ok ? number : 0;
}

bool EnumWindows(WNDENUMPROC callback, LPARAM data)
{
    Fd dir = openUserDirectory();
    if (!dir)
        return false;
    const std::vector<WindowEntry> entries = listWindows(dir.get());
    dir.reset();
    for (const WindowEntry& entry : entries) {
        if (!callback(entry.handle, data))
            break;
    }
    return true;
}

int GetClassNameA(HWND window, char* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    buffer[0] = '\0';
    Fd dir = openUserDirectory();
    if (!dir)
        return 0;
    WindowEntry entry;
    if (!findEntry(dir.get(), window, entry))
        return 0;
    const std::size_t count = std::min(entry.className.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(buffer, entry.className.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (LocalWindow* local = findLocalWindow(window))
        return local->sendLocal(message, wParam, lParam);
    Fd socket = connectWindow(window);
    if (!socket)
        return 0;
    if (!sendAll(socket.get(), encodeFrame({FrameKind::Send, message, wParam, lParam, {}})))
        return 0;
    // No time limit: the receiver may be showing a modal box for as long as
    // the user takes. A receiver that dies ends the wait with end-of-file.
    std::string received;
    char buffer[256];
    for (;;) {
        ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        received.append(buffer, static_cast<std::size_t>(n));
        const DecodeResult result
            = decodeFrame(reinterpret_cast<const unsigned char*>(received.data()), received.size());
        if (result.status == DecodeStatus::Malformed)
            return 0;
        if (result.status == DecodeStatus::Complete)
            return result.frame.kind == FrameKind::Reply ? result.frame.lParam : 0;
    }
}

bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (LocalWindow* local = findLocalWindow(window)) {
        local->postLocal(message, wParam, lParam);
        return true;
    }
    Fd socket = connectWindow(window);
    if (!socket)
        return false;
    // The frame sits in the socket buffer once written; the receiver reads
    // it whenever its event loop comes round.
    return sendAll(socket.get(), encodeFrame({FrameKind::Post, message, wParam, lParam, {}}));
}

ATOM GlobalAddAtomA(const char* name)
{
    if (!name)
        return 0;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<std::size_t>(kMaxAtomName))
        return 0;
    ATOM atom = 0;
    const bool ok = withTable("atoms", [&](std::string& content, bool& changed) {
        std::vector<AtomRecord> records = parseAtoms(content);
        for (AtomRecord& record : records) {
            if (record.name == name) {
                if (record.references == UINT32_MAX)
                    return false;
                ++record.references;
                atom = record.atom;
                content = serialiseAtoms(records);
                changed = true;
                return true;
            }
        }
        std::vector<bool> used(kLastAtom - kFirstAtom + 1, false);
        for (const AtomRecord& record : records) {
            if (record.atom >= kFirstAtom)
                used[record.atom - kFirstAtom] = true;
        }
        auto freeSlot = std::find(used.begin(), used.end(), false);
        if (freeSlot == used.end())
            return false;
        atom = static_cast<ATOM>(kFirstAtom + (freeSlot - used.begin()));
        records.push_back({atom, 1, std::string(name, length)});
        content = serialiseAtoms(records);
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
    withTable("atoms", [&](std::string& content, bool&) {
        for (const AtomRecord& record : parseAtoms(content)) {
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
    withTable("atoms", [&](std::string& content, bool& changed) {
        std::vector<AtomRecord> records = parseAtoms(content);
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it->atom == atom) {
                found = true;
                if (--it->references == 0)
                    records.erase(it);
                content = serialiseAtoms(records);
                changed = true;
                break;
            }
        }
        return true;
    });
    return found ? 0 : atom;
}
