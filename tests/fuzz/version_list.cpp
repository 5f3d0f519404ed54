// The update service's version list, read through a file:// address as the client reads any answer. The input
// holds up to eight answers separated by NUL bytes, read one after the other by one client.
#include "fuzz_support.h"

#include "api/api_connection.h"
#include "utils/version.h"

#include <QCoroTask>
#include <QStringList>

namespace {

struct Stored
{
    quint64 version;
    QString link;
};

// Whether some line of the answers read so far offers this version with this link: the link field follows the
// version field directly, fields being split at every white-space character on its own.
bool offered(const QStringList &answers, const Stored &stored)
{
    for (const QString &answer : answers) {
        for (const QString &line : answer.split(QLatin1Char('\n'))) {
            QStringList fields;
            qsizetype start = 0;
            for (qsizetype i = 0; i <= line.size(); ++i) {
                if (i == line.size() || line.at(i).isSpace()) {
                    fields << line.mid(start, i - start);
                    start = i + 1;
                }
            }
            for (qsizetype f = 0; f + 1 < fields.size(); ++f) {
                if (fields.at(f + 1) == stored.link && Utils::VersionFromString(fields.at(f)) == stored.version)
                    return true;
            }
        }
    }
    return false;
}

void checkStep(const QString &which, const Stored &before, const Stored &after, const QStringList &answers)
{
    const QString detail = QStringLiteral("%1: %2 %3 -> %4 %5")
                               .arg(which, Utils::VersionToString(before.version), before.link,
                                    Utils::VersionToString(after.version), after.link);
    // A version and its link are stored together.
    FUZZ_CHECK((after.version == Utils::InvalidVersion) == after.link.isNull(), detail);
    if (after.version == Utils::InvalidVersion)
        return;
    // Stored versions only rise; an equal offer changes nothing.
    if (before.version != Utils::InvalidVersion) {
        FUZZ_CHECK(after.version >= before.version, detail);
        if (after.version == before.version)
            FUZZ_CHECK(after.link == before.link, detail);
    }
    // The link is the one offered with that version.
    FUZZ_CHECK(offered(answers, after), detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\0').mid(0, 8);
    const QString path = FuzzSupport::WriteInputFile(QByteArray(), QStringLiteral("versions.txt"));
    APIConnection client(APIConnection::LocalFilePrefix + path);

    QStringList answers;
    Stored firmware{Utils::InvalidVersion, QString()};
    Stored software{Utils::InvalidVersion, QString()};
    for (const QByteArray &part : parts) {
        FuzzSupport::WriteInputFile(part, QStringLiteral("versions.txt"));
        answers << QString::fromUtf8(part);
        QCoro::waitFor(client.CheckAPI());
        const Stored firmwareNow{QCoro::waitFor(client.GetFWVersion()), QCoro::waitFor(client.GetFWLink())};
        const Stored softwareNow{QCoro::waitFor(client.GetSWVersion()), QCoro::waitFor(client.GetSWLink())};
        checkStep(QStringLiteral("firmware"), firmware, firmwareNow, answers);
        checkStep(QStringLiteral("software"), software, softwareNow, answers);
        firmware = firmwareNow;
        software = softwareNow;
    }
    return 0;
}
