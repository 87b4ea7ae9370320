/*
 * Drives the windows, atoms and registered messages that the processes of one user share, from the
 * test process and from further copies of the same executable. main hands a run with --peer to
 * peerMain, which carries out one command and answers by exit code and standard output; other runs
 * go to the test class. runPeer is for commands that end by themselves, while PeerWindow keeps a
 * window process going and learns its handle from its first line. Before each test, init makes an
 * empty runtime folder and puts it into the environment, which the peers inherit. Tests can
 * therefore rely on exact window lists and on the first free atom.
 */
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/desktop/Frame.h"
#include "platform/desktop/SharedTables.h"
#include "platform/desktop/UserDirectory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The same executable is started again with "--peer ..." to play the other
// process of the user: the tables and windows must agree across processes,
// which no in-process test can show.
namespace {

constexpr UINT kQuitPeer = WM_USER + 100;
// wParam is the time in milliseconds that the handler sleeps before it answers 42. The peer's
// event loop stands still meanwhile, so messages that arrive later have to wait.
constexpr UINT kSlowAnswer = WM_USER + 101;
// Waits (up to 10 s) for the file named by the atom in wParam; answers 1 when
// it came.
constexpr UINT kWaitForFile = WM_USER + 102;

// argv[2] is the command and its arguments start at argv[3]. main checks that the command is
// there, but not the arguments, so a caller must pass as many as the branch reads. An unknown
// command ends with code 1. Tests parse standard output, so nothing else may be printed there.
int peerMain(int argc, char** argv)
{
    const std::string command = argv[2];
    if (command == "register") {
        for (int i = 3; i < argc; ++i)
            std::printf("%u\n", RegisterWindowMessageA(argv[i]));
        return 0;
    }
    // The process ends without deleting the atom, which leaves its reference in the table for the
    // caller to drop.
    if (command == "atom-add") {
        std::printf("%u\n", GlobalAddAtomA(argv[3]));
        return 0;
    }
    if (command == "atom-hold") {
        // Holds a reference for as long as it lives.
        std::printf("%u\n", GlobalAddAtomA(argv[3]));
        // Standard output is a pipe here and so is buffered in full, and this process never ends
        // by itself. Without the flush the parent would wait in vain for the number.
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (command == "atom-get") {
        // The vector starts out as zeros and has room for the longest name with its terminator. If
        // the call writes nothing, the line printed is empty.
        std::vector<char> buffer(kMaxAtomName + 1);
        GlobalGetAtomNameA(
            static_cast<ATOM>(std::stoul(argv[3])), buffer.data(), static_cast<int>(buffer.size()));
        std::printf("%s\n", buffer.data());
        return 0;
    }
    if (command == "atom-delete") {
        std::printf("%u\n", GlobalDeleteAtom(static_cast<ATOM>(std::stoul(argv[3]))));
        return 0;
    }
    if (command == "atom-churn") {
        // Adds, reads back and deletes its own name and a shared one, over
        // and over, while other peers do the same.
        const std::string own = argv[3];
        // The exit code tells the parent which step failed: 2 for adding, 3 for reading the own
        // name, 4 for reading the shared one and 5 for deleting.
        const int rounds = std::stoi(argv[4]);
        std::vector<char> buffer(kMaxAtomName + 1);
        for (int i = 0; i < rounds; ++i) {
            const ATOM mine = GlobalAddAtomA(own.c_str());
            const ATOM shared = GlobalAddAtomA("shared name");
            if (mine == 0 || shared == 0)
                return 2;
            // The own name is different in each peer and the shared one is the same in all.
            // Reading both back shows whether an atom was given to two names at once, or reused
            // while this process still held it.
            GlobalGetAtomNameA(mine, buffer.data(), static_cast<int>(buffer.size()));
            if (own != buffer.data())
                return 3;
            GlobalGetAtomNameA(shared, buffer.data(), static_cast<int>(buffer.size()));
            if (std::strcmp(buffer.data(), "shared name") != 0)
                return 4;
            // Zero means that the reference was dropped. Both are given back in every round, and
            // atomsSurviveConcurrentUse relies on this when it expects an empty table at the end.
            if (GlobalDeleteAtom(mine) != 0 || GlobalDeleteAtom(shared) != 0)
                return 5;
        }
        return 0;
    }
    if (command == "window") {
        // QCoreApplication keeps a reference to the count it is given, so the variable has to live
        // as long as the application. The value 1 hides the peer's own arguments from it.
        int appArgc = 1;
        QCoreApplication app(appArgc, argv);
        // Most messages take the last branch and are answered with wParam + 1, which lets a test
        // see that its own value arrived: 41 gives 42. Each handled message is also printed, so
        // the parent can check what came and in what form.
        DesktopWindow window(argv[3], [&](TMessage& message) {
            if (message.Msg == kQuitPeer) {
                QCoreApplication::quit();
            } else if (message.Msg == kWaitForFile) {
                std::vector<char> name(kMaxAtomName + 1);
                GlobalGetAtomNameA(
                    static_cast<ATOM>(message.WParam), name.data(), static_cast<int>(name.size()));
                // Looks up to 1000 times with 10 ms between. The loop blocks the handler on
                // purpose: if the sender waited for the handler, it could not make the file in
                // that time.
                for (int i = 0; i < 1000 && !QFile::exists(QString::fromLocal8Bit(name.data())); ++i)
                    QThread::msleep(10);
                message.Result = QFile::exists(QString::fromLocal8Bit(name.data())) ? 1 : 0;
                std::printf("file %s\n", message.Result ? "came" : "never came");
                std::fflush(stdout);
                // Leaves before the "got" line and the token are handled, so for this message the
                // log has just the "file" line.
                return;
            } else if (message.Msg == kSlowAnswer) {
                QThread::msleep(static_cast<unsigned long>(message.WParam));
                message.Result = 42;
            } else {
                message.Result = static_cast<LRESULT>(message.WParam + 1);
            }
            // Prints the number of the message in decimal. WM_USER is 1024, so the tests look for
            // 1032 when they sent WM_USER + 8.
            std::printf("got %u %llu %lld\n", message.Msg, static_cast<unsigned long long>(message.WParam),
                static_cast<long long>(message.LParam));
            // Taken after every message that gets here, not just when a token is expected. A token
            // that stayed behind from an earlier message would show up in the log of the next.
            const desktop::ActivationToken token = DesktopWindow::takeActivationToken();
            if (!token.empty())
                std::printf("token %s %s\n", token.startupId.c_str(), token.waylandToken.c_str());
            std::fflush(stdout);
        });
        // Printed once the window exists, so a parent that has read this line can send at once. A
        // handle of 0 says that the window could not be made.
        std::printf("ready %llu\n", static_cast<unsigned long long>(window.handle()));
        std::fflush(stdout);
        return app.exec();
    }
    return 1;
}

// Starts this executable again as a peer and waits up to 30 seconds for it to end. The result is
// all it printed without the last line end, so several lines can be split at '\n'. A
// QCoreApplication must exist already, since the path of the executable comes from it.
QString runPeer(const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), QStringList {"--peer"} + arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A window in a process of its own; it exits on kQuitPeer or when killed.
class PeerWindow {
public:
    explicit PeerWindow(const QString& className)
    {
        m_process.start(QCoreApplication::applicationFilePath(), {"--peer", "window", className});
        // Output can arrive in parts, so the loop goes on until a whole line is there. It also
        // ends when the process has gone, and then the handle stays 0, which the tests check
        // before they use the peer.
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(10000);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("ready "))
            m_handle = line.mid(6).toULongLong();
    }
    // kill sends SIGKILL on Unix, so the peer runs no cleanup of its own. Waiting afterwards makes
    // sure that it has ended before the QProcess is destroyed.
    ~PeerWindow()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    HWND handle() const { return m_handle; }
    QProcess& process() { return m_process; }
    // Waits 200 ms at most and returns just what is new since the last call. A test that looks for
    // a line has to add up the results, as in log += peer.output() inside a QTRY macro.
    QByteArray output()
    {
        m_process.waitForReadyRead(200);
        return m_process.readAllStandardOutput();
    }

private:
    QProcess m_process;
    HWND m_handle = 0;
};

// The callback of EnumWindows is a plain function, so it cannot capture anything. enumerate and
// collect pass the list and the limit through these two globals, where a limit of 0 means none.
std::vector<HWND> g_seen;
std::size_t g_stopAfter = 0;

// The window that reaches the limit is recorded before false stops the enumeration, so a limit of
// 2 gives two windows and not one.
bool collect(HWND window, LPARAM)
{
    g_seen.push_back(window);
    return g_stopAfter == 0 || g_seen.size() < g_stopAfter;
}

// Clears what the last call left behind and returns a copy, so lists from earlier calls stay
// valid. The result of EnumWindows is dropped here; a test that needs it calls EnumWindows itself.
std::vector<HWND> enumerate(std::size_t stopAfter = 0)
{
    g_seen.clear();
    g_stopAfter = stopAfter;
    EnumWindows(collect, 0);
    return g_seen;
}

// The buffer starts as zeros, so a window that is not found gives an empty string.
// deadWindowsAreSkipped relies on this.
std::string className(HWND window, int size = 256)
{
    std::vector<char> buffer(static_cast<std::size_t>(size));
    GetClassNameA(window, buffer.data(), size);
    return buffer.data();
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and before each row of one with a table.
    // Replacing the folder also removes the tables and sockets of the row before.
    void init()
    {
        m_runtime.reset(new QTemporaryDir);
        QVERIFY(m_runtime->isValid());
        ::chmod(QFile::encodeName(m_runtime->path()).constData(), 0700);
        // Peers get a copy of the environment when they start, so one started from now on uses the
        // same folder. This line also undoes what folderWithoutARuntimeDirectory did to the
        // variable.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }

    void frameRoundTripAndEveryTruncation()
    {
        // The second number needs more than 32 bits and the third is negative, so a field that is
        // too narrow or loses its sign would show in the comparison.
        const desktop::Frame frame {desktop::FrameKind::Send, 0xC001, 0xFFFF'0000'1234ull, -7, "payload"};
        // The four letters stand for the start of a following frame. The decoder has to leave them
        // alone, hence the expected count of bytes.size() - 4.
        const std::string bytes = desktop::encodeFrame(frame) + "next";
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const desktop::DecodeResult whole = desktop::decodeFrame(data, bytes.size());
        QCOMPARE(whole.status, desktop::DecodeStatus::Complete);
        QVERIFY(whole.frame == frame);
        QCOMPARE(whole.consumed, bytes.size() - 4);
        // A stream socket may deliver a frame in pieces of any size. Every shorter beginning, the
        // empty one included, must therefore ask for more and not be reported as an error.
        for (std::size_t size = 0; size < whole.consumed; ++size)
            QCOMPARE(desktop::decodeFrame(data, size).status, desktop::DecodeStatus::Incomplete);
    }

    void registeredMessagesAgreeBetweenProcesses()
    {
        // The peer registers the query first and "Other" second, and below it is done the other
        // way round. Numbers given out by order of calls within a process would come out swapped.
        const QStringList numbers
            = runPeer({"register", "Editor: find previous instance", "Other"}).split('\n');
        QCOMPARE(numbers.size(), 2);
        const UINT other = RegisterWindowMessageA("Other");
        const UINT query = RegisterWindowMessageA("Editor: find previous instance");
        QCOMPARE(query, numbers[0].toUInt());
        QCOMPARE(other, numbers[1].toUInt());
        // Registered messages have the range from 0xC000 up, apart from those that programs number
        // themselves from WM_USER.
        QVERIFY(query >= 0xC000 && other >= 0xC000);
        QVERIFY(query != other);
        QCOMPARE(RegisterWindowMessageA("Editor: find previous instance"), query);

        // 0 is the answer for a name that is refused. The empty name and one byte too many are
        // refused, while a name of precisely the longest length still gets a number.
        QCOMPARE(RegisterWindowMessageA(""), 0u);
        QCOMPARE(RegisterWindowMessageA(std::string(kMaxMessageName + 1, 'x').c_str()), 0u);
        QVERIFY(RegisterWindowMessageA(std::string(kMaxMessageName, 'x').c_str()) != 0);
    }

    void atomsAreSharedCountedAndReclaimed()
    {
        const ATOM atom = GlobalAddAtomA("/home/user/Unit1.pas");
        QVERIFY(atom != 0);
        QCOMPARE(runPeer({"atom-get", QString::number(atom)}), QStringLiteral("/home/user/Unit1.pas"));
        // A second reference from another process: the same atom, and the
        // name outlives one delete while that process lives.
        QProcess holder;
        holder.start(
            QCoreApplication::applicationFilePath(), {"--peer", "atom-hold", "/home/user/Unit1.pas"});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed().toUInt(), atom);
        // 0 means success here. It drops this process's reference, and the holder's own keeps the
        // name in the table, as the next read from a third process shows.
        QCOMPARE(GlobalDeleteAtom(atom), ATOM(0));
        QCOMPARE(runPeer({"atom-get", QString::number(atom)}), QStringLiteral("/home/user/Unit1.pas"));
        // Killed while it held the name: the next write of the table lets
        // its reference go, and with it the name, whose atom is free again.
        holder.kill();
        holder.waitForFinished();
        // Getting the same number back is the proof that the killed process's reference went away.
        // Had the old name still been there, the new one would have needed another atom.
        QCOMPARE(GlobalAddAtomA("/tmp/other.pas"), atom);
        std::vector<char> name(kMaxAtomName + 1);
        // The length returned leaves out the terminator: "/tmp/other.pas" has 14 characters.
        QCOMPARE(GlobalGetAtomNameA(atom, name.data(), int(name.size())), 14u);
        QCOMPARE(std::string(name.data()), std::string("/tmp/other.pas"));
        QCOMPARE(GlobalDeleteAtom(atom), ATOM(0));
        // The name went with its last reference, so this second delete fails, and failure is
        // reported by returning the atom itself. For the atom 0 both outcomes look alike, as the
        // next line shows.
        QCOMPARE(GlobalDeleteAtom(atom), atom);
        QCOMPARE(GlobalDeleteAtom(0), ATOM(0));

        // A reference taken by one process and dropped by another counts
        // once.
        const ATOM passed = runPeer({"atom-add", "/tmp/passed.pas"}).toUShort();
        QVERIFY(passed != 0);
        QCOMPARE(GlobalDeleteAtom(passed), ATOM(0));
        QCOMPARE(GlobalGetAtomNameA(passed, name.data(), int(name.size())), 0u);

        // Paths tell case apart.
        const ATOM lower = GlobalAddAtomA("/tmp/a.pas");
        const ATOM upper = GlobalAddAtomA("/tmp/A.pas");
        QVERIFY(lower != 0 && upper != 0 && lower != upper);
    }

    void fullAtomTable_data()
    {
        QTest::addColumn<bool>("ownersAlive");
        QTest::addRow("every name held by a live process") << true;
        QTest::addRow("every name left by a process that was killed") << false;
    }

    void fullAtomTable()
    {
        QFETCH(bool, ownersAlive);
        pid_t owner = ::getpid();
        if (!ownersAlive) {
            QProcess gone;
            gone.start("true");
            QVERIFY(gone.waitForFinished());
            owner = static_cast<pid_t>(gone.processId());
        }
        // The inode number of this link identifies the pid namespace. It is stored beside the pid
        // because the same pid can belong to different processes in different namespaces.
        struct stat ns { };
        QCOMPARE(::stat("/proc/self/ns/pid", &ns), 0);
        std::vector<desktop::AtomRecord> records;
        // Gives every atom of the range a name of its own with one reference, so that no number is
        // left free. The record has the owner in it, which is what decides between the two rows of
        // the test.
        for (int atom = desktop::kFirstAtom; atom <= desktop::kLastAtom; ++atom) {
            records.push_back({static_cast<ATOM>(atom), "/left/" + std::to_string(atom),
                {{static_cast<std::uint32_t>(owner), static_cast<std::uint64_t>(ns.st_ino), 1}}});
        }
        // The table is written straight to a file below, and QFile does not make folders. This
        // call is there to have the folder created first.
        QVERIFY(RegisterWindowMessageA("make the folder") != 0);
        writeTableFile("atoms", desktop::encodeAtomTable(records));

        const ATOM atom = GlobalAddAtomA("/home/user/Unit1.pas");
        // With living owners nothing may be taken away, so the add fails and the error has to say
        // why. With owners that are gone, the add must clear the table itself and then hand out
        // the first atom without leaving an error.
        if (ownersAlive) {
            QCOMPARE(atom, ATOM(0));
            const QString why = QString::fromStdString(desktop::lastError());
            QVERIFY2(why.contains("atom table") && why.contains("is full"), qPrintable(why));
        } else {
            QCOMPARE(atom, desktop::kFirstAtom);
            QVERIFY(desktop::lastError().empty());
        }
    }

    void atomNameLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("empty") << 0 << false;
        QTest::addRow("one byte") << 1 << true;
        QTest::addRow("past the old 255 limit") << 300 << true;
        QTest::addRow("longest path") << kMaxAtomName << true;
        QTest::addRow("one byte too long") << kMaxAtomName + 1 << false;
    }

