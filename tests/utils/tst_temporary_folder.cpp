// The run's temporary folder against real folders, links, owners and processes: where it is made, how it fails
// when the system's folder cannot be used, what the start removes, and that a killed run leaves nothing behind
// once the next one has started.
#include "utils/temporary_folder.h"

#include "folder_tree.h"
#include "test_data.h"
#include "update_package_builder.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Error text shared by RunFolder, CreateFile and CreateFolder when the system folder fails; %1 is
// the folder as set in TMPDIR, %2 the reason.
const QString Unusable = QStringLiteral("The temporary folder %1 cannot be used: %2");

// Permission bits of the path itself, link or not, since lstat does not follow links; the mask
// keeps rwx together with setuid, setgid and sticky. A path that cannot be read gives 0, which
// never equals the modes compared.
mode_t permissions(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Fails the running test if the file cannot be opened or not every byte is written.
    QCOMPARE(file.write(data), data.size());
}

// The id of a process that has ended and been reaped.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    process.waitForStarted();
    const qint64 id = process.processId();
    process.waitForFinished();
    return id;
}

} // namespace

class TestTemporaryFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void systemFolder_data();
    void systemFolder();
    void runFolderIsOwnerOnly();
    void runFolderFollowsTheSystemFolder();
    void unusableSystemFolder_data();
    void unusableSystemFolder();
    void leftovers_data();
    void leftovers();
    void killedRunLeavesNothing();

private:
    // Canonical form of the per-test system folder, to match the resolved parent folder that
    // RunFolder reports.
    QString temp() const { return QFileInfo(m_temp->path()).canonicalFilePath(); }
    // A run of the stand-in program; its run folder once it has started.
    QString startRun(QProcess &run);

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QTemporaryDir> m_outside;
    // An empty optional means TMPDIR was not set at all, kept apart from set-but-empty so that
    // cleanup restores the exact state.
    std::optional<QByteArray> m_previousTmp;
    QString m_previousCurrent;
    // Child processes started by killedRunLeavesNothing, owned here so that cleanup kills and
    // deletes them even when a check returns early.
    QList<QProcess *> m_runs;
};

void TestTemporaryFolder::init()
{
    // TMPDIR will point at m_temp, so run folders are made there; m_outside is an unrelated folder
    // used as the current folder and as a link target.
    m_outside = std::make_unique<QTemporaryDir>();
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid() && m_outside->isValid());
    m_previousTmp = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    m_previousCurrent = QDir::currentPath();
    // Anything written where it does not belong would land here.
    QVERIFY(QDir::setCurrent(m_outside->path()));
}

void TestTemporaryFolder::cleanup()
{
    // Children are killed and waited for before the folders go, so nothing still writes into them.
    for (QProcess *run : std::as_const(m_runs)) {
        run->kill();
        run->waitForFinished();
        delete run;
    }
    m_runs.clear();
    QDir::setCurrent(m_previousCurrent);
    if (m_previousTmp)
        qputenv("TMPDIR", *m_previousTmp);
    else
        qunsetenv("TMPDIR");
    m_temp.reset();
    m_outside.reset();
}

void TestTemporaryFolder::systemFolder_data()
{
    QTest::addColumn<std::optional<QByteArray>>("variable");
    QTest::addColumn<QString>("folder");

    // Unset and empty both fall back to /tmp.
    QTest::newRow("not set") << std::optional<QByteArray>() << QStringLiteral("/tmp");
    QTest::newRow("empty") << std::optional<QByteArray>("") << QStringLiteral("/tmp");
    QTest::newRow("set") << std::optional<QByteArray>("/var/tmp") << QStringLiteral("/var/tmp");
    // The cleaning is lexical only: x need not exist, since no link is followed.
    QTest::newRow("cleaned, never resolved")
        << std::optional<QByteArray>("/var//x/../tmp/") << QStringLiteral("/var/tmp");
    QTest::newRow("relative: under the current folder")
        << std::optional<QByteArray>("scratch") << QStringLiteral("<current>/scratch");
}

void TestTemporaryFolder::systemFolder()
{
    QFETCH(std::optional<QByteArray>, variable);
    QFETCH(QString, folder);
    if (variable)
        qputenv("TMPDIR", *variable);
    else
        qunsetenv("TMPDIR");
    // The current folder is m_outside, as set by init.
    QCOMPARE(TemporaryFolder::SystemFolder(), folder.replace(QStringLiteral("<current>"), QDir::currentPath()));
}

