#include "api_connection.h"

#include "http_client_download_with_progress.h"
#include "local_file_copy.h"
#include "reply_progress.h"
#include "transfer_error.h"
#include "utils/logger.h"
#include "utils/sha256.h"
#include "utils/temporary_folder.h"
#include "utils/version.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringView>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <array>
#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

const QString APIConnection::LocalFilePrefix = QStringLiteral("file://");
const QString APIConnection::SoftwareTag = QStringLiteral("app");
const QString APIConnection::FirmwareTag = QStringLiteral("fw");
const QString APIConnection::NoSoftwareLinkMessage = QStringLiteral("No software update link found.");
const QString APIConnection::NoFirmwareLinkMessage = QStringLiteral("No firmware update link found.");
const QString APIConnection::NothingDownloadedMessage = QStringLiteral("No firmware downloaded yet.");
const QString APIConnection::DownloadFailedMessage = QStringLiteral("Firmware download failed: server refused it.");
const QString APIConnection::PackageChangedText =
    QStringLiteral("The firmware package downloaded earlier is gone or changed; fetching it again: ");

namespace {

// How much of a version list's body the network layer holds before it is read.
constexpr qint64 ListReadBufferSize = 64 * 1024;
// The largest list read where it arrived; a larger one is read on a pool thread. Reading this much takes a few
// milliseconds at most.
constexpr qsizetype InlineListBytes = 16 * 1024;

// The first fields of one line of the answer, and how many fields it has in all. Every white-space character
// separates on its own, so runs of them, and one at either end, make empty fields.
struct LineFields
{
    qsizetype count = 0;
    std::array<QStringView, 3> first;
};

LineFields splitFields(QStringView line)
{
    LineFields fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && !line.at(i).isSpace())
            continue;
        if (fields.count < qsizetype(fields.first.size()))
            fields.first[fields.count] = line.mid(start, i - start);
        ++fields.count;
        start = i + 1;
    }
    return fields;
}

// Calls visit for each non-empty line of the text, split at line feeds only (a carriage return stays in its line),
// until visit returns false. Lines are visited in place: a large answer is never copied line by line.
template <typename Visit> void forEachLine(const QString &text, Visit visit)
{
    const QStringView view(text);
    qsizetype start = 0;
    while (start < view.size()) {
        qsizetype end = view.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = view.size();
        if (end > start && !visit(view.mid(start, end - start)))
            return;
        start = end + 1;
    }
}

// Packages are written under a name of their own in the run's folder, with this ending while they are incomplete.
const QString PackageNameFormat = QStringLiteral("orba-firmware-%1.zip");
const QString PartialEnding = QStringLiteral(".part");

// Numbers the package files of the process: the run's folder is its own, so no other name can be in the way.
std::atomic<quint64> packageSerial{0};

// Resumes a coroutine from the event loop once a future watcher has seen its future finish.
struct WatcherFinished
{
    QFutureWatcherBase *watcher;

    bool await_ready() const { return watcher->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher, [waiter] { waiter.resume(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const {}
};

// Runs large work on a pool thread while the calling thread serves its event loop, and resumes there with the
// result; small work runs at once where it is, since the hop would cost more than it saves. The watcher lives in the
// coroutine's frame: nothing is left for a later event loop to delete, which a pool thread that fetches under
// waitFor would never run.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> offload(Work work, bool large)
{
    if (!large)
        co_return work();
    QFutureWatcher<std::invoke_result_t<Work>> watcher;
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    // A named awaiter: g++ 12 may destroy a temporary one twice.
    const WatcherFinished finished{&watcher};
    co_await finished;
    co_return watcher.result();
}

// The bytes of a local version list; none when it cannot be read or passes the limit. Never
// more than one byte beyond the limit is read, whatever the file is (a device that never ends included).
std::optional<QByteArray> readLocalList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes;
    while (bytes.size() <= APIConnection::MaxListBytes) {
        const QByteArray piece = file.read(APIConnection::MaxListBytes + 1 - bytes.size());
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError || bytes.size() > APIConnection::MaxListBytes)
        return std::nullopt;
    return bytes;
}

// A link field as stored: empty text stays empty text, never the absent (null) link.
QString linkText(QStringView field)
{
    return field.isEmpty() ? QStringLiteral("") : field.toString();
}

// Whether the file is still the one written: a plain file (not a link) of the same length and SHA-256. Reads the
// whole file, so it runs on the thread pool.
bool holdsPackage(const QString &path, qint64 size, const QByteArray &sha256)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != size)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Utils::Sha256 hash;
    QByteArray buffer(LocalFileCopy::BlockSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 count = file.read(buffer.data(), buffer.size());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        hash.AddData(QByteArrayView(buffer.constData(), count));
        total += count;
    }
    return total == size && !sha256.isEmpty() && hash.Result() == sha256;
}

} // namespace

