// One program for every test of the desktop program: Qt is linked once.
#include <QApplication>
#include <QTemporaryDir>

int runMainWindowTests(int argc, char** argv);
int runConvertDialogTests(int argc, char** argv);
int runSettingsSheetTests(int argc, char** argv);
int runPlayerAboutTests(int argc, char** argv);
int runRipDialogTests(int argc, char** argv);
int runRipVerifyTests(int argc, char** argv);

int main(int argc, char** argv) {
    // The sound system's clients keep files under XDG_RUNTIME_DIR: give them a folder that
    // outlives every test and goes away with the program. Tests that need a folder of their
    // own put this one back when they end.
    QTemporaryDir runtime;
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    int status = runMainWindowTests(argc, argv);
    status |= runConvertDialogTests(argc, argv);
    status |= runSettingsSheetTests(argc, argv);
    status |= runPlayerAboutTests(argc, argv);
    status |= runRipDialogTests(argc, argv);
    status |= runRipVerifyTests(argc, argv);
    return status;
}
