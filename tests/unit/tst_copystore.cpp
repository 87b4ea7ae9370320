// The copies of unsaved pages on disk: the file format read back with its
// bounds, the folder and its files kept private, copies of live instances
// left alone and those of dead ones found, and the folder attacked (links,
// another user's files, damaged copies, a full disk).

#include "platform/recovery/CopyStore.h"
#include "platform/recovery/PageCopy.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::FileSizeLimit;

namespace {

// Builds a fixed page for either kind. Only the owner varies, as it is taken from the process that
// makes the call, so a forked child must call this itself. The file page has plain text and a kept
// file state; the untitled one has RTF and no file state, which covers the absent optional.
PageCopy sampleCopy(bool untitled)
{
    PageCopy copy;
    copy.owner = CopyOwner::current();
    copy.writtenAt = 1'700'000'000'123;
    copy.order = 3;
    copy.untitled = untitled;
    copy.content = untitled ? CopyContent::Rtf : CopyContent::PlainText;
    copy.textFormat = {TextEncoding::CodePage, 1250, false, LineEnd::CrLf};
    // The path is raw bytes, not text: the file page's path holds \xb3, \xf3 and \xff, which are
    // not valid UTF-8 there, so a detour through QString would show up as a changed path. The
    // literal is split before "d" because d is a hex digit and would be taken into the \xf3
    // escape.
    copy.path = untitled ? QByteArray("Bez tytu\xc5\x82u2")
                         : QByteArray("/home/u/src/\xb3\xf3"
                                      "d\xff.pas");
    copy.caption = untitled ? QStringLiteral("Bez tytu\u0142u2*") : QStringLiteral("\u0142\u00f3d.pas*");
    copy.caret = 5;
    if (!untitled)
        copy.fileState = KeptFileState {
            66306, 1234567, 11, 1'700'000'000'999'999'999, 1'700'000'100'000'000'000, QByteArray(20, '\x5a')};
    copy.bytes = untitled ? QByteArray("{\\rtf1 abc}") : QByteArray("unit A;\r\nend.\r\n");
    return copy;
}

// Passes the bytes through a real file, since readPageCopy takes a descriptor. Errors in making
// the fixture end the run with qFatal, because QVERIFY returns no value and cannot be used here. A
// CopyError from the reader goes on to the caller.
PageCopy readBytes(const QByteArray& bytes, bool withContent = true)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    // Closed before the second open, so that buffered bytes are on disk when the reader looks at
    // the file's size and content.
    file.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    // Closes the descriptor when readPageCopy throws as well. The damage test makes it throw
    // several times for each byte of a copy, and would otherwise run out of descriptors.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    return readPageCopy(fd, withContent);
}