APIConnection *APIConnection::GetConnection()
{
    static APIConnection *const connection = new APIConnection(UpdateServiceAddress());
    return connection;
}

QString APIConnection::UpdateServiceAddress()
{
    const QString fromEnvironment = qEnvironmentVariable("ORBA_UPDATE_SERVICE_URL");
    return fromEnvironment.isEmpty() ? QStringLiteral(ORBA_UPDATE_SERVICE_URL) : fromEnvironment;
}

APIConnection::APIConnection(const QString &address, QObject *parent)
    : QObject(parent), m_address(address), m_logger(Logger::GetLogger()), m_fwVersion(Utils::InvalidVersion),
      m_swVersion(Utils::InvalidVersion), m_downloadedVersion(Utils::InvalidVersion)
{
}

QCoro::Task<> APIConnection::CheckAPI()
{
    co_await requestEndpoint();
}

QCoro::Task<quint64> APIConnection::GetFWVersion()
{
    if (firmwareOffer().version == Utils::InvalidVersion)
        co_await requestEndpoint();
    co_return firmwareOffer().version;
}

QCoro::Task<QString> APIConnection::GetFWLink()
{
    if (firmwareOffer().link.isNull())
        co_await requestEndpoint();
    co_return firmwareOffer().link;
}

QCoro::Task<quint64> APIConnection::GetSWVersion()
{
    if (softwareOffer().version == Utils::InvalidVersion)
        co_await requestEndpoint();
    co_return softwareOffer().version;
}

QCoro::Task<QString> APIConnection::GetSWLink()
{
    if (softwareOffer().link.isNull())
        co_await requestEndpoint();
    co_return softwareOffer().link;
}

QCoro::Task<Utils::Result<quint64>> APIConnection::GetDonwloadedVersion()
{
    const Package package = downloadedPackage();
    if (package.path.isNull())
        co_return Utils::Result<quint64>::Fail(NothingDownloadedMessage);
    co_return Utils::Result<quint64>::Ok(package.version);
}

QCoro::Task<Utils::Result<QString>> APIConnection::GetLatestUpdate(QString label)
{
    // One package fetch at a time. A later call waits until the running one has ended, so it is never handed a
    // file that is still being written, and then judges the stored package afresh.
    QPromise<void> fetchEnded;
    for (;;) {
        QFuture<void> running;
        {
            QMutexLocker lock(&m_lock);
            if (m_packageFetch.isFinished()) {
                fetchEnded.start();
                m_packageFetch = fetchEnded.future();
                break;
            }
            running = m_packageFetch;
        }
        co_await running;
    }
    // The promise finishes when this frame ends, also when the fetch throws, and wakes the waiting calls.
    co_return co_await fetchPackage(label);
}

QCoro::Task<Utils::Result<QString>> APIConnection::fetchPackage(QString label)
{
    Package previous = downloadedPackage();
    if (previous.version != Utils::InvalidVersion) {
        // No offer reads as InvalidVersion, which is higher than any stored version: the package is fetched.
        const quint64 offered = co_await GetFWVersion();
        if (offered <= previous.version) {
            if (co_await isStillDownloaded(previous))
                co_return Utils::Result<QString>::Ok(previous.path);
            // Nothing to fall back on: what is stored is not the package any more.
            m_logger->Print(PackageChangedText + previous.path);
            previous = Package{Utils::InvalidVersion, QString(), 0, QByteArray()};
            restoreDownloaded(previous);
        }
    }

    co_await GetFWLink();
    co_await GetFWVersion();
    // Read as one pair: a fetch on another thread may have raised the offer between the two calls above.
    const Offer offer = firmwareOffer();
    const QString newPath = startPackage(offer.version);
    // Written under a name of its own and given the package's name only when whole.
    const QString partialPath = newPath + PartialEnding;

    std::optional<WrittenPackage> written;
    try {
        if (offer.link.isNull())
            throw TransferError(NoFirmwareLinkMessage);
        written = co_await transferPackage(offer.link.trimmed(), partialPath, label);
        // Never over an existing file: Qt refuses to rename onto one.
        QFile partial(partialPath);
        if (written && !partial.rename(newPath))
            throw TransferError(
                QStringLiteral("Cannot rename %1 to %2: %3").arg(partialPath, newPath, partial.errorString()));
    } catch (...) {
        QFile::remove(partialPath);
        restoreDownloaded(previous);
        throw;
    }

    if (written) {
        QMutexLocker lock(&m_lock);
        m_downloadedSize = written->size;
        m_downloadedSha256 = written->sha256;
        co_return Utils::Result<QString>::Ok(newPath);
    }
    QFile::remove(partialPath);
    restoreDownloaded(previous);
    m_logger->Print(DownloadFailedMessage, true);
    co_return Utils::Result<QString>::Fail(DownloadFailedMessage);
}

