// One program for every test of the desktop program: Qt is linked once.
//   VORNIC_TEST_SUITE=PlayerTest app_tests [functions...]  runs one test class only
//   VORNIC_TEST_AUDIO=none                                   runs without any audio device
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

int runMainWindowTests(int argc, char** argv);
int runConvertDialogTests(int argc, char** argv);
int runSettingsSheetTests(int argc, char** argv);
int runPlayerAboutTests(int argc, char** argv);
int runRipDialogTests(int argc, char** argv);
int runRipVerifyTests(int argc, char** argv);

namespace {

// A sound server of the tests' own whose one output is a null sink: everything plays in real
// time and nothing is heard, whether or not the machine has a sound card. Without the server
// program, or with VORNIC_TEST_AUDIO=none, the tests see no audio device at all.
void startSilentSoundServer(QProcess& server, const QString& folder) {
    const QString socket = folder + "/pulse-native";
    if (qEnvironmentVariable("VORNIC_TEST_AUDIO") == "none" ||
        QStandardPaths::findExecutable("pulseaudio").isEmpty()) {
        qputenv("PULSE_SERVER", QFile::encodeName("unix:" + folder + "/no-sound-server"));
        return;
    }
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start("pulseaudio", {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                                "--log-level=error", "-L",
                                "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                "-L", "module-null-sink sink_name=tests"});
    for (int wait = 0; wait < 100 && !QFileInfo::exists(socket); ++wait)
        QThread::msleep(50);
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + socket));
}

} // namespace

int main(int argc, char** argv) {
    // The sound system's clients keep files under XDG_RUNTIME_DIR: give them a folder that
    // outlives every test and goes away with the program. Tests that need a folder of their
    // own put this one back when they end.
    QTemporaryDir runtime;
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    QProcess soundServer;
    startSilentSoundServer(soundServer, runtime.path());

    int status = runMainWindowTests(argc, argv);
    status |= runConvertDialogTests(argc, argv);
    status |= runSettingsSheetTests(argc, argv);
    status |= runPlayerAboutTests(argc, argv);
    status |= runRipDialogTests(argc, argv);
    status |= runRipVerifyTests(argc, argv);

    soundServer.terminate();
    soundServer.waitForFinished(3000);
    return status;
}
