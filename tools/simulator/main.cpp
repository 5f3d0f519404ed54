/*
 * Starts the Qt core application and returns Simulator::Run's result, given the arguments after
 * the program name.
 */
#include "simulator.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    return Simulator::Run(QCoreApplication::arguments().mid(1));
}
