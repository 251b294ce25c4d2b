/*
 * Sets up Qt, runs the event loop between InitInstance() and ExitInstance(), and returns 0 without
 * entering it when InitInstance() declines.
 */
#include "CMainApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Vornic Audio Converter");
    CMainApp app;
    if (!app.InitInstance())
        return 0;
    const int result = qtApp.exec();
    app.ExitInstance();
    return result;
}