// Hidden and System are included so that a stray dot file or a dangling link also counts as a
// leftover. The order is by name, which puts "-1.copy" before ".lock" for one token, as '-' sorts
// before '.'.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Gives the permission bits of the entry itself, not of a link's target. If lstat fails, the
// zeroed struct yields 0, which matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// A store in a child process that writes one copy per caption and ends
// without a normal end, as a killed instance does.
void writeInDeadInstance(const QStringList& captions)
{
    // The store is made after the fork, so it belongs to the child. _exit runs no destructors, so
    // the copies and the lock file stay on disk. An empty list of captions leaves just the lock.
    const pid_t child = ::fork();
    if (child == 0) {
        CopyStore store;
        quint64 id = 0;
        for (const QString& caption : captions) {
            PageCopy copy = sampleCopy(false);
            copy.caption = caption;
            // Order counts from 0 and the id from 1: the first caption gets order 0 and id 1, the
            // second order 1 and id 2. Tests rely on this order when they compare what is found by
            // index.
            copy.order = static_cast<quint32>(id);
            store.write(++id, copy);
        }
        ::_exit(0);
    }
    // Waiting makes sure the files are complete on return, and that the child is collected and
    // gone from the process list. The uncollected case has a test of its own.
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

// Each test makes its own CopyStore objects over one shared folder, m_folder, which init() clears
// before every test function and data row. The stores find it through XDG_STATE_HOME, which forked
// children inherit. A second store in the same process stands for another running instance, and a
// forked child that has ended for a dead one.
class CopyStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_state;
    QString m_folder;

private slots:
    void init()
    {
        QVERIFY(m_state.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        m_folder = m_state.filePath(QStringLiteral("kalamo"));
        // A link or file left by the test before goes, never what it names.
        struct stat st { };
        // lstat also sees a dangling link. The "symbolic link" row leaves one, since its target
        // directory is deleted when that test returns, and a check that follows links would report
        // nothing there.
        if (::lstat(QFile::encodeName(m_folder).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                QDir(m_folder).removeRecursively();
            else
                QFile::remove(m_folder);
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("untitled");
        QTest::newRow("file page") << false;
        QTest::newRow("untitled page") << true;
    }
    // Compares field by field, so that a failure names the field that was lost on the way through
    // encodePageCopy and readPageCopy.
    void roundTrip()
    {
        QFETCH(bool, untitled);
        const PageCopy copy = sampleCopy(untitled);
        const PageCopy back = readBytes(encodePageCopy(copy));
        QCOMPARE(back.owner.pid, copy.owner.pid);
        QCOMPARE(back.owner.startTime, copy.owner.startTime);
        QCOMPARE(back.owner.bootId, copy.owner.bootId);
        QCOMPARE(back.owner.host, copy.owner.host);
        QCOMPARE(back.owner.token, copy.owner.token);
        QCOMPARE(back.writtenAt, copy.writtenAt);
        QCOMPARE(back.order, copy.order);
        QCOMPARE(back.untitled, copy.untitled);
        QCOMPARE(back.content, copy.content);
        QVERIFY(back.textFormat == copy.textFormat);
        QCOMPARE(back.path, copy.path);
        QCOMPARE(back.caption, copy.caption);
        QCOMPARE(back.caret, copy.caret);
        QCOMPARE(back.fileState.has_value(), copy.fileState.has_value());
        // The has_value comparison above returns from the test on a mismatch, so back.fileState
        // holds a value whenever this branch is taken.
        if (copy.fileState)
            QVERIFY(*back.fileState == *copy.fileState);
        QCOMPARE(back.bytes, copy.bytes);
        // Checked all the same, but not kept.
        QVERIFY(readBytes(encodePageCopy(copy), false).bytes.isEmpty());
    }

    // Every shortening and every changed byte is caught, whichever field
    // it falls in.
    void damagedCopiesAreRefused()
    {
        const QByteArray good = encodePageCopy(sampleCopy(false));
        // Starts at 0, so an empty file is refused too, and stops one byte short of the whole
        // copy.
        for (qsizetype n = 0; n < good.size(); ++n)
            QVERIFY_THROWS_EXCEPTION(CopyError, readBytes(good.left(n)));
        for (qsizetype i = 0; i < good.size(); ++i) {
            // A fresh copy each round keeps the damage to one byte. XOR with a value other than
            // zero changes the byte whatever it was.
            QByteArray bad = good;
            bad[i] = static_cast<char>(bad[i] ^ 0x41);
            QVERIFY_THROWS_EXCEPTION(CopyError, readBytes(bad));
        }
        QVERIFY_THROWS_EXCEPTION(CopyError, readBytes(good + 'x'));
    }

    // What the header claims is bounded before anything is read or made
    // ready for it, checksum or not.
    void lengthsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The rows patch a good copy at fixed offsets: 8 identifying bytes, the version at 8, the
        // header's length in four bytes at 12, and the header itself from 16. A change of this
        // layout must be followed here.
        const QByteArray good = encodePageCopy(sampleCopy(false));
        QByteArray version = good;
        version[8] = 2;
        QTest::newRow("later version") << version << "another version";
        QByteArray header = good;
        header[12] = header[13] = header[14] = header[15] = '\xff';
        QTest::newRow("header length") << header << "header is too long";
        QByteArray foreign = good;
        // The replacement is also 8 bytes long, so everything after it stays at its offset and
        // just the identification is wrong.
        foreign.replace(0, 8, "{\\rtf1 x");
        QTest::newRow("other program's file") << foreign << "no copy of a page";
        // The content's length is the u64 after the header.
        const quint32 headerLength = quint8(good[12]) | quint32(quint8(good[13])) << 8;
        // The length is stored least significant byte first, so 0x7f in byte 3 claims 0x7f000000,
        // or 2130706432 bytes. That passes the limit on a page's size but not the comparison with
        // the real file.
        QByteArray huge = good;
        for (int i = 0; i < 8; ++i)
            huge[16 + headerLength + i] = i == 3 ? '\x7f' : '\0';
        QTest::newRow("content past the file") << huge << "cut short";
        // A 1 in byte 7 claims 2 to the power of 56 bytes, which fails the limit on a page's size
        // itself.
        QByteArray past = good;
        for (int i = 0; i < 8; ++i)
            past[16 + headerLength + i] = i == 7 ? '\x01' : '\0';
        QTest::newRow("content past any page") << past << "too large";
    }
    void lengthsAreBounded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The type of the exception is not enough: these bytes also fail the checksum, which
        // throws CopyError too. The reason in the message shows that the bound was what stopped
        // the read.
        try {
            readBytes(bytes);
            QFAIL("read");
        } catch (const CopyError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(reason), error.what());
        }
    }

    // With a umask of 0 while the store is made, the folder's 0700 can only come from the store.
    // The copies are written under 022, where a plain create would give 0644, so their 0600 is the
    // store's doing as well.
    void copiesArePrivateAndGoAtANormalEnd()
    {
        ::umask(0);
        CopyStore store;
        ::umask(022);
        QVERIFY(store.usable());
        QCOMPARE(QString::fromStdString(store.folder()), m_folder);
        QCOMPARE(modeOf(m_folder), mode_t(0700));
        QVERIFY(store.write(1, sampleCopy(false)));
        QVERIFY(store.write(2, sampleCopy(true)));
        // A second write under the same id replaces the copy, so the listing below has two copies
        // and one lock.
        QVERIFY(store.write(2, sampleCopy(true)));
        const QString token = QString::fromLatin1(store.owner().tokenName());
        QCOMPARE(filesIn(m_folder), QStringList({token + "-1.copy", token + "-2.copy", token + ".lock"}));
        for (const QString& name : filesIn(m_folder))
            QCOMPARE(modeOf(m_folder + '/' + name), mode_t(0600));
        store.remove(1);
        QCOMPARE(filesIn(m_folder), QStringList({token + "-2.copy", token + ".lock"}));
        // Takes the lock along with the remaining copies, unlike remove().
        store.removeAll();
        QCOMPARE(filesIn(m_folder), QStringList());
    }

    // A folder that exists with mode 0777 is tightened and used, not refused. chmod sets the mode
    // after mkpath because it is not subject to the umask.
    void aFolderOpenToOthersIsClosed()
    {
        QVERIFY(QDir().mkpath(m_folder));
        ::chmod(QFile::encodeName(m_folder).constData(), 0777);
        CopyStore store;
        QVERIFY(store.usable());
        QCOMPARE(modeOf(m_folder), mode_t(0700));
    }

    void onlyDeadInstancesCopiesAreFound()
    {
        writeInDeadInstance({QStringLiteral("a.pas*"), QStringLiteral("b.pas*")});
        CopyStore live;
        // This copy must not be among those found: its store is still alive, though in the same
        // process as the one that searches.
        QVERIFY(live.write(1, sampleCopy(true)));

        CopyStore next;
        const std::vector<CopyStore::Found> found = next.findAbandoned();
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0].copy.caption, QStringLiteral("a.pas*"));
        QCOMPARE(found[1].copy.caption, QStringLiteral("b.pas*"));
        // findAbandoned gives what the header says and leaves the content out; readFound loads the
        // content of one entry when it is wanted.
        QVERIFY(found[0].copy.bytes.isEmpty());
        QCOMPARE(next.readFound(found[1]).bytes, sampleCopy(false).bytes);

        // Held while the first start settles them: a start meanwhile finds
        // nothing to offer.
        CopyStore meanwhile;
        QVERIFY(meanwhile.findAbandoned().empty());

        next.discardFound();
        const QString liveToken = QString::fromLatin1(live.owner().tokenName());
        // Names start with the owner's token, so any file that starts with none of the three
        // living tokens is a leftover of the dead instance, its lock included.
        for (const QString& name : filesIn(m_folder)) {
            const bool ours = name.startsWith(liveToken)
                || name.startsWith(QString::fromLatin1(next.owner().tokenName()))
                || name.startsWith(QString::fromLatin1(meanwhile.owner().tokenName()));
            QVERIFY2(ours, qPrintable(name));
        }
        QVERIFY(CopyStore().findAbandoned().empty());
    }

    void attackedFolderIsNotUsed_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("a file") << "file";
        // Giving a folder to another user takes root, so the row exists only then.
        if (::geteuid() == 0)
            QTest::newRow("another user's folder") << "owner";
    }
    // Whatever stands at the folder's path, the store must still be constructed and answer every
    // call: write() with false, findAbandoned() with nothing. The expected warning is registered
    // before the store is made, and the test fails if it does not come.
    void attackedFolderIsNotUsed()
    {
        QFETCH(QString, attack);
        QTemporaryDir elsewhere;
        const QByteArray folder = QFile::encodeName(m_folder);
        if (attack == u"link"_s) {
            QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), folder.constData()) == 0);
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(u"kalamo: copies of unsaved pages are not kept: "_s + m_folder
                    + u" is a symbolic link"_s));
        } else if (attack == u"file"_s) {
            QFile file(m_folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(
                    u"kalamo: copies of unsaved pages are not kept: "_s + m_folder + u": Not a directory"_s));
        } else {
            QVERIFY(QDir().mkpath(m_folder));
            QVERIFY(::chown(folder.constData(), 65534, 65534) == 0);
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(u"kalamo: copies of unsaved pages are not kept: "_s + m_folder
                    + u" belongs to another user (uid 65534)"_s));
        }
        CopyStore store;
        QVERIFY(!store.usable());
        QVERIFY(!store.write(1, sampleCopy(false)));
        QVERIFY(store.findAbandoned().empty());
        // In the link row this shows that nothing was written through the link into its target. In
        // the other rows the directory is simply unused.
        QCOMPARE(filesIn(elsewhere.path()), QStringList());
    }

    // Killed, an instance stays listed until its parent collects it, which
    // a launcher that does not wait never does: its copies are offered all
    // the same.
    void copiesOfAnUncollectedInstanceAreFound()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            CopyStore store;
            store.write(1, sampleCopy(false));
            ::_exit(0);
        }
        // In /proc/<pid>/stat the state letter follows the program's name in brackets, so ") Z "
        // means ended but not collected.
        const auto ended = [child] {
            QFile stat(u"/proc/%1/stat"_s.arg(child));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        };
        QTRY_VERIFY(ended());
        CopyStore next;
        // Counted before waitpid, while the child is still listed, and compared after it, so that
        // a failed comparison does not leave the child uncollected.
        const std::size_t found = next.findAbandoned().size();
        ::waitpid(child, nullptr, 0);
        QCOMPARE(found, std::size_t(1));
    }

    // An instance that is gone and kept no page left its lock, and perhaps
    // a copy cut short: the next start removes them, once the lock is old
    // enough not to be one a start has just made and not yet taken.
    void locksOfInstancesThatKeptNothingGo()
    {
        const auto backdate = [](const QString& path) {
            const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
            return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
        };
        // Finds the new lock as the difference between the folder's listings before and after a
        // child that writes no copy. Returns the first 32 characters of its name, the token, from
        // which the names of the instance's other files are built.
        const auto lockOfDeadInstance = [&](bool old) {
            const QStringList before = filesIn(m_folder);
            writeInDeadInstance({});
            QStringList now = filesIn(m_folder);
            for (const QString& name : before)
                now.removeOne(name);
            if (now.size() != 1 || !now[0].endsWith(u".lock"_s))
                qFatal("no lock of its own: %s", qPrintable(now.join(u' ')));
            if (old && !backdate(m_folder + '/' + now[0]))
                qFatal("cannot date the lock back");
            return now[0].left(32);
        };
        const QString gone = lockOfDeadInstance(true);
        QFile cutShort(m_folder + '/' + gone + u"-4.tmp"_s);
        QVERIFY(cutShort.open(QIODevice::WriteOnly));
        cutShort.close();
        const QString justMade = lockOfDeadInstance(false);
        // One that kept a copy, whose lock goes only with its copies.
        writeInDeadInstance({u"kept.pas*"_s});
        CopyStore live;
        QVERIFY(live.usable());
        const QString liveLock = QString::fromLatin1(live.owner().tokenName()) + u".lock"_s;
        // The lock of a living instance is dated back as well, to show that age alone does not
        // condemn a lock.
        QVERIFY(backdate(m_folder + '/' + liveLock));

        CopyStore next;
        const std::vector<CopyStore::Found> found = next.findAbandoned();
        QCOMPARE(found.size(), std::size_t(1));
        const QStringList left = filesIn(m_folder);
        QVERIFY2(!left.contains(gone + u".lock"_s), qPrintable(left.join(u' ')));
        QVERIFY2(!left.contains(gone + u"-4.tmp"_s), qPrintable(left.join(u' ')));
        QVERIFY(left.contains(justMade + u".lock"_s));
        QVERIFY(left.contains(liveLock));
        QVERIFY(left.contains(QString::fromStdString(found[0].name)));
        next.discardFound();
        QVERIFY(!filesIn(m_folder).contains(QString::fromStdString(found[0].name)));
    }

    // What does not pass is left where it is, with a warning naming it; the
    // good copy beside it is still found.
    void badFilesAreSkipped()
    {
        writeInDeadInstance({QStringLiteral("good.pas*")});
        const QStringList written = filesIn(m_folder).filter(QStringLiteral(".copy"));
        QCOMPARE(written.size(), 1);
        const QString token = written[0].left(32);
        QFile good(m_folder + '/' + written[0]);
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray bytes = good.readAll();

        const auto put = [&](const QString& name, const QByteArray& content) {
            QFile file(m_folder + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        QByteArray flipped = bytes;
        flipped[flipped.size() - 33] = static_cast<char>(flipped[flipped.size() - 33] ^ 1); // in the content
        put(token + "-7.copy", flipped);
        put(token + "-8.copy", "some text\n");
        // The content is a valid copy, so the name alone is what makes this file be skipped.
        put(QStringLiteral("notes.copy"), bytes);
        // Named for another owner than the one inside.
        put(QStringLiteral("0123456789abcdef0123456789abcdef-1.copy"), bytes);
        // The link leads to the good copy, so its content would pass; it is skipped for being a
        // link.
        QVERIFY(::symlink(QFile::encodeName(good.fileName()).constData(),
                    QFile::encodeName(m_folder + '/' + token + "-9.copy").constData())
            == 0);
        const QString at = m_folder + '/';
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"kalamo: "_s + at
                + u"0123456789abcdef0123456789abcdef-1.copy: skipped: its owner is not "_s
                  u"the one its name says"_s));
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"kalamo: "_s + at + token + u"-7.copy: skipped: its checksum does not match"_s));
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"kalamo: "_s + at + token + u"-8.copy: skipped: it is no copy of a page"_s));
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"kalamo: "_s + at + token + u"-9.copy: skipped: it is a symbolic link"_s));
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(u"kalamo: "_s + at + u"notes.copy: skipped: it is no copy of a page"_s));
        if (::geteuid() == 0) {
            put(token + "-6.copy", bytes);
            QVERIFY(::chown(QFile::encodeName(at + token + "-6.copy").constData(), 65534, 65534) == 0);
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(u"kalamo: "_s + at + token + u"-6.copy: skipped: it belongs to another user"_s));
        }

        CopyStore store;
        const std::vector<CopyStore::Found> found = store.findAbandoned();
        // Exactly one: the good copy is not lost among the bad ones, nor found a second time
        // through the link or the duplicates of its bytes.
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0].copy.caption, QStringLiteral("good.pas*"));
        store.discardFound();
        // Only what was found goes.
        QVERIFY(!QFile::exists(good.fileName()));
        QVERIFY(QFile::exists(at + token + "-7.copy"));
        QVERIFY(QFile::exists(at + "notes.copy"));
    }

    // The first copy fits under the 16 KiB limit and the second, with 64 KiB of content, does not,
    // so the write breaks off partway. The test then checks that the former copy is unchanged byte
    // for byte and that no .tmp file stays behind.
    void aFullDiskKeepsTheFormerCopy()
    {
        CopyStore store;
        PageCopy first = sampleCopy(false);
        QVERIFY(store.write(1, first));
        const QString name = m_folder + '/' + QString::fromLatin1(store.owner().tokenName()) + "-1.copy";
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        PageCopy larger = first;
        larger.bytes = QByteArray(64 * 1024, 'x');
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"kalamo: the copy of the unsaved page "_s + first.caption + u" cannot be kept in "_s
                + m_folder + u": cannot write it: File too large"_s));
        {
            // By default SIGXFSZ ends the process, so it must be ignored before the limit is in
            // force; the write then fails with EFBIG, the "File too large" in the warning.
            std::signal(SIGXFSZ, SIG_IGN);
            const FileSizeLimit limit(16 * 1024);
            QVERIFY(limit.set());
            QVERIFY(!store.write(1, larger));
            // Warned once, not at every try.
            QVERIFY(!store.write(1, larger));
        }
        // The block above has ended and with it the limit, so the writes from here on have their
        // room back.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(filesIn(m_folder).filter(QStringLiteral(".tmp")), QStringList());
        // The same page is accepted once there is room: earlier failures do not make the store
        // give up on an id.
        QVERIFY(store.write(1, larger));
        store.removeAll();
    }
};

QTEST_GUILESS_MAIN(CopyStoreTest)
#include "tst_copystore.moc"
