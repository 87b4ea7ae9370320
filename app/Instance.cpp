#include "app/Instance.h"

#include "editor/KalamoFrmMessages.h"
#include "platform/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

HWND FoundWnd = 0;
HWND SilentWnd = 0;

namespace {

constexpr char kMainWindowClass[] = "TKalamoForm";
// A query whose connection was dropped before an answer (the instance shed
// it under load, or was closing) is asked again this many times in all.
constexpr int kQueryAttempts = 3;

char foldAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Empty, with `error` set, when the folder cannot be named: it is gone, or
// its path is longer than the system gives out.
std::string currentFolder(int& error)
{
    // getcwd with no buffer of ours takes whatever length the folder has.
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    error = folder ? 0 : errno;
    return folder ? std::string(folder.get()) : std::string();
}

} // namespace

void RegisterInstanceQuery()
{
    FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
    if (FindInstanceMsg == 0) {
        const std::string& why = desktop::lastError();
        throw Exception(QStringLiteral("Initialization failed")
            + (why.empty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(why)));
    }
}

bool EnumWndProc(HWND window, LPARAM)
{
    if (IsRunningInstance(window)) {
        FoundWnd = window;
        return false;
    }
    return true;
}

bool IsRunningInstance(HWND window)
{
    char className[30];
    if (GetClassNameA(window, className, sizeof className) == 0)
        return false;
    // Only the letters a-z and A-Z fold; every other byte compares exactly.
    const std::size_t length = std::strlen(className);
    if (length != std::strlen(kMainWindowClass))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (foldAsciiLetter(className[i]) != foldAsciiLetter(kMainWindowClass[i]))
            return false;
    }
    for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
        LRESULT answer = 0;
        switch (SendMessageChecked(window, FindInstanceMsg, 0, 0, &answer, kInstanceQueryTimeoutMs)) {
        case SendOutcome::Answered:
            return answer == InstanceAnswer;
        case SendOutcome::NoWindow:
            return false;
        case SendOutcome::NotResponding:
            // Not taken, and not forgotten either: a start must not become a
            // second instance beside one that is only stopped.
            if (SilentWnd == 0)
                SilentWnd = window;
            return false;
        case SendOutcome::Lost:
            break;
        }
    }
    return false;
}

bool FindRunningInstance()
{
    FoundWnd = 0;
    SilentWnd = 0;
    EnumWindows(EnumWndProc, 0);
    return FoundWnd != 0;
}

std::string HandOverPath(const std::string& parameter)
{
    std::string path = parameter;
    if (!path.empty() && path.front() != '/') {
        int error = 0;
        const std::string folder = currentFolder(error);
        if (folder.empty()) {
            // Sent as it is, the running instance would resolve it against
            // its own folder: another file, or none.
            throw HandOverError("cannot hand over " + parameter
                + ": the current folder has no name that can be given (" + std::strerror(error) + ")");
        }
        path = folder + (folder.back() == '/' ? "" : "/") + parameter;
    }
    if (path.size() > static_cast<std::size_t>(kMaxAtomName)) {
        throw HandOverError("cannot hand over " + path + ": the path is longer than "
            + std::to_string(kMaxAtomName) + " bytes");
    }
    return path;
}

HandOverResult HandOver(const char* parameter)
{
    const std::string path = parameter ? HandOverPath(parameter) : std::string();
    AllowSetForegroundWindow(FoundWnd);
    const bool activated = PostMessageA(FoundWnd, UM_ACTIVATE, 0, 0);
    if (!parameter)
        return activated ? HandOverResult::Delivered : HandOverResult::NotDelivered;
    // An empty parameter names no file: atom 0 reads as an empty path, a
    // missing file. Any other name the table refuses is this start's error.
    ATOM atom = 0;
    if (!path.empty()) {
        atom = GlobalAddAtomA(path.c_str());
        if (atom == 0)
            throw HandOverError("cannot hand over " + path + ": " + desktop::lastError());
    }
    const SendOutcome outcome = SendMessageChecked(FoundWnd, UM_OPENFILE, atom, 0, nullptr);
    GlobalDeleteAtom(atom);
    return outcome == SendOutcome::Answered ? HandOverResult::Delivered : HandOverResult::NotDelivered;
}

desktop::FileLock TakeInstanceLock()
{
    desktop::Fd dir = desktop::openUserDirectory();
    if (!dir)
        return {};
    desktop::FileLock lock(dir.get(), "instance.lock", kStartLockTimeoutMs);
    if (lock.timedOut()) {
        throw HandOverError("another start of Kalamo holds " + desktop::userDirectoryPath()
            + "/instance.lock and does not finish; is it stopped?");
    }
    return lock;
}

std::string NotAnsweringMessage(const char* parameter)
{
    std::string message = "the running instance does not answer (no sign of life for "
        + std::to_string(kInstanceQueryTimeoutMs / 1000) + " seconds); is it stopped or hung?";
    if (parameter)
        message += std::string(" ") + parameter + " was not opened";
    return message;
}