    void atomNameLengths()
    {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        std::string name(static_cast<std::size_t>(length), 'p');
        // The last byte differs from the others, so a name that lost its end could not pass for
        // the right one. The check for length 0 is needed because back() on an empty string is
        // undefined.
        if (length > 0)
            name.back() = 'z';
        const ATOM atom = GlobalAddAtomA(name.c_str());
        QCOMPARE(atom != 0, accepted);
        if (!accepted)
            return;
        // Filled with 'x' and not with zeros, so a terminator found behind the name can only have
        // been written by the call.
        std::vector<char> buffer(kMaxAtomName + 1, 'x');
        QCOMPARE(GlobalGetAtomNameA(atom, buffer.data(), static_cast<int>(buffer.size())), UINT(length));
        QCOMPARE(std::string(buffer.data()), name);
        // A short buffer gets the name cut, always terminated.
        char small[8];
        // Eight bytes hold seven characters and the terminator. A name of 300 is cut to 7, while a
        // name of 1 stays whole and returns 1.
        QCOMPARE(GlobalGetAtomNameA(atom, small, sizeof small), UINT(std::min(length, 7)));
        QCOMPARE(std::strlen(small), std::size_t(std::min(length, 7)));
    }

    void atomsSurviveConcurrentUse()
    {
        std::vector<std::unique_ptr<QProcess>> peers;
        // All four peers are started before the first is waited for, so that their work on the
        // table overlaps. Waiting inside this loop would run them one after the other and test
        // nothing shared.
        for (int i = 0; i < 4; ++i) {
            peers.push_back(std::make_unique<QProcess>());
            peers.back()->start(QCoreApplication::applicationFilePath(),
                {"--peer", "atom-churn", QStringLiteral("/peer/%1/file.pas").arg(i), "150"});
        }
        for (auto& peer : peers) {
            QVERIFY(peer->waitForFinished(60000));
            // A code from 2 to 5 names the step of atom-churn that went wrong.
            QCOMPARE(peer->exitCode(), 0);
        }
        // Every reference was dropped again, so the table is empty: a new
        // name takes the first atom.
        QCOMPARE(GlobalAddAtomA("after"), ATOM(0xC000));
    }