QString APIConnection::startPackage(quint64 version)
{
    const Utils::Result<QString> folder = TemporaryFolder::RunFolder();
    if (!folder.Success())
        throw TransferError(folder.Error());
    const QString path = folder.Data() + QLatin1Char('/') + PackageNameFormat.arg(++packageSerial);
    QMutexLocker lock(&m_lock);
    m_downloadedVersion = version;
    m_downloadedPath = path;
    m_downloadedSize = 0;
    m_downloadedSha256.clear();
    return path;
}

QCoro::Task<std::optional<APIConnection::WrittenPackage>>
APIConnection::transferPackage(QString link, QString partialPath, QString label)
{
    if (link.startsWith(LocalFilePrefix)) {
        LocalFileCopy copy(QString(link).remove(LocalFilePrefix), partialPath);
        connect(&copy, &LocalFileCopy::CopyProgressChanged, &copy,
                [this, label](qint32 percentage) { Q_EMIT DownloadProgressChanged(label, percentage); });
        co_await copy.Start();
        co_return WrittenPackage{copy.BytesWritten(), copy.Sha256()};
    }
    HttpClientDownloadWithProgress downloader(link, partialPath);
    connect(&downloader, &HttpClientDownloadWithProgress::DownloadProgressChanged, &downloader,
            [this, label](qint32 percentage) { Q_EMIT DownloadProgressChanged(label, percentage); });
    const bool downloaded = co_await downloader.StartDownload();
    downloader.Dispose();
    if (!downloaded)
        co_return std::nullopt;
    co_return WrittenPackage{downloader.BytesWritten(), downloader.Sha256()};
}

QCoro::Task<bool> APIConnection::isStillDownloaded(Package package) const
{
    // Started in a statement of its own: g++ 12 may destroy a temporary in a co_await expression twice.
    QFuture<bool> check = QtConcurrent::run(holdsPackage, package.path, package.size, package.sha256);
    co_return co_await check;
}

APIConnection::Offer APIConnection::firmwareOffer() const
{
    QMutexLocker lock(&m_lock);
    return Offer{m_fwVersion, m_fwLink};
}

APIConnection::Offer APIConnection::softwareOffer() const
{
    QMutexLocker lock(&m_lock);
    return Offer{m_swVersion, m_swLink};
}

APIConnection::Package APIConnection::downloadedPackage() const
{
    QMutexLocker lock(&m_lock);
    return Package{m_downloadedVersion, m_downloadedPath, m_downloadedSize, m_downloadedSha256};
}

void APIConnection::restoreDownloaded(const Package &previous)
{
    QMutexLocker lock(&m_lock);
    m_downloadedVersion = previous.version;
    m_downloadedPath = previous.path;
    m_downloadedSize = previous.size;
    m_downloadedSha256 = previous.sha256;
}

QCoro::Task<> APIConnection::requestEndpoint()
{
    // Every failure ends the fetch silently and leaves the stored values as they were.
    const std::optional<QByteArray> list = co_await fetchText();
    if (!list)
        co_return;
    // Decoding and reading a list near the limit take longer than the UI thread may be held, so a large list is read
    // on a pool thread. The work is a named value: g++ 12 may destroy a temporary of a co_await expression twice.
    const auto readList = [bytes = *list] {
        const QString text = QString::fromUtf8(bytes);
        return std::make_pair(getSWMetadata(text), getFWMetadata(text));
    };
    const auto passes = co_await offload(readList, list->size() > InlineListBytes);
    storeOffers(passes.first, passes.second);
}

