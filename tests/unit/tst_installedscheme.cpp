// Where an installed program looks for the highlight scheme shipped with
// Kalamo: the tools sit in bin/, the editor's entry a level deeper in
// libexec/kalamo/, and both must reach the one share/kalamo/ of their prefix.

#include "platform/registry/Registry.h"

#include <QTest>

class InstalledSchemeTest : public QObject {
    Q_OBJECT

private slots:
    void pathForProgram_data();
    void pathForProgram();
};

void InstalledSchemeTest::pathForProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("scheme");
    QTest::addRow("tool for every user") << "/usr/local/@bin/pas2rtf"
                                         << "/usr/local/@share/kalamo/highlight.reg";
    QTest::addRow("editor for every user") << "/usr/local/@libexec/kalamo/kalamo"
                                           << "/usr/local/@share/kalamo/highlight.reg";
    QTest::addRow("editor of a distribution") << "/usr/@libexec/kalamo/kalamo"
                                              << "/usr/@share/kalamo/highlight.reg";
    QTest::addRow("editor in the user's own prefix") << "/home/ann/.local/@libexec/kalamo/kalamo"
                                                     << "/home/ann/.local/@share/kalamo/highlight.reg";
    QTest::addRow("tool in the user's own prefix") << "/home/ann/.local/@bin/dfmconv"
                                                   << "/home/ann/.local/@share/kalamo/highlight.reg";
    // A build tree has nothing there, and takes the compiled-in copy.
    QTest::addRow("build tree") << "/src/kalamo/build/app/kalamo"
                                << "/src/kalamo/build/share/kalamo/highlight.reg";
}

void InstalledSchemeTest::pathForProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, scheme);
    // The folders the build installs into.
    for (QString* path : {&program, &scheme}) {
        path->replace(QStringLiteral("@bin"), QStringLiteral(KALAMO_INSTALL_BINDIR));
        path->replace(QStringLiteral("@libexec"), QStringLiteral(KALAMO_INSTALL_LIBEXECDIR));
        path->replace(QStringLiteral("@share"), QStringLiteral(KALAMO_INSTALL_DATADIR));
    }
    QCOMPARE(installedSettingsPath(program), scheme);
}

QTEST_GUILESS_MAIN(InstalledSchemeTest)
#include "tst_installedscheme.moc"