    void enumerationIsInCreationOrderAndStops()
    {
        // Two windows of one class and process each have an endpoint of
        // their own.
        DesktopWindow first("TSame", {});
        // The middle window belongs to another process, so the expected order cannot come from
        // listing the windows one process at a time.
        PeerWindow second("TSecond");
        DesktopWindow third("TSame", {});
        QVERIFY(first.handle() && second.handle() && third.handle());

        QCOMPARE(enumerate(), (std::vector<HWND> {first.handle(), second.handle(), third.handle()}));
        QCOMPARE(enumerate(2), (std::vector<HWND> {first.handle(), second.handle()}));
        QCOMPARE(className(second.handle()), std::string("TSecond"));
        QCOMPARE(className(first.handle()), std::string("TSame"));
        QCOMPARE(className(third.handle()), std::string("TSame"));
    }

    void classNameIsCut()
    {
        const std::string longName(40, 'K');
        DesktopWindow window(longName, {});
        QVERIFY(window.handle());
        char buffer[30];
        // The buffer of 30 takes 29 characters and the terminator, and the result counts the
        // characters only.
        QCOMPARE(GetClassNameA(window.handle(), buffer, sizeof buffer), 29);
        QCOMPARE(std::string(buffer), longName.substr(0, 29));
        // No window has this handle. The buffer still holds the name from the call before, so the
        // check after it shows that a failed call empties it.
        QCOMPARE(GetClassNameA(window.handle() + 1000, buffer, sizeof buffer), 0);
        QCOMPARE(buffer[0], '\0');

        // A window that cannot be made has the handle 0. The class name becomes the last part of a
        // file name in the shared folder, where a slash would be read as a folder and not as part
        // of the name.
        QCOMPARE(DesktopWindow(std::string(kMaxClassName + 1, 'K'), {}).handle(), HWND(0));
        QCOMPARE(DesktopWindow("", {}).handle(), HWND(0));
        QCOMPARE(DesktopWindow("a/b", {}).handle(), HWND(0));
    }

