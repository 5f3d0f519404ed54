#pragma once

#include "utils/result.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <optional>

class Logger;

// The process-wide client of the update service. It reads the service's plain-text version list, keeps the highest
// firmware and desktop-software versions offered so far with their links, and fetches the newest firmware package
// into a local file that it reuses while no newer firmware is offered. Used from the UI thread and from the pool
// thread of the start-up check at once: the stored values are guarded by one mutex.
class APIConnection : public QObject
{
    Q_OBJECT

public:
    // An address or a firmware link that begins with this names a local file: removing it gives the path.
    static const QString LocalFilePrefix;
    // Tags that begin the first field of a software line and of a tagged firmware line.
    static const QString SoftwareTag;
    static const QString FirmwareTag;
    // The fixed messages: the closing messages of the two passes (logged while no link is known), the failure of
    // GetDonwloadedVersion, and the failure of GetLatestUpdate when the server refuses the package.
    static const QString NoSoftwareLinkMessage;
    static const QString NoFirmwareLinkMessage;
    static const QString NothingDownloadedMessage;
    static const QString DownloadFailedMessage;
    // Logged, followed by the package's path, when a stored package is found changed and is fetched again.
    static const QString PackageChangedText;
    // Time allowed for one fetch of the version list, body included.
    static constexpr int FetchTimeoutMs = 5000;
    // The largest version list taken, in bytes: a longer answer, or local file, fails the fetch as soon as it has
    // passed the limit.
    static constexpr qsizetype MaxListBytes = 1024 * 1024;

    // The one instance, made on the first call (from the UI thread, before any other thread uses it).
    static APIConnection *GetConnection();
    // The version list's address: the environment variable ORBA_UPDATE_SERVICE_URL when set, else the build's.
    static QString UpdateServiceAddress();

    explicit APIConnection(const QString &address, QObject *parent = nullptr);

    // Fetches the version list once; a failed fetch changes nothing and is not reported.
    QCoro::Task<> CheckAPI();
    // The stored values; each fetches the version list first while its value is still missing. They never fail.
    QCoro::Task<quint64> GetFWVersion();
    QCoro::Task<QString> GetFWLink();
    QCoro::Task<quint64> GetSWVersion();
    QCoro::Task<QString> GetSWLink();
    // The firmware version of the downloaded package; Fail while no package is stored.
    QCoro::Task<Utils::Result<quint64>> GetDonwloadedVersion();
    // The local path of the newest firmware package, downloaded or copied when the stored one is older than the
    // offer, or when the stored one is gone or no longer holds what was written. Fail when the server refuses the
    // package; throws TransferError when the fetch breaks down otherwise (the package held before is kept in both
    // cases). Progress goes out through DownloadProgressChanged with the label, for a download and for a copy of a
    // local file alike. A call made while another one fetches waits for it and then judges the stored package
    // afresh.
    QCoro::Task<Utils::Result<QString>> GetLatestUpdate(QString label);

Q_SIGNALS:
    void DownloadProgressChanged(const QString &label, qint32 percentage);

private:
    // A version with its link (an offer) or with its local file (the downloaded package).
    struct Offer
    {
        quint64 version = 0;
        QString link;
    };
    // The path is null while no package is stored; its length and SHA-256 are those written when it was fetched.
    struct Package
    {
        quint64 version = 0;
        QString path;
        qint64 size = 0;
        QByteArray sha256;
    };

    // What the firmware pass found: its highest offer, and whether a one-field line ended it.
    struct FirmwarePass
    {
        std::optional<Offer> offer;
        bool endedEarly = false;
    };

    QCoro::Task<> requestEndpoint();
    // The version list's bytes; a local file that is large or no plain file is read on a pool thread. None when
    // the fetch failed.
    QCoro::Task<std::optional<QByteArray>> fetchText();
    // The two passes over a list, each giving its highest offer (the first line among equal versions). They touch
    // nothing stored, so they may run on any thread.
    static std::optional<Offer> getSWMetadata(const QString &text);
    static FirmwarePass getFWMetadata(const QString &text);
    // Stores the offers that are higher than those known, and logs the closing messages of the passes.
    void storeOffers(const std::optional<Offer> &software, const FirmwarePass &firmware);
    QCoro::Task<Utils::Result<QString>> fetchPackage(QString label);
    // What a fetch wrote: the length and SHA-256 of the whole package.
    struct WrittenPackage
    {
        qint64 size = 0;
        QByteArray sha256;
    };
    // Names the package file of the offered version and stores it as the one being fetched; throws TransferError
    // when the run's folder cannot be made.
    QString startPackage(quint64 version);
    // Downloads or copies the package into the file; nothing when the server refused it. Throws TransferError when
    // the transfer breaks down.
    QCoro::Task<std::optional<WrittenPackage>> transferPackage(QString link, QString partialPath, QString label);
    QCoro::Task<bool> isStillDownloaded(Package package) const;
    Offer firmwareOffer() const;
    Offer softwareOffer() const;
    Package downloadedPackage() const;
    void restoreDownloaded(const Package &previous);

    const QString m_address;
    Logger *const m_logger;

    mutable QMutex m_lock;
    QString m_fwLink;
    QString m_swLink;
    QString m_downloadedPath;
    qint64 m_downloadedSize = 0;
    QByteArray m_downloadedSha256;
    quint64 m_fwVersion;
    quint64 m_swVersion;
    quint64 m_downloadedVersion;
    // Finishes when the running package fetch ends; a finished (empty) future while none runs.
    QFuture<void> m_packageFetch;
};
