#include "main_window/application_setup.h"
#include "main_window/view_controller.h"
#include "utils/logger.h"
#include "utils/temporary_folder.h"

#include <QApplication>

// The application ends when its last window closes.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ApplicationSetup::SetNames();
    Logger::GetLogger();
    ApplicationSetup::ApplyStoredLanguage();
    // This run's own temporary folder goes when the application object does; a run that was killed left its
    // folder behind, which goes now.
    TemporaryFolder::RemoveLeftovers();

    ViewController window;
    if (window.Terminated())
        return 0;
    window.show();
    return app.exec();
}