    void sendWaitsForTheHandlerAndPostDoesNot()
    {
        PeerWindow peer("TPeer");
        QVERIFY(peer.handle());
        QCOMPARE(SendMessageA(peer.handle(), WM_USER + 7, 41, -5), LRESULT(42));

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(SendMessageA(peer.handle(), kSlowAnswer, 400, 0), LRESULT(42));
        // The peer sleeps 400 ms before it answers, so a send that returned sooner would not have
        // waited for the handler.
        QVERIFY(timer.elapsed() >= 400);

        // The posted message's handler waits for a file that is made only
        // once the post has returned: a post that waited would find it
        // never came.
        const QString signal = m_runtime->filePath("signal");
        const ATOM atom = GlobalAddAtomA(QFile::encodeName(signal).constData());
        // A message carries just numbers, so the path travels as an atom, and the handler turns it
        // back into a name.
        QVERIFY(PostMessageA(peer.handle(), kWaitForFile, atom, 0));
        QFile(signal).open(QIODevice::WriteOnly);
        // The posted message is handled after all, before or after this send.
        QCOMPARE(SendMessageA(peer.handle(), WM_USER + 8, 1, 0), LRESULT(2));
        QByteArray log;
        QTRY_VERIFY2((log += peer.output()).contains("file came"), log.constData());
        // Dropped only after the handler has reported the file. Deleting the atom earlier could
        // take the name away before the peer had read it.
        GlobalDeleteAtom(atom);
        QVERIFY(log.contains("got 1032 1 0"));
    }

