#include "main_window/view_controller.h"
#include "main_window/window_texts.h"
#include "text/text_table.h"
#include "utils/logger.h"
#include "utils/temporary_folder.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>

namespace {

// The language chosen in the language menu at an earlier start, if any.
void applyPreferredLanguage()
{
    const QStringList preferred = QSettings().value(WindowTexts::PreferredLanguagesKey()).toStringList();
    if (preferred.isEmpty())
        return;
    QLocale::setDefault(QLocale(preferred.first()));
    Common::Properties::SetInterfaceLanguage(preferred.first());
}

} // namespace

// The application ends when its last window closes.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(WindowTexts::OrganizationName());
    QCoreApplication::setApplicationName(WindowTexts::ApplicationName());
    applyPreferredLanguage();
    Logger::GetLogger();
    // This run's own temporary folder goes when the application object does; a run that was killed left its
    // folder behind, which goes now.
    TemporaryFolder::RemoveLeftovers();

    ViewController window;
    if (window.Terminated())
        return 0;
    window.show();
    return app.exec();
}
