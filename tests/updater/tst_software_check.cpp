#include "event_recorder.h"
#include "updater/device_updater.h"
#include "updater_fixture.h"
#include "utils/logger.h"

#include <QMutex>
#include <QTest>
#include <QThread>

#include <stdexcept>

using namespace TestSupport;
using namespace UpdaterTest;

namespace {

const QString Link = QStringLiteral("https://updates.example/orba-next.pkg");
// Long enough that a test always subscribes before the check has its answer, as the front end does.
constexpr int AnswerDelayMs = 300;

HttpAnswer delayed(const QByteArray &body, int status = 200)
{
    HttpAnswer answer = HttpAnswer::Status(status, body);
    answer.headerDelayMs = AnswerDelayMs;
    return answer;
}

} // namespace

class TestSoftwareCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // In this order: the client keeps the highest offer it has seen for the rest of the process.
    void nothingOffered_data();
    void nothingOffered();
    void ownVersionOffered();
    void higherVersionOffered();
    void throwingReceiver();

private:
    UpdaterRig m_rig;
};

void TestSoftwareCheck::initTestCase()
{
    m_rig.StartRun();
}

void TestSoftwareCheck::cleanup()
{
    m_rig.EndTest();
}

void TestSoftwareCheck::nothingOffered_data()
{
    QTest::addColumn<HttpAnswer>("answer");

    QTest::newRow("service fails") << delayed("app v9.0.0 " + Link.toUtf8() + "\n", 500);
    QTest::newRow("no software line") << delayed("v1.2.1.7 https://updates.example/fw.zip\n");
    QTest::newRow("unreadable software version") << delayed("app v9.x " + Link.toUtf8() + "\n");
}

void TestSoftwareCheck::nothingOffered()
{
    QFETCH(HttpAnswer, answer);
    m_rig.service.SetVersionAnswer(answer);
    const int before = m_rig.service.Fetches();

    m_rig.MakeUpdater();
    // Each of the three steps asks again while nothing is known.
    QTRY_COMPARE(m_rig.service.Fetches(), before + 3);
    m_rig.updater.reset();

    QCOMPARE(m_rig.recorder->lines(), QStringList());
    QCOMPARE(m_rig.service.Fetches(), before + 3);
}

void TestSoftwareCheck::ownVersionOffered()
{
    // Three parts are read as A.B.C.0, like the program's own version.
    m_rig.service.SetVersionAnswer(delayed("app v" ORBA_VERSION " " + Link.toUtf8() + "\n"));
    const int before = m_rig.service.Fetches();

    m_rig.MakeUpdater();
    QTRY_COMPARE(m_rig.service.Fetches(), before + 1);
    m_rig.updater.reset();

    QCOMPARE(m_rig.recorder->lines(), QStringList());
}

void TestSoftwareCheck::higherVersionOffered()
{
    m_rig.service.SetVersionAnswer(delayed("app v" ORBA_VERSION ".1 " + Link.toUtf8() + "\n"));
    QThread *raisedOn = nullptr;

    m_rig.MakeUpdater();
    connect(
        m_rig.updater.get(), &DeviceUpdater::MessageBoxNewerSoftwareAvailable, this,
        [&raisedOn] { raisedOn = QThread::currentThread(); }, Qt::DirectConnection);
    QTRY_COMPARE(m_rig.recorder->lines().size(), 1);
    m_rig.updater.reset();

    // Once per updater, with the offered link, on the check's own thread.
    QCOMPARE(m_rig.recorder->lines(), QStringList{"MessageBoxNewerSoftwareAvailable(" + Link + ")"});
    QVERIFY(raisedOn != nullptr);
    QVERIFY(raisedOn != QThread::currentThread());
}

void TestSoftwareCheck::throwingReceiver()
{
    m_rig.service.SetVersionAnswer(
        delayed("app v" ORBA_VERSION ".1 " + Link.toUtf8() + "\nv1.2.1.7 https://updates.example/fw.zip\n"));
    // The check logs on its own thread.
    QMutex lock;
    QStringList logged;
    const QMetaObject::Connection logging = connect(
        Logger::GetLogger(), &Logger::LogEvent, this,
        [&lock, &logged](const QString &line) {
            const QMutexLocker locker(&lock);
            logged << line;
        },
        Qt::DirectConnection);
    const auto loggedLines = [&lock, &logged] {
        const QMutexLocker locker(&lock);
        return logged;
    };

    m_rig.MakeUpdater();
    connect(
        m_rig.updater.get(), &DeviceUpdater::MessageBoxNewerSoftwareAvailable, this,
        [] { throw std::runtime_error("no window to show it in"); }, Qt::DirectConnection);
    // The error ends the check, not the program.
    QTRY_VERIFY(!loggedLines().isEmpty());
    m_rig.updater.reset();
    disconnect(logging);

    QCOMPARE(loggedLines(), QStringList{"Software version check ended by an error: no window to show it in\n"});
}

QTEST_GUILESS_MAIN(TestSoftwareCheck)
#include "tst_software_check.moc"
