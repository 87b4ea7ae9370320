#include "app/Instance.h"

#include "editor/KalamoFrmMessages.h"
#include "platform/Exception.h"

#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

HWND FoundWnd = 0;

namespace {

constexpr char kMainWindowClass[] = "TKalamoForm";

char foldAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

void RegisterInstanceQuery()
{
    FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
    if (FindInstanceMsg == 0)
        throw Exception(QStringLiteral("Initialization failed"));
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
    return SendMessageA(window, FindInstanceMsg, 0, 0) == InstanceAnswer;
}

bool FindRunningInstance()
{
    FoundWnd = 0;
    EnumWindows(EnumWndProc, 0);
    return FoundWnd != 0;
}

std::string HandOverPath(const std::string& parameter)
{
    if (parameter.empty() || parameter.front() == '/')
        return parameter;
    std::vector<char> folder(PATH_MAX + 1);
    if (!::getcwd(folder.data(), folder.size()))
        return parameter;
    std::string path = folder.data();
    if (path.back() != '/')
        path += '/';
    return path + parameter;
}

void HandOver(const char* parameter)
{
    PostMessageA(FoundWnd, UM_ACTIVATE, 0, 0);
    if (!parameter)
        return;
    // A name the table refuses (empty, or longer than any path) gives atom 0,
    // which the running instance reads as an empty path: a missing file.
    const std::string path = HandOverPath(parameter);
    const ATOM atom = GlobalAddAtomA(path.c_str());
    SendMessageA(FoundWnd, UM_OPENFILE, atom, 0);
    GlobalDeleteAtom(atom);
}

desktop::FileLock TakeInstanceLock()
{
    desktop::Fd dir = desktop::openUserDirectory();
    if (!dir)
        return {};
    return desktop::FileLock(dir.get(), "instance.lock");
}
