/*
 * Checks the logger against a temporary home folder. Each test points HOME at a fresh folder so
 * log files land there, builds a Logger from a fixed start time and reads back the file it names.
 * Print must write its bytes through to that file at once and emit LogEvent with the same text,
 * even when no file can be made. The cases cover the file's name and folder, appending when two
 * loggers start in the same second, whole lines under concurrent writers, and the single
 * process-wide instance.
 */
#include "utils/logger.h"

#include "test_data.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void printWritesExactBytes_data();
    void printWritesExactBytes();
    void fileNameAndFolder();
    void sameSecondStartsAppend();
    void threadsNeverInterleave();
    void unusableFolderStillLogsEvents();
    void processWideInstance();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    // HOME as it was before init, put back by cleanup so later test functions and the runner see
    // the original value.
    QByteArray m_oldHome;
};

void TestLogger::init()
{
    // A fresh home for every test function, so log files from one case never reach the next.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_home->path()));
}

void TestLogger::cleanup()
{
    qputenv("HOME", m_oldHome);
    // Dropping the temporary folder deletes every log file the case made under it.
    m_home.reset();
}

void TestLogger::printWritesExactBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("newLine");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("with line end") << QStringLiteral("hello") << true << QByteArray("hello\n");
    QTest::newRow("without line end") << QStringLiteral("part") << false << QByteArray("part");
    QTest::newRow("UTF-8, no byte-order mark") << QStringLiteral("Grüße ✓") << true
                                               << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                             "e \xE2\x9C\x93\n");
    // An empty text still yields its line end, so the file holds a single LF.
    QTest::newRow("empty line") << QStringLiteral("") << true << QByteArray("\n");
}

void TestLogger::printWritesExactBytes()
{
    QFETCH(QString, text);
    QFETCH(bool, newLine);
    QFETCH(QByteArray, bytes);

    Logger logger(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    QSignalSpy events(&logger, &Logger::LogEvent);
    logger.Print(text, newLine);

    // Write-through: the bytes are in the file before Print returns, with nothing added.
    QCOMPARE(TestSupport::ReadAll(logger.FilePath()), bytes);
    QCOMPARE(events.size(), 1);
    // The event carries exactly the text that went to the file, line end included.
    QCOMPARE(events.at(0).at(0).toString(), QString::fromUtf8(bytes));
}

void TestLogger::fileNameAndFolder()
{
    const QDateTime start(QDate(2026, 12, 16), QTime(9, 8, 7));
    const QString name = Logger::LogFileName(start);
    QCOMPARE(name, QStringLiteral("orba20261216-090807.log"));
    // The fixed prefix and extension of four characters each surround the fifteen characters of
    // the date and time, here 20261216-090807, so 4 + 15 + 4 = 23.
    QCOMPARE(name.size(), 4 + 15 + 4);

    Logger logger(start);
    // The file sits in a fixed state folder under HOME, which init has pointed at the temporary
    // folder.
    QCOMPARE(logger.FilePath(), QDir(m_home->path()).filePath(QStringLiteral(".local/state/kalvonixorba/") + name));
}

void TestLogger::sameSecondStartsAppend()
{
    const QDateTime start(QDate(2026, 5, 6), QTime(7, 8, 9));
    {
        Logger first(start);
        first.Print(QStringLiteral("first run"), true);
    }
    // The first logger was destroyed at the end of the block, before the second opens the same
    // file name, so the second appends to what the first wrote.
    Logger second(start);
    second.Print(QStringLiteral("second run"), true);
    QCOMPARE(TestSupport::ReadAll(second.FilePath()), QByteArray("first run\nsecond run\n"));

    // One second later gives a different name, so a new file starts empty.
    Logger later(start.addSecs(1));
    later.Print(QStringLiteral("third run"), true);
    QCOMPARE(TestSupport::ReadAll(later.FilePath()), QByteArray("third run\n"));
}

void TestLogger::threadsNeverInterleave()
{
    Logger logger(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 500;

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([&logger, t] {
            // Long lines make a torn write likely if entries were not serialised.
            const QString line = QString(200, QChar(u'a' + t));
            for (int i = 0; i < linesPerThread; ++i)
                logger.Print(line, true);
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));

    const QList<QByteArray> lines = TestSupport::ReadAll(logger.FilePath()).split('\n');
    // 8 × 500 = 4000 lines, and the final LF leaves one empty piece after the split, hence 4001.
    QCOMPARE(lines.size(), threadCount * linesPerThread + 1);
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QByteArray &line = lines.at(i);
        QCOMPARE(line.size(), 200);
        // A line made of one repeated character proves that no other thread's text got into it.
        QCOMPARE(line.count(line.at(0)), 200);
    }
}

void TestLogger::unusableFolderStillLogsEvents()
{
    // A file where the log folder should be: the folder cannot be made.
    QFile blocker(QDir(m_home->path()).filePath(QStringLiteral(".local")));
    // The file is closed at once; only its presence where the folder should be matters.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Logger logger(QDateTime::currentDateTime());
    QSignalSpy events(&logger, &Logger::LogEvent);
    logger.Print(QStringLiteral("still shown"), true);
    // The event is still emitted exactly once, with the line end that Print adds.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("still shown\n"));
}

void TestLogger::processWideInstance()
{
    Logger *logger = Logger::GetLogger();
    QVERIFY(logger);
    // A second call returns the same pointer.
    QCOMPARE(Logger::GetLogger(), logger);
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
