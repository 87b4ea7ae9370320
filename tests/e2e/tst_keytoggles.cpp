// The status bar's key panels on a real X display: Caps Lock and Num Lock
// pressed for real (xdotool through the X server's keyboard), read back
// from the running program's status bar, and Insert, which the program
// keeps itself.

#include "support/KalamoState.h"
#include "support/XSession.h"

#include <QTemporaryDir>
#include <QTest>

using namespace e2e;

namespace {
enum { InsertPanel = 3, CapsPanel = 4, NumPanel = 5 };
}

class KeyTogglesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void togglesShowAsTheyArePressed();
    void togglesChangedElsewhereShowOnReturn();

private:
    // The key panels as the program shows them now.
    QStringList keyPanels();
    bool press(const QString& key) const { return m_x.xdotool({QStringLiteral("key"), key}) == 0; }
    bool focusKalamo() const
    {
        return m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId}) == 0;
    }

    XSession m_x;
    QTemporaryDir m_files;
    std::unique_ptr<KalamoProcess> m_kalamo;
    HWND m_window = 0;
    QString m_windowId;
};

void KeyTogglesTest::initTestCase()
{
    if (const QStringList missing = XSession::missingTools(WindowManager::Openbox); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    QVERIFY2(m_x.start(WindowManager::Openbox), qPrintable(m_x.error()));
    // This process asks the program through the same desktop directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_x.runtimeDir()));
    qputenv("KALAMO_TEST_HOOKS", "1");
    m_kalamo = std::make_unique<KalamoProcess>(m_x);
    m_kalamo->start();
    m_window = waitForKalamoWindow(m_files.filePath(QStringLiteral("state")));
    QVERIFY2(m_window, qPrintable(m_kalamo->output()));
    m_windowId
        = QString::number(describeKalamo(m_window, m_files.filePath(QStringLiteral("state"))).windowId);
    QVERIFY(focusKalamo());
}

QStringList KeyTogglesTest::keyPanels()
{
    const KalamoState state = describeKalamo(m_window, m_files.filePath(QStringLiteral("state")));
    if (state.status.size() != 7)
        return {};
    return state.status.mid(InsertPanel, 3);
}

void KeyTogglesTest::togglesShowAsTheyArePressed()
{
    // A fresh server has every lock off; Insert starts on.
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "", ""}));
    QVERIFY(press(QStringLiteral("Caps_Lock")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "CAP", ""}));
    QVERIFY(press(QStringLiteral("Num_Lock")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "CAP", "NUM"}));
    QVERIFY(press(QStringLiteral("Caps_Lock")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "", "NUM"}));
    QVERIFY(press(QStringLiteral("Num_Lock")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "", ""}));
    QVERIFY(press(QStringLiteral("Insert")));
    QTRY_COMPARE(keyPanels(), QStringList({"OVR", "", ""}));
    QVERIFY(press(QStringLiteral("Insert")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "", ""}));
}

void KeyTogglesTest::togglesChangedElsewhereShowOnReturn()
{
    // Caps Lock pressed while another program has the keyboard: the
    // program never sees the key, yet shows the lock once it next wakes.
    QProcess other;
    other.setProcessEnvironment(m_x.environment());
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("another program")});
    QStringList found;
    m_x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--class"), QStringLiteral("Xmessage")},
        &found);
    QVERIFY(!found.isEmpty());
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), found[0]}), 0);
    QVERIFY(press(QStringLiteral("Caps_Lock")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "CAP", ""}));
    QVERIFY(press(QStringLiteral("Caps_Lock")));
    QTRY_COMPARE(keyPanels(), QStringList({"INS", "", ""}));
    other.kill();
    other.waitForFinished(3000);
    QVERIFY(focusKalamo());
}

QTEST_GUILESS_MAIN(KeyTogglesTest)
#include "tst_keytoggles.moc"
