#include "main_window.h"

#include "utils/logger.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Logger::GetLogger();
    MainWindow window;
    window.show();
    return app.exec();
}
