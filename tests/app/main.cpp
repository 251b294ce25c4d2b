// One program for every test of the desktop program: Qt is linked once.
#include <QApplication>

int runMainWindowTests(int argc, char** argv);
int runConvertDialogTests(int argc, char** argv);
int runSettingsSheetTests(int argc, char** argv);
int runPlayerAboutTests(int argc, char** argv);
int runRipDialogTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = runMainWindowTests(argc, argv);
    status |= runConvertDialogTests(argc, argv);
    status |= runSettingsSheetTests(argc, argv);
    status |= runPlayerAboutTests(argc, argv);
    status |= runRipDialogTests(argc, argv);
    return status;
}
