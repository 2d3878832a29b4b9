/*
 * Names the application, which its error boxes use as title, then starts the window and the event
 * loop.
 */
#include <QApplication>

#include "ZvGigeIPConfig.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    application.setApplicationName("ZvGigeIPConfig");
    if (StartZvGigeIPConfig(application) == nullptr) return 0;
    return application.exec();
}