void TestTemporaryFolder::runFolderIsOwnerOnly()
{
    const Utils::Result<QString> run = TemporaryFolder::RunFolder();
    QVERIFY2(run.Success(), qPrintable(run.Error()));
    // The run folder is made directly in TMPDIR.
    QCOMPARE(QFileInfo(run.Data()).path(), temp());
    const QRegularExpression name(
        QStringLiteral("^orba-run-%1-[A-Za-z0-9]{6}$").arg(QCoreApplication::applicationPid()));
    QVERIFY2(name.match(QFileInfo(run.Data()).fileName()).hasMatch(), qPrintable(run.Data()));
    QCOMPARE(permissions(run.Data()), mode_t(0700));
    // Later calls return the same folder while it stays usable.
    QCOMPARE(TemporaryFolder::RunFolder().Data(), run.Data());

    // Each XXXXXX is replaced, so two calls give two files; the text around it is kept.
    const Utils::Result<QString> first = TemporaryFolder::CreateFile(QStringLiteral("orba-settings-XXXXXX.xml"));
    const Utils::Result<QString> second = TemporaryFolder::CreateFile(QStringLiteral("orba-settings-XXXXXX.xml"));
    const Utils::Result<QString> folder = TemporaryFolder::CreateFolder(QStringLiteral("orba-update-XXXXXX"));
    QVERIFY(first.Success() && second.Success() && folder.Success());
    QVERIFY(first.Data() != second.Data());
    for (const QString &file : {first.Data(), second.Data()}) {
        QCOMPARE(QFileInfo(file).path(), run.Data());
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("orba-settings-")));
        QVERIFY(file.endsWith(QStringLiteral(".xml")));
        QCOMPARE(QFileInfo(file).size(), 0);
        // Files are owner read/write only; the folder below is owner-only like the run folder.
        QCOMPARE(permissions(file), mode_t(0600));
    }
    QCOMPARE(QFileInfo(folder.Data()).path(), run.Data());
    QCOMPARE(permissions(folder.Data()), mode_t(0700));
    // Nothing landed in the current folder.
    QVERIFY(QDir(m_outside->path()).isEmpty());
}

void TestTemporaryFolder::runFolderFollowsTheSystemFolder()
{
    const QString first = TemporaryFolder::RunFolder().Data();
    QVERIFY(QDir(first).removeRecursively());
    // A folder that vanished (a cleaner of old files) is made again.
    const QString second = TemporaryFolder::RunFolder().Data();
    QVERIFY(QFileInfo(second).isDir());
    QCOMPARE(QFileInfo(second).path(), temp());

    // A folder in the place of the run folder's name that is no folder of this user's own is never used.
    QVERIFY(QDir(second).removeRecursively());
    // A link to m_outside now has the run folder's exact name.
    QVERIFY(QFile::link(m_outside->path(), second));
    const QString third = TemporaryFolder::RunFolder().Data();
    // RunFolder makes a new folder instead of using the link.
    QVERIFY(third != second);
    QVERIFY(QFileInfo(third).isDir() && !QFileInfo(third).isSymLink());
    // Only the link is removed; the folder it points at stays.
    QVERIFY(QFile::remove(second));

    // Another system folder: a run folder there; the earlier one stays until the run ends.
    const QString other = m_outside->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(other));
    qputenv("TMPDIR", QFile::encodeName(other));
    const QString fourth = TemporaryFolder::RunFolder().Data();
    // The new run folder lies under the new TMPDIR and is reported in canonical form.
    QCOMPARE(QFileInfo(fourth).path(), QFileInfo(other).canonicalFilePath());
    QVERIFY(QFileInfo(third).isDir());
}

void TestTemporaryFolder::unusableSystemFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    // Each kind sets up the path in its own way below; reason is the text expected after the colon
    // of the message.
    QTest::newRow("missing") << "missing" << QStringLiteral("No such file or directory");
    QTest::newRow("a plain file") << "file" << QStringLiteral("Not a directory");
    QTest::newRow("a link to nothing") << "dangling" << QStringLiteral("No such file or directory");
    QTest::newRow("a folder without write permission") << "read-only" << QStringLiteral("Permission denied");
}

