/*
 * Names the application for its settings and applies the stored interface language both to the
 * program's texts and to Qt's own.
 */
#include "application_setup.h"

#include "localization/qt_translations.h"
#include "text/messages.h"
#include "text/text_table.h"
#include "utils/logger.h"
#include "window_texts.h"

#include <QGuiApplication>
#include <QLocale>
#include <QSettings>
#include <QStringList>

namespace ApplicationSetup {

void SetNames()
{
    QCoreApplication::setOrganizationName(WindowTexts::OrganizationName());
    QCoreApplication::setApplicationName(WindowTexts::ApplicationName());
    QGuiApplication::setApplicationDisplayName(Common::Properties::messages::ProductName);
}

void ApplyStoredLanguage()
{
    // QSettings files its values under the organisation and application names, so this read
    // depends on SetNames having run first.
    const QStringList preferred = QSettings().value(WindowTexts::PreferredLanguagesKey()).toStringList();
    if (!preferred.isEmpty()) {
        QLocale::setDefault(QLocale(preferred.first()));
        Common::Properties::SetInterfaceLanguage(preferred.first());
    }
    // The language is read back here rather than taken from the stored list, so Qt's texts follow
    // the interface language even when nothing was stored.
    const QString language = Common::Properties::InterfaceLanguage();
    if (!QtTranslations::Load(language))
        Logger::GetLogger()->Print(QStringLiteral("Qt's own texts are not translated into \"%1\".").arg(language),
                                   true);
}

} // namespace ApplicationSetup
