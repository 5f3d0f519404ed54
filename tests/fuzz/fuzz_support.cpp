#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

namespace {

QTemporaryDir *workFolder = nullptr;

} // namespace

void Initialize(int *argc, char ***argv)
{
    // A home folder in which the log folder cannot be made: the log then only raises its event, and millions of
    // inputs leave no files behind.
    qputenv("HOME", "/proc/orba-fuzz-has-no-home");
    static QCoreApplication application(*argc, *argv);
    // Files are rewritten for every input: in memory when the system offers a folder there.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    workFolder = new QTemporaryDir(base + QStringLiteral("/orba-fuzz-XXXXXX"));
    if (!workFolder->isValid()) {
        std::fprintf(stderr, "cannot make a work folder\n");
        std::abort();
    }
}

QString WriteInputFile(const QByteArray &bytes, const QString &name)
{
    const QString path = workFolder->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        Violated("the input file can be written", path);
    return path;
}

void Violated(const char *property, const QString &detail)
{
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n%s\n", property, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace FuzzSupport

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::Initialize(argc, argv);
    return 0;
}
