// A window of another program for the instance tests: it lists itself under
// the class name given, answers the instance query with the value given, and
// writes every message it receives to a log file, with the name of the atom
// in wParam for UM_OPENFILE (read while the sender still holds it).
//
//   instance_peer CLASS ANSWER LOGFILE

#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/DesktopWindow.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QCoreApplication app(argc, argv);
    FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
    const LRESULT answer = std::stoll(argv[2]);
    std::FILE* log = std::fopen(argv[3], "a");
    if (!log || FindInstanceMsg == 0)
        return 2;
    DesktopWindow window(argv[1], [&](TMessage& message) {
        if (message.Msg == FindInstanceMsg) {
            std::fprintf(log, "query\n");
            message.Result = answer;
        } else if (message.Msg == UM_ACTIVATE) {
            std::fprintf(log, "activate\n");
        } else if (message.Msg == UM_OPENFILE) {
            std::vector<char> name(kMaxAtomName + 1);
            GlobalGetAtomNameA(
                static_cast<ATOM>(message.WParam & 0xffff), name.data(), static_cast<int>(name.size()));
            std::fprintf(log, "openfile %s\n", name.data());
        } else {
            std::fprintf(log, "message %u\n", message.Msg);
        }
        std::fflush(log);
    });
    if (!window.handle())
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