QCoro::Task<std::optional<QByteArray>> APIConnection::fetchText()
{
    const QString address = m_address.trimmed();
    if (address.startsWith(LocalFilePrefix)) {
        const QString path = QString(address).remove(LocalFilePrefix);
        const QFileInfo file(path);
        const auto readFile = [path] { return readLocalList(path); };
        // Anything but a small plain file (a large one, a device, a pipe) is read on a pool thread.
        co_return co_await offload(readFile, !file.isFile() || file.size() > InlineListBytes);
    }

    // A manager of the calling thread's own, for this fetch: the UI thread and the start-up check's pool thread
    // may fetch at the same time.
    QNetworkAccessManager httpClient;
    const std::unique_ptr<QNetworkReply> reply(httpClient.get(QNetworkRequest(QUrl(address))));
    // The body is taken in pieces as it comes, so the network layer holds little of it at any time.
    reply->setReadBufferSize(ListReadBufferSize);
    // The time-out covers the whole exchange, body included.
    QTimer timeout;
    timeout.setSingleShot(true);
    // Precise: a coarse timer may fire up to 5 % early.
    timeout.setTimerType(Qt::PreciseTimer);
    connect(&timeout, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    timeout.start(FetchTimeoutMs);
    QByteArray body;
    // Room for the whole list from the start: its pages are touched as pieces arrive, never copied all at once.
    body.reserve(MaxListBytes + 1);
    for (;;) {
        co_await ReplyProgress(reply.get(), ReplyProgress::Until::Data);
        // The time-out's abort closes the reply, which goes on counting the bytes it held but hands none out; it is
        // finished then, and ends the fetch below.
        while (reply->isOpen() && reply->bytesAvailable() > 0) {
            body += reply->read(MaxListBytes + 1 - body.size());
            // An answer that passes the limit is refused at once, however much more the server would send.
            if (body.size() > MaxListBytes) {
                reply->abort();
                co_return std::nullopt;
            }
        }
        if (reply->isFinished())
            break;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    co_return body;
}

std::optional<APIConnection::Offer> APIConnection::getSWMetadata(const QString &text)
{
    std::optional<Offer> best;
    forEachLine(text, [&best](QStringView line) {
        const LineFields fields = splitFields(line);
        if (fields.count != 3)
            return true;
        const quint64 version = Utils::VersionFromString(fields.first[1].toString());
        if (version == Utils::InvalidVersion)
            return true;
        if (!fields.first[0].startsWith(SoftwareTag))
            return true;
        // Among equal versions the first one seen stays.
        if (!best || best->version < version)
            best = Offer{version, linkText(fields.first[2])};
        return true;
    });
    return best;
}

APIConnection::FirmwarePass APIConnection::getFWMetadata(const QString &text)
{
    FirmwarePass pass;
    forEachLine(text, [&pass](QStringView line) {
        const LineFields fields = splitFields(line);
        // A line of a single field ends the firmware list, and with it the fetch.
        if (fields.count == 1) {
            pass.endedEarly = true;
            return false;
        }
        const qsizetype versionIndex = fields.count == 2 ? 0 : 1;
        const quint64 version = Utils::VersionFromString(fields.first[versionIndex].toString());
        if (version == Utils::InvalidVersion)
            return true;
        if (versionIndex == 1 && !fields.first[0].startsWith(FirmwareTag))
            return true;
        if (!pass.offer || pass.offer->version < version)
            pass.offer = Offer{version, linkText(fields.first[versionIndex + 1])};
        return true;
    });
    return pass;
}

void APIConnection::storeOffers(const std::optional<Offer> &software, const FirmwarePass &firmware)
{
    QMutexLocker lock(&m_lock);
    // Versions only rise; an equal offer changes nothing. A version and its link are replaced together.
    if (software && (m_swVersion == Utils::InvalidVersion || m_swVersion < software->version)) {
        m_swVersion = software->version;
        m_swLink = software->link;
    }
    if (firmware.offer && (m_fwVersion == Utils::InvalidVersion || m_fwVersion < firmware.offer->version)) {
        m_fwVersion = firmware.offer->version;
        m_fwLink = firmware.offer->link;
    }
    const bool noSoftwareLink = m_swLink.isNull();
    const bool noFirmwareLink = m_fwLink.isNull();
    lock.unlock();
    if (noSoftwareLink)
        m_logger->Print(NoSoftwareLinkMessage, true);
    // A one-field line ends the fetch before the firmware pass's closing message.
    if (noFirmwareLink && !firmware.endedEarly)
        m_logger->Print(NoFirmwareLinkMessage, true);
}