void TestTemporaryFolder::unusableSystemFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString folder = m_temp->filePath(QStringLiteral("system"));
    if (kind == "file")
        writeFile(folder, "plain");
    else if (kind == "dangling")
        QVERIFY(QFile::link(m_temp->filePath(QStringLiteral("nowhere")), folder));
    else if (kind == "read-only") {
        // Permission bits do not stop root, so the read-only case could not fail there.
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
        QVERIFY(QDir().mkpath(folder));
        // Read and search but no write, so nothing can be made inside.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    qputenv("TMPDIR", QFile::encodeName(folder));

    const QString message = Unusable.arg(folder, reason);
    // All three calls fail with the same message, naming the folder as it was set.
    QCOMPARE(TemporaryFolder::RunFolder().Error(), message);
    QCOMPARE(TemporaryFolder::CreateFile(QStringLiteral("orba-XXXXXX")).Error(), message);
    QCOMPARE(TemporaryFolder::CreateFolder(QStringLiteral("orba-update-XXXXXX")).Error(), message);
    QVERIFY(!TemporaryFolder::RunFolder().Success());
    // Nothing went anywhere else: not into the current folder, not beside the unusable one.
    QVERIFY(QDir(m_outside->path()).isEmpty());
    // m_temp holds only the blocking path, or nothing when it was never made; QDir::System lets
    // the dangling link count as an entry.
    QCOMPARE(QDir(m_temp->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             kind == "missing" ? QStringList() : QStringList{QStringLiteral("system")});
    // Write permission comes back so the QTemporaryDir can delete the folder.
    if (kind == "read-only")
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestTemporaryFolder::leftovers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");

    // Only a real folder owned by this user and named for a process that no longer runs is
    // removed, together with whatever it holds.
    QTest::newRow("run folder of a process that has ended") << "ended" << true;
    QTest::newRow("run folder holding a link to outside") << "link inside" << true;
    QTest::newRow("run folder of a running process") << "running" << false;
    QTest::newRow("run folder of this process") << "this" << false;
    QTest::newRow("run folder of another user") << "other user" << false;
    QTest::newRow("a link named like a run folder") << "link" << false;
    QTest::newRow("a plain file named like a run folder") << "file" << false;
    QTest::newRow("id 0") << "id 0" << false;
    // Names off the pattern in one way each: an id that is not a number, five or seven final
    // characters, another prefix, an empty id, one extra leading character.
    for (const char *name : {"orba-run-x-Ab12Cd", "orba-run-123-Ab12C", "orba-run-123-Ab12Cd7", "orba-update-Ab12Cd",
                             "orba-run--Ab12Cd", "xorba-run-123-Ab12Cd"})
        QTest::addRow("unlike a run folder: %s", name) << QString::fromLatin1(name) << false;
}

void TestTemporaryFolder::leftovers()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString outsideFile = m_outside->filePath(QStringLiteral("precious"));
    writeFile(outsideFile, "precious");

    // By default the name uses the id of a process already reaped; the rows below replace it where
    // they need a live or special id.
    qint64 id = endedProcessId();
    QProcess running;
    if (kind == "running") {
        running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        id = running.processId();
    } else if (kind == "this") {
        id = QCoreApplication::applicationPid();
    } else if (kind == "id 0") {
        id = 0;
    }
    // Rows named by a literal folder name use it as it stands; every other row builds the
    // run-folder name from id.
    const QString name = kind.startsWith(QStringLiteral("orba-")) || kind.startsWith(QStringLiteral("xorba-"))
                             ? kind
                             : QStringLiteral("orba-run-%1-Ab12Cd").arg(id);
    const QString path = temp() + QLatin1Char('/') + name;
    if (kind == "link") {
        QVERIFY(QFile::link(m_outside->path(), path));
    } else if (kind == "file") {
        writeFile(path, "not a folder");
    } else {
        // Every folder row gets contents like a real run, a settings file and an unpacked update,
        // so a removal has to be recursive.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/orba-update-Q1w2E3/firmware-1")));
        writeFile(path + QStringLiteral("/orba-settings-Q1w2E3.xml"), "<settings/>");
        writeFile(path + QStringLiteral("/orba-update-Q1w2E3/firmware-1/fwversion"), "01020200\n");
        // The link points out of the folder; removing the run folder must delete the link, not
        // what it points at.
        if (kind == "link inside")
            QVERIFY(QFile::link(m_outside->path(), path + QStringLiteral("/orba-update-Q1w2E3/escape")));
        if (kind == "other user") {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            // Handing the folder to another uid needs root; the folder must then survive.
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
    }
    // RemoveLeftovers reports through the process-wide logger, so the spy watches that instance.
    QSignalSpy logged(Logger::GetLogger(), &Logger::LogEvent);

    TemporaryFolder::RemoveLeftovers();

    // exists follows links, so a link whose target is gone reads as missing; isSymLink catches the
    // link itself.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
    // One log line per removed folder, none otherwise.
    QCOMPARE(logged.size(), removed ? 1 : 0);
    if (removed)
        QCOMPARE(logged.first().at(0).toString(),
                 QStringLiteral("Removed the temporary files of an earlier run: %1\n").arg(path));
    // Whatever a link pointed at is untouched.
    QCOMPARE(TestSupport::ReadAll(outsideFile), QByteArray("precious"));
    // The sleeping child is stopped here so it does not outlive the test.
    if (running.state() != QProcess::NotRunning) {
        running.kill();
        running.waitForFinished();
    }
}

// The package is written once into m_outside and reused by every later run in the same test.
QString TestTemporaryFolder::startRun(QProcess &run)
{
    const QString package = m_outside->filePath(QStringLiteral("update.zip"));
    if (!QFileInfo::exists(package) && !TestSupport::WritePackage(package, TestSupport::FirmwareEntries()))
        return QString();
    run.start(TestSupport::BinDir() + QStringLiteral("/temporary_files_child"), {package});
    // The child prints its run folder as its first line; no line within 60 seconds yields an empty
    // path, which callers check.
    if (!run.waitForReadyRead(60000))
        return QString();
    return QString::fromLocal8Bit(run.readLine()).trimmed();
}

void TestTemporaryFolder::killedRunLeavesNothing()
{
    // A run killed in the middle of its work leaves its folder, with a settings read's file and an unpacked
    // update in it.
    auto *killed = new QProcess;
    m_runs.append(killed);
    const QString killedFolder = startRun(*killed);
    QVERIFY2(!killedFolder.isEmpty(), killed->readAllStandardError().constData());
    QCOMPARE(QFileInfo(killedFolder).path(), temp());
    const QStringList held = TestSupport::FolderTree(killedFolder);
    // One file with the short name form and one unpacked firmware version file, each carrying a
    // six-character unique part.
    QCOMPARE(held.filter(QRegularExpression(QStringLiteral("^orba-[A-Za-z0-9]{6}$"))).size(), 1);
    QCOMPARE(held.filter(QRegularExpression(QStringLiteral("^orba-update-[A-Za-z0-9]{6}/firmware-1.2.2.0/fwversion$")))
                 .size(),
             1);
    // kill sends SIGKILL, so the child gets no chance to clean up.
    killed->kill();
    QVERIFY(killed->waitForFinished());
    // The kill left the tree exactly as it was.
    QCOMPARE(TestSupport::FolderTree(killedFolder), held);

    // The next start removes it, and keeps its own.
    auto *next = new QProcess;
    m_runs.append(next);
    const QString nextFolder = startRun(*next);
    QVERIFY2(!nextFolder.isEmpty(), next->readAllStandardError().constData());
    // Starting the next run removed the killed run's folder.
    QVERIFY(!QFileInfo::exists(killedFolder));
    QVERIFY(QFileInfo(nextFolder).isDir());

    // A start while another run goes on leaves that run's folder alone.
    auto *third = new QProcess;
    m_runs.append(third);
    const QString thirdFolder = startRun(*third);
    QVERIFY(!thirdFolder.isEmpty());
    // The second run is still going, so its folder stays.
    QVERIFY(QFileInfo(nextFolder).isDir());

    // Runs that end normally take their folders with them.
    for (QProcess *run : {next, third}) {
        // Closing the child's stdin lets each run finish here, and a normal exit with code 0 is
        // expected.
        run->closeWriteChannel();
        QVERIFY(run->waitForFinished());
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }
    // Both folders are gone, and nothing else remains in TMPDIR.
    QCOMPARE(TestSupport::FolderTree(temp()), QStringList());
    // Only the package written by startRun is left outside.
    QVERIFY(QDir(m_outside->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
            QStringList{QStringLiteral("update.zip")});
}

QTEST_GUILESS_MAIN(TestTemporaryFolder)
#include "tst_temporary_folder.moc"
