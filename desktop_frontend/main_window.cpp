/*
 * Creates the main window and titles it with the program's main title.
 */
#include "main_window.h"

#include "text/messages.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(Common::Properties::messages::MainTitle());
}
