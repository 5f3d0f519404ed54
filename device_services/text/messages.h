/*
 * Declares the message texts as static functions from two X-macro lists. Plain keys read the table
 * entry of the same name. Raw keys read an entry whose key has a leading underscore, and the
 * product name is put into their text. Keys() lists both, so every translated id appears once.
 */
#pragma once

#include <QString>
#include <QStringList>

// The keys of the status line, message boxes, buttons and window title, each read through a function of its name.
#define ORBA_MESSAGES_KEYS(X)                                                                                          \
    X(Abort)                                                                                                           \
    X(AvailableSoftware)                                                                                               \
    X(Cancel)                                                                                                          \
    X(DeviceConnect)                                                                                                   \
    X(DoLocalUpdate)                                                                                                   \
    X(Ignore)                                                                                                          \
    X(LocalUpdate)                                                                                                     \
    X(MessageBoxWrongVariantCaption)                                                                                   \
    X(NewUpdateSingle)                                                                                                 \
    X(No)                                                                                                              \
    X(OK)                                                                                                              \
    X(PleaseRestart)                                                                                                   \
    X(Retry)                                                                                                           \
    X(SearchForUpdate)                                                                                                 \
    X(StatusBarDevice)                                                                                                 \
    X(StatusPinging)                                                                                                   \
    X(StatusPingFailed)                                                                                                \
    X(StatusQueryVersion)                                                                                              \
    X(StatusQueryVersionFailed)                                                                                        \
    X(StatusConnectedNoConfig)                                                                                         \
    X(StatusQueryConfig)                                                                                               \
    X(StatusQueryConfigFailed)                                                                                         \
    X(StatusConnected)                                                                                                 \
    X(StatusSearchUpdates)                                                                                             \
    X(StatusNoUpdates)                                                                                                 \
    X(StatusDownloadUpdate)                                                                                            \
    X(StatusDownloadUpdateFailed)                                                                                      \
    X(StatusDownloadUpdateComplete)                                                                                    \
    X(StatusInstallUpdateFailed)                                                                                       \
    X(StatusExtractUpdate)                                                                                             \
    X(StatusExtractUpdateFailed)                                                                                       \
    X(StatusInstallUpdate)                                                                                             \
    X(StatusInstallUpdateComplete)                                                                                     \
    X(StatusUploadConfigFailed)                                                                                        \
    X(StatusUploadConfig)                                                                                              \
    X(StatusUploadConfigComplete)                                                                                      \
    X(Yes)

// Texts that carry the product name; each is read through the function named without the underscore.
#define ORBA_MESSAGES_RAW_KEYS(X)                                                                                      \
    X(AlreadyRunning)                                                                                                  \
    X(DeviceFound)                                                                                                     \
    X(MainTitle)                                                                                                       \
    X(MessageBoxConnectedDeviceNotSupported)                                                                           \
    X(MultipleDevices)                                                                                                 \
    X(NewGUIAvailable)

namespace Common::Properties {

// A static-only holder that cannot be constructed. Every accessor reads the shared text table when
// called, so the result follows the interface language current at that moment. A key with no text
// in that language or in English gives a null string.
class messages
{
public:
// Both lists expand to the same declaration form, so a name may appear in only one of them. The
// same name in both would declare one function twice and define it twice in the source file.
#define ORBA_DECLARE_TEXT(key) static QString key();
    // A raw key gets only its declaration from this macro; its definition is written by hand in
    // the source file. Adding a raw key without that definition leaves an undefined reference
    // wherever it is called. Moving a key from the plain list to this one changes the id it reads
    // to the underscore form, so the translation files must follow.
    ORBA_MESSAGES_KEYS(ORBA_DECLARE_TEXT)
    ORBA_MESSAGES_RAW_KEYS(ORBA_DECLARE_TEXT)
#undef ORBA_DECLARE_TEXT

    // The product's display name, also looked for in the USB listing.
    static const QString ProductName;
    // Stands in the raw texts where the product name belongs.
    static const QString ProductNamePlaceholder;

    // The text with the product's display name in place of every product-name placeholder; null stays null.
    static QString InjectAssemblies(const QString &text);

    // Every key of the table, the raw ones with their leading underscore.
    static QStringList Keys();
    // The text of any key in the current language; null for a key the table does not hold.
    static QString Lookup(const QString &key);

    // Deleted so the class serves only as a scope for its static functions and constants.
    messages() = delete;
};

} // namespace Common::Properties