    void windowsOfThisProcessAnswerDirectly()
    {
        int posted = 0;
        DesktopWindow window("TLocal", [&](TMessage& message) {
            if (message.Msg == WM_USER + 2)
                ++posted;
            message.Result = static_cast<LRESULT>(message.WParam * 3);
        });
        // The window lives in this thread and no event loop is running here, so the answer, 5
        // times 3, can only come from a direct call of the handler.
        QCOMPARE(SendMessageA(window.handle(), WM_USER + 1, 5, 0), LRESULT(15));
        QVERIFY(PostMessageA(window.handle(), WM_USER + 2, 0, 0));
        // A post has to stay in the queue until the event loop runs. The macro on the next line
        // runs it while it waits, and only then may the count go up.
        QCOMPARE(posted, 0);
        QTRY_COMPARE(posted, 1);
    }

    void deadWindowsAreSkipped()
    {
        HWND dead = 0;
        qint64 deadPid = 0;
        {
            PeerWindow peer("TKalamoForm");
            dead = peer.handle();
            deadPid = peer.process().processId();
            QVERIFY(dead);
            QCOMPARE(enumerate(), std::vector<HWND> {dead});
            ::kill(static_cast<pid_t>(deadPid), SIGKILL);
            // Until a killed child has been waited for, it remains as a zombie and its pid still
            // counts as existing. Without this line the window could still look alive in the
            // checks that follow.
            peer.process().waitForFinished();
        }
        // What a process killed between bind and rename leaves behind.
        const QString directory = QString::fromStdString(desktop::userDirectoryPath());
        const QString unfinished = QStringLiteral("%1/t.77.%2.TKalamoForm").arg(directory).arg(deadPid);
        QFile file(unfinished);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Left a while ago: one just made may still be on its way to its
        // place.
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        file.close();

        DesktopWindow alive("TKalamoForm", {});
        QCOMPARE(enumerate(), std::vector<HWND> {alive.handle()});
        QVERIFY(!QFile::exists(unfinished));
        // Sockets are listed only with the QDir::System filter. One entry is left, that of the
        // living window, so the dead one's was removed and not merely skipped.
        QCOMPARE(QDir(directory).entryList({"w.*"}, QDir::System).size(), 1);
        // A dead handle has to give the plain failure of each call and not an endless wait: 0 for
        // a send, false for a post, and no class name.
        QCOMPARE(SendMessageA(dead, WM_USER, 0, 0), LRESULT(0));
        QVERIFY(!PostMessageA(dead, WM_USER, 0, 0));
        QCOMPARE(className(dead), std::string());
    }

    void refusedEntryOfALiveProcessIsDropped()
    {
        // A socket under a window's name that nobody listens on (our pid, so
        // it looks alive): a send fails and the entry is forgotten.
        desktop::Fd dir = desktop::openUserDirectory();
        QVERIFY(dir);
        // An entry is named after the handle in hexadecimal, the pid and the class, with dots
        // between them. This one gives the handle 0xffff that is expected below.
        const std::string name = "w.ffff." + std::to_string(::getpid()) + ".TKalamoForm";
        desktop::Fd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
            desktop::pathInDirectory(dir.get(), name).c_str());
        // Binding creates the socket file, but without a call of listen the kernel refuses
        // connections to it. That is why the entry is listed at first and fails on the first send.
        QCOMPARE(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(enumerate(), std::vector<HWND> {0xffff});
        QCOMPARE(SendMessageA(0xffff, WM_USER, 0, 0), LRESULT(0));
        QCOMPARE(enumerate(), std::vector<HWND> {});
    }

