/*
 * Declares the device page's texts as static functions, one for each entry of
 * ORBA_DEVICE_PAGE_KEYS, along with a list of the keys and a lookup by name. The same list also
 * drives the definitions and Keys() in the source file, so a key is declared, defined and listed
 * through this one macro.
 */
#pragma once

#include <QString>
#include <QStringList>

// The device page's titles, labels, tool tips and list entries, in the order the page reads them.
#define ORBA_DEVICE_PAGE_KEYS(X)                                                                                       \
    X(UpdatePageTitle)                                                                                                 \
    X(AvailableVersionLabel)                                                                                           \
    X(DeviceVersionLabel)                                                                                              \
    X(SearchForUpdatesButtonLabel)                                                                                     \
    X(UpdateFromLocalButtonLabel)                                                                                      \
    X(UpdateDeviceButtonLabel)                                                                                         \
    X(ConfigurationPageTitle)                                                                                          \
    X(VoicePromptLanguageLabel)                                                                                        \
    X(VoicePromptLanguageItem0)                                                                                        \
    X(VoicePromptLanguageItem1)                                                                                        \
    X(VoicePromptLanguageItem2)                                                                                        \
    X(AutoPowerOffIntervalLabel)                                                                                       \
    X(AutoPowerOffIntervalTooltip)                                                                                     \
    X(AutoPowerOffIntervalItem0)                                                                                       \
    X(AutoPowerOffIntervalItem1)                                                                                       \
    X(AutoPowerOffIntervalItem2)                                                                                       \
    X(AutoPowerOffIntervalItem3)                                                                                       \
    X(AutoPowerOffIntervalItem4)                                                                                       \
    X(AutoPowerOffIntervalItem5)                                                                                       \
    X(MicrophoneMutedNotificationIntervalLabel)                                                                        \
    X(MicrophoneMutedNotificationIntervalTooltip)                                                                      \
    X(MicrophoneMutedNotificationIntervalItem0)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem1)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem2)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem3)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem4)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem5)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem6)                                                                        \
    X(MicrophoneMutedNotificationIntervalItem7)                                                                        \
    X(LowBatteryNotificationIntervalLabel)                                                                             \
    X(LowBatteryNotificationIntervalTooltip)                                                                           \
    X(LowBatteryNotificationIntervalItem0)                                                                             \
    X(LowBatteryNotificationIntervalItem1)                                                                             \
    X(LowBatteryNotificationIntervalItem2)                                                                             \
    X(LowBatteryNotificationIntervalItem3)                                                                             \
    X(LowBatteryNotificationIntervalItem4)                                                                             \
    X(LowBatteryNotificationIntervalItem5)                                                                             \
    X(LowBatteryNotificationIntervalItem6)                                                                             \
    X(LowBatteryNotificationIntervalItem7)                                                                             \
    X(BluetoothHeadsetVolumePeepDisabledLabel)                                                                         \
    X(BluetoothHeadsetVolumePeepDisabledTooltip)                                                                       \
    X(SpeechActivationEnabledLabel)                                                                                    \
    X(SpeechActivationEnabledTooltip)                                                                                  \
    X(RevertChangesButtonLabel)                                                                                        \
    X(UploadSettingsButtonLabel)

namespace Common::Properties {

// Holds only static accessors; it cannot be constructed and keeps no state of its own. The texts
// come from a shared table that is looked up anew on every call, so a change of interface language
// shows in the next call without anything being reset here.
class DeviceConfigPageLocalization
{
public:
// For a key such as UpdatePageTitle this expands to a static UpdatePageTitle() returning QString.
// The matching definition passes the string "UpdatePageTitle" to the table, so the function name
// and the translation id are the same string. Renaming an entry therefore renames the id it looks
// up. The translation files must carry the new name, or the function returns null because neither
// the current language nor English holds it.
#define ORBA_DECLARE_TEXT(key) static QString key();
    // Adding an entry to the list adds its declaration, definition and place in Keys() at once.
    // The list order is the order Keys() reports, and the numbered Item entries are listed in
    // order after their label and tool tip. Every entry must be a valid, unique C++ identifier,
    // because it becomes a member function name.
    ORBA_DEVICE_PAGE_KEYS(ORBA_DECLARE_TEXT)
#undef ORBA_DECLARE_TEXT

    static QStringList Keys();
    // The text of any key in the current language; null for a key the table does not hold.
    static QString Lookup(const QString &key);

    // Deleted so the class serves only as a scope for its static functions.
    DeviceConfigPageLocalization() = delete;
};

} // namespace Common::Properties