    void malformedFramesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        desktop::Frame frame {desktop::FrameKind::Send, WM_USER + 5, 1, 0, {}};
        const std::string good = desktop::encodeFrame(frame);
        QTest::addRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n");
        QTest::addRow("truncated") << QByteArray(good.data(), 20);
        std::string version = good;
        version[4] = 9;
        QTest::addRow("unknown version") << QByteArray::fromStdString(version);
        std::string oversized = good;
        // These four bytes are the length of the payload. The value claims some two billion bytes
        // that never come, so the receiver must turn it down by the number and not wait for the
        // data.
        oversized[28] = oversized[29] = oversized[30] = oversized[31] = '\x7f';
        QTest::addRow("oversized payload") << QByteArray::fromStdString(oversized);
        // This frame is well formed, and just its kind is wrong for a window. It shows that the
        // receiver looks at the kind as well as at the layout.
        frame.kind = desktop::FrameKind::Reply;
        QTest::addRow("reply sent to a window") << QByteArray::fromStdString(desktop::encodeFrame(frame));
    }

    void malformedFramesAreDropped()
    {
        QFETCH(QByteArray, bytes);
        PeerWindow peer("TPeer");
        QVERIFY(peer.handle());
        {
            desktop::Fd dir = desktop::openUserDirectory();
            // Builds the name of the peer's socket from its handle, pid and class, so that raw
            // bytes can be sent to it without the checks of the sending functions.
            const std::string name = "w." + QByteArray::number(qulonglong(peer.handle()), 16).toStdString()
                + "." + std::to_string(peer.process().processId()) + ".TPeer";
            desktop::Fd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                desktop::pathInDirectory(dir.get(), name).c_str());
            QCOMPARE(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            // The peer may close the connection while bytes are still on the way. With
            // MSG_NOSIGNAL that gives an error here instead of a SIGPIPE, which would end the
            // whole test run.
            QCOMPARE(
                ::send(socket.get(), bytes.constData(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
            ::shutdown(socket.get(), SHUT_WR);
            char reply[64];
            // The peer closes without an answer.
            QCOMPARE(::recv(socket.get(), reply, sizeof reply, 0), ssize_t(0));
        }
        // A normal message afterwards shows that the bad bytes neither ended the peer nor kept it
        // busy. The log must have this one, 1030, but not 1029, the number inside the damaged
        // frames.
        QCOMPARE(SendMessageA(peer.handle(), WM_USER + 6, 9, 0), LRESULT(10));
        const QByteArray log = peer.output();
        QVERIFY2(!log.contains("got 1029"), log.constData());
        QVERIFY(log.contains("got 1030 9 0"));
    }

    void refusedDirectories_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addRow("wider than 0700") << "mode"
                                         << "is open to other users (mode 0750, not 0700)";
        QTest::addRow("symbolic link") << "symlink"
                                       << "is a symbolic link, not a folder";
        QTest::addRow("not a directory") << "file"
                                         << "is not a folder";
        QTest::addRow("owned by someone else") << "owner"
                                               << "belongs to another user (uid 65534)";
    }

    void refusedDirectories()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The obstacle is put in place before the first call into the library, which would
        // otherwise create the folder itself in good order.
        const QByteArray dir = QFile::encodeName(m_runtime->path()) + "/kalamo";
        if (kind == "mode") {
            QCOMPARE(::mkdir(dir.constData(), 0700), 0);
            // Set in a step of its own because mkdir takes the umask off its mode, and a strict
            // umask would leave 0700, which is accepted.
            QCOMPARE(::chmod(dir.constData(), 0750), 0);
        } else if (kind == "symlink") {
            const QByteArray target = QFile::encodeName(m_runtime->path()) + "/elsewhere";
            // The target is a private folder of this user, so the link itself is the one thing
            // left to object to.
            QCOMPARE(::mkdir(target.constData(), 0700), 0);
            QCOMPARE(::symlink(target.constData(), dir.constData()), 0);
        } else if (kind == "file") {
            QFile file(QString::fromLocal8Bit(dir));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can give a directory to another user");
            QCOMPARE(::mkdir(dir.constData(), 0700), 0);
            QCOMPARE(::chown(dir.constData(), 65534, 65534), 0);
        }
        QCOMPARE(RegisterWindowMessageA("Editor: find previous instance"), 0u);
        // The user is told which folder, and what is wrong with it.
        QCOMPARE(QString::fromStdString(desktop::lastError()), QString::fromLocal8Bit(dir) + " " + reason);
        // The atoms and windows use the same folder, so they have to refuse it as the registered
        // messages do.
        QCOMPARE(GlobalAddAtomA("/tmp/x"), ATOM(0));
        QCOMPARE(DesktopWindow("TKalamoForm", {}).handle(), HWND(0));
        QVERIFY(!EnumWindows(collect, 0));
    }

    void folderWithoutARuntimeDirectory_data()
    {
        QTest::addColumn<QString>("runtime"); // "unset", or "foreign": a folder of another user
        QTest::addRow("no XDG_RUNTIME_DIR") << "unset";
        QTest::addRow("XDG_RUNTIME_DIR of another user") << "foreign";
    }

    void folderWithoutARuntimeDirectory()
    {
        QFETCH(QString, runtime);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        // Runs at every way out of the function, also when a check fails or QSKIP leaves early, so
        // later tests do not see the temporary cache folder.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", savedCache); });
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        if (runtime == "unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can give a directory to another user");
            QCOMPARE(::chown(QFile::encodeName(m_runtime->path()).constData(), 65534, 65534), 0);
        }
        // In our own cache folder, where nobody else can make it first; the
        // host name keeps machines that share a home folder apart.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // The name in host is terminated however long it is: the array starts as zeros, and
        // gethostname is given one byte less than its size.
        const QString expected = cache.path() + "/kalamo-" + QString::fromLatin1(host);
        QCOMPARE(QString::fromStdString(desktop::userDirectoryPath()), expected);
        QVERIFY(RegisterWindowMessageA("Editor: find previous instance") != 0);
        struct stat st { };
        // lstat looks at the entry itself, so a symbolic link to a folder would fail the check
        // below, where stat would let it pass.
        QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Also in the row where the variable names a folder of another user, nothing may have been
        // created in there.
        QVERIFY(!QFile::exists(m_runtime->path() + "/kalamo"));
    }

    void handleCounter_data()
    {
        QTest::addColumn<QByteArray>("counter"); // "live-1": just below the live window's handle
        // Eight bytes of ones are the largest 64-bit counter, and adding one gives 0, the value
        // that stands for no window.
        QTest::addRow("all ones") << QByteArray(8, '\xff');
        QTest::addRow("torn to three bytes") << QByteArray("\x05\x00\x00", 3);
        QTest::addRow("behind a live window") << QByteArray("live-1");
    }

    void handleCounter()
    {
        QFETCH(QByteArray, counter);
        DesktopWindow live("TLive", [](TMessage& message) { message.Result = 1; });
        QVERIFY(live.handle());
        // The handle of the live window is known only now, so the table has a placeholder. The
        // counter is set one below that handle, which makes the live window's own number the next
        // in line.
        if (counter == "live-1")
            counter = QByteArray::fromStdString(desktop::encodeHandleCounter(live.handle() - 1));
        writeTableFile("handles", counter.toStdString());

        DesktopWindow next("TNext", [](TMessage& message) { message.Result = 2; });
        QVERIFY(next.handle() != 0);
        // Whatever state the counter is in, a new window must not take over the number of one that
        // is still open, or messages would go to the wrong one.
        QVERIFY(next.handle() != live.handle());
        QCOMPARE(enumerate().size(), std::size_t(2));
        QCOMPARE(className(next.handle()), std::string("TNext"));
        // The two handlers answer with different numbers, so this also shows that each handle
        // still leads to its own window.
        QCOMPARE(SendMessageA(live.handle(), WM_USER, 0, 0), LRESULT(1));
        QCOMPARE(SendMessageA(next.handle(), WM_USER, 0, 0), LRESULT(2));
    }

    void entryOfAProcessInAnotherPidNamespace()
    {
        // A pid that means nothing here, as a pid of another namespace would.
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForFinished());
        // QProcess gives 0 as the pid when its program is no longer running, hence the fixed
        // number to fall back on.
        const qint64 foreignPid = ended.processId() ? ended.processId() : 999999;
        desktop::Fd dir = desktop::openUserDirectory();
        QVERIFY(dir);
        // Makes an entry as a window would, listening or merely bound. The caller has to keep the
        // returned descriptor, because closing it would end the listening. On failure it is empty,
        // which the check after both calls catches.
        auto bindEntry = [&](const std::string& name, bool listening) {
            desktop::Fd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                desktop::pathInDirectory(dir.get(), name).c_str());
            if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return desktop::Fd();
            // Once a socket listens, the kernel completes connections up to the backlog by itself.
            // The entry therefore answers a probe although nothing here ever accepts.
            if (listening && ::listen(socket.get(), 4) != 0)
                return desktop::Fd();
            return socket;
        };
        const std::string alive = "w.aa." + std::to_string(foreignPid) + ".TKalamoForm";
        const std::string dead = "w.bb." + std::to_string(foreignPid) + ".TKalamoForm";
        desktop::Fd listening = bindEntry(alive, true);
        desktop::Fd closed = bindEntry(dead, false);
        QVERIFY(listening && closed);

        // The one that takes connections stays, whatever its pid says; the
        // one that refuses them goes.
        QCOMPARE(enumerate(), std::vector<HWND> {0xaa});
        const QString directory = QString::fromStdString(desktop::userDirectoryPath());
        QVERIFY(QFile::exists(directory + "/" + QString::fromStdString(alive)));
        QVERIFY(!QFile::exists(directory + "/" + QString::fromStdString(dead)));
        // The second listing shows that the probe did not harm the entry that was kept.
        QCOMPARE(enumerate(), std::vector<HWND> {0xaa});
    }

    void stoppedWindowIsNotWaitedForEver()
    {
        PeerWindow peer("TPeer");
        QVERIFY(peer.handle());
        const pid_t pid = static_cast<pid_t>(peer.process().processId());
        // A stopped process keeps its listening socket, so connecting still works and just the
        // answer fails to come. This is the case in which a send without a limit would hang.
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // If a check below fails, the peer is still woken up again. When it is already running,
        // the second SIGCONT changes nothing.
        const auto resume = qScopeGuard([&] { ::kill(pid, SIGCONT); });

        QElapsedTimer timer;
        timer.start();
        // Starts at a value that is not expected, so the 0 checked later must have been stored by
        // the call that gave up.
        LRESULT result = -1;
        QCOMPARE(
            SendMessageChecked(peer.handle(), WM_USER + 6, 1, 0, &result, 1000), SendOutcome::NotResponding);
        QVERIFY(timer.elapsed() >= 1000);
        QCOMPARE(result, LRESULT(0));
        // A post is queued all the same, to be handled once it runs again.
        QVERIFY(PostMessageA(peer.handle(), WM_USER + 7, 2, 0));

        QCOMPARE(::kill(pid, SIGCONT), 0);
        // The peer works again at once: 3 comes back as 4. Its log must then have the post, 1031,
        // but not the send that was given up, 1030.
        QCOMPARE(SendMessageChecked(peer.handle(), WM_USER + 8, 3, 0, &result, 1000), SendOutcome::Answered);
        QCOMPARE(result, LRESULT(4));
        // The send that was given up is not acted on late: its sender has
        // gone.
        QByteArray log;
        QTRY_VERIFY2((log += peer.output()).contains("got 1031 2 0"), log.constData());
        QVERIFY2(!log.contains("got 1030"), log.constData());
    }

    void busyWindowIsWaitedFor()
    {
        // More posts than the window takes connections, each handled slowly:
        // the send waits in the backlog behind them (some 6 s) for longer
        // than its silence bound, while the window shows with every message
        // that it is alive. The bound is many heartbeats long, so that a
        // machine busy enough to hold the window back for a moment does not
        // make it look silent.
        PeerWindow peer("TPeer");
        QVERIFY(peer.handle());
        // The number follows the window's own limit, so some posts are bound to wait outside even
        // if that limit is changed.
        const int posts = DesktopWindow::kMaxConnections + 60;
        for (int i = 0; i < posts; ++i)
            QVERIFY(PostMessageA(peer.handle(), kSlowAnswer, 20, 0));
        constexpr int silenceMs = 2000;
        QElapsedTimer timer;
        timer.start();
        LRESULT result = 0;
        QCOMPARE(
            SendMessageChecked(peer.handle(), WM_USER + 5, 7, 0, &result, silenceMs), SendOutcome::Answered);
        QCOMPARE(result, LRESULT(8));
        // The whole wait was longer than the bound and the send still succeeded. So the bound
        // measures silence and not the total time, and a change to a plain timeout would fail
        // here.
        QVERIFY(timer.elapsed() > silenceMs);
    }

    void activationTokenGoesWithTheNextMessage()
    {
        PeerWindow peer("TPeer");
        QVERIFY(peer.handle());
        // The two variables are where a Linux desktop leaves the token for a program it has
        // started: the first for startup notification under X11, the second for Wayland.
        qputenv("DESKTOP_STARTUP_ID", "launcher-42_TIME1234");
        qputenv("XDG_ACTIVATION_TOKEN", "wayland-token");
        const auto restore = qScopeGuard([] {
            qunsetenv("DESKTOP_STARTUP_ID");
            qunsetenv("XDG_ACTIVATION_TOKEN");
        });
        AllowSetForegroundWindow(peer.handle());
        QVERIFY(PostMessageA(peer.handle(), WM_USER + 9, 0, 0));
        QByteArray log;
        QTRY_VERIFY2((log += peer.output()).contains("got 1033"), log.constData());
        // The peer prints the token right after the "got" line and flushes both together, so it
        // can be looked for as soon as that line is there.
        QVERIFY2(log.contains("token launcher-42_TIME1234 wayland-token"), log.constData());
        // Granted once, for the next message only.
        log.clear();
        QCOMPARE(SendMessageA(peer.handle(), WM_USER + 10, 0, 0), LRESULT(1));
        QTRY_VERIFY2((log += peer.output()).contains("got 1034"), log.constData());
        QVERIFY2(!log.contains("token"), log.constData());
        // What is not token text does not travel.
        qputenv("DESKTOP_STARTUP_ID", "two words");
        // With this variable gone, the startup id with its blank is all that could be sent. The
        // message still has to arrive, but without a token.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        AllowSetForegroundWindow(peer.handle());
        log.clear();
        QCOMPARE(SendMessageA(peer.handle(), WM_USER + 11, 0, 0), LRESULT(1));
        QTRY_VERIFY2((log += peer.output()).contains("got 1035"), log.constData());
        QVERIFY2(!log.contains("token"), log.constData());
    }

    void activationTokenText_data()
    {
        QTest::addColumn<QByteArray>("startupId");
        QTest::addColumn<qlonglong>("timestamp"); // -1: none
        QTest::addRow("plain") << QByteArray("kalamo-1-host_TIME123456") << 123456ll;
        QTest::addRow("last _TIME counts") << QByteArray("a_TIME1_TIME5") << 5ll;
        // This row and the next stand on both sides of the limit of 32 bits: 4294967295 is the
        // last time accepted, and one more counts as none.
        QTest::addRow("largest X time") << QByteArray("x_TIME4294967295") << 4294967295ll;
        QTest::addRow("past 32 bits") << QByteArray("x_TIME4294967296") << -1ll;
        QTest::addRow("no time") << QByteArray("kalamo-1-host") << -1ll;
        QTest::addRow("time 0 is no time") << QByteArray("x_TIME0") << -1ll;
        QTest::addRow("not digits") << QByteArray("x_TIME12x") << -1ll;
        QTest::addRow("empty time") << QByteArray("x_TIME") << -1ll;
    }

    void activationTokenText()
    {
        QFETCH(QByteArray, startupId);
        QFETCH(qlonglong, timestamp);
        const std::optional<std::uint32_t> time = desktop::startupIdTimestamp(startupId.toStdString());
        // A missing time becomes -1 to match the table, a value that no 32-bit time can have.
        QCOMPARE(time ? qlonglong(*time) : -1ll, timestamp);
        // Whatever it holds, it travels whole and comes back the same.
        const desktop::ActivationToken token {startupId.toStdString(), "w"};
        const std::string payload = desktop::encodeActivationToken(token);
        QVERIFY(desktop::decodeActivationToken(payload) == token);
        // A cut one is refused, or (cut between fields) is less.
        for (std::size_t size = 1; size < payload.size(); ++size) {
            const std::optional<desktop::ActivationToken> cut
                = desktop::decodeActivationToken(payload.substr(0, size));
            // A cut between two fields can still be decoded, so the test does not ask for a
            // refusal. It asks that a shortened token is never taken for the whole one.
            QVERIFY(!cut || !(*cut == token));
        }
    }

    void directoryIsCreatedPrivate()
    {
        QVERIFY(RegisterWindowMessageA("x") != 0);
        struct stat st { };
        QCOMPARE(::lstat((QFile::encodeName(m_runtime->path()) + "/kalamo").constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

private:
    // Overwrites a table behind the library's back. The folder must exist already. A failed check
    // in here returns from this helper alone: the test is marked as failed, but its caller goes
    // on.
    static void writeTableFile(const char* name, const std::string& bytes)
    {
        QFile file(QString::fromStdString(desktop::userDirectoryPath()) + "/" + name);
        // Truncating matters for contents shorter than the old ones. Otherwise the three bytes of
        // a torn counter would be followed by the rest of the former one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }

    // The folder on disk lives as long as this object: it is removed when init puts a new one in
    // its place or when the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

int main(int argc, char** argv)
{
    // Decided before any application object exists, since most peer commands need none and the
    // window command makes its own. The count is checked first, because peerMain reads argv[2]
    // without looking.
    if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0)
        return peerMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
