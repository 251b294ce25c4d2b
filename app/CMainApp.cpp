#include "CMainApp.h"

#include "AppValues.h"
#include "CConfigFile.h"
#include "CMainDlg.h"
#include "CPresetStore.h"
#include "kit/CSkinLoader.h"

#include "tvPlatform.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

CMainApp* CMainApp::current = nullptr;

namespace {

const char* const appName = "Vornic Audio Converter";
const char* const instanceGuid = "{6F1C2A7E-3B94-4D15-9E0A-5C8B7D2F41A3}";
const char* const raiseRequest = "raise\n";

const char* const skinFiles[] = {"/Skin/Thume/skin_thume.xml", "/Skin/Dravi/skin_dravi.xml",
                                 "/Skin/Kelsa/skin_kelsa.xml", "/Skin/Orva/skin_orva.xml"};

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
}

QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

void applyMissingFileDefaults() {
    const QString data = DefaultDataFolder();
    theUISettings.outputPath = QFile::encodeName(data + "/output/").toStdString();
    QDir().mkpath(data + "/output");
    theUISettings.cdRipFolder = QFile::encodeName(data + "/output/cdrip/").toStdString();
    QDir().mkpath(data + "/output/cdrip");
    // Without a known program folder there is no default sound, and the tree starts at the
    // root: a folder relative to wherever the program was started means nothing.
    SoundPath = AppPath.isEmpty() ? QString() : AppPath + "/Sound/default.wav";
    ShellTreeDirectry = AppPath;
}

} // namespace

CMainApp::CMainApp() {
    current = this;
}

CMainApp::~CMainApp() {
    delete mainDlg;
    if (current == this)
        current = nullptr;
}

QString CMainApp::instanceName() {
    return QString::fromLatin1(instanceGuid);
}

bool CMainApp::InitInstance() {
    if (!claimInstance()) {
        // Another copy runs: bring its window forward and leave its configuration alone.
        QLocalSocket socket;
        socket.connectToServer(runtimeFolder() + "/" + instanceName() + ".socket");
        if (socket.waitForConnected(2000)) {
            socket.write(raiseRequest);
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return false;
    }
    // From here on a session that ends (SIGTERM) leaves through the normal exit, which saves.
    watchTerminationSignals();
    GetAppPath();
    if (LoadConfig("Config.xml") == -1)
        QMessageBox::critical(nullptr, appName, "Invalid config file.");
    // The encoder settings start from their defaults unless the user marked a preset for start.
    CPresetStore presets;
    if (presets.Load())
        presets.ApplyStartupPreset();
    if (RegisterMainClass())
        LoadSkin(SkinType);
    if (!New_()) {
        QMessageBox::critical(nullptr, appName, "CMainApp::New_()");
        return false;
    }
    return true;
}

int CMainApp::ExitInstance() {
    if (instanceOwner) {
        SaveConfig("Config.xml");
        delete mainDlg;
        mainDlg = nullptr;
        if (skinLoaded) {
            CSkinLoader::release();
            skinLoaded = 0;
        }
    }
    return 0;
}

bool CMainApp::claimInstance() {
    const QString base = runtimeFolder() + "/" + instanceName();
    instanceLock = std::make_unique<QLockFile>(base + ".lock");
    instanceLock->setStaleLockTime(0);
    if (!instanceLock->tryLock(0))
        return false;
    instanceOwner = 1;

    raiseServer = std::make_unique<QLocalServer>();
    raiseServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(base + ".socket"); // a leftover of a copy that crashed
    raiseServer->listen(base + ".socket");
    connect(raiseServer.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = raiseServer->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("raise"))
                    raiseMainWindow();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

void CMainApp::raiseMainWindow() {
    if (!mainDlg)
        return;
    mainDlg->setWindowState(mainDlg->windowState() & ~Qt::WindowMinimized);
    mainDlg->show();
    mainDlg->raise();
    mainDlg->activateWindow();
}

void CMainApp::watchTerminationSignals() {
    // A session that ends sends SIGTERM: leave through the normal exit, which saves.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return;
    signalNotifier = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
    connect(signalNotifier.get(), &QSocketNotifier::activated, qApp, &QApplication::quit);
    std::signal(SIGTERM, onTerminationSignal);
    std::signal(SIGINT, onTerminationSignal);
}

void CMainApp::GetAppPath() {
    // Empty when the folder cannot be found; the skins, sound and help are then not looked for.
    AppPath = QFile::decodeName(QByteArray::fromStdString(tvPlatform::getProgramFolder()));
}

namespace {

// The CD ripper's values in Config.xml: one of the three pointers is set.
struct RipValue {
    const char* name;
    int* number;
    bool* flag;
    std::string* text;
};

std::vector<RipValue> ripValues(tvUISettings& s) {
    return {{"CDReadOffset", &s.cdReadOffset, nullptr, nullptr},
            {"CDTestAndCopy", nullptr, &s.cdTestAndCopy, nullptr},
            {"CDAccurateRip", nullptr, &s.cdAccurateRip, nullptr},
            {"CDRipLog", nullptr, &s.cdRipLog, nullptr},
            {"CDRipModule", &s.cdRipModuleID, nullptr, nullptr},
            {"AccurateRipServer", nullptr, nullptr, &s.accurateRipServer},
            {"MusicBrainzServer", nullptr, nullptr, &s.musicBrainzServer},
            {"GnuDBServer", nullptr, nullptr, &s.gnudbServer},
            {"CoverArtServer", nullptr, nullptr, &s.coverArtServer}};
}

tvUISettings& RipDefaults() {
    static tvUISettings defaults;
    return defaults;
}

} // namespace

int CMainApp::LoadConfig(const QString& fileName) {
    const QString path = ConfigFolder() + "/" + fileName;
    QByteArray bytes;
    // Only a regular file is read (a pipe of that name would block start-up), and one byte
    // past the limit at most, so that a file too large is seen as such.
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        bytes = file.read(CConfigFile::largestSize + 1);
    CConfigFile::Values values;
    switch (CConfigFile::read(bytes, values)) {
    case CConfigFile::Outcome::Damaged:
        // A damaged, absurdly large or absurdly nested file counts as missing.
        applyMissingFileDefaults();
        return 0;
    case CConfigFile::Outcome::OtherApplication:
        // A file of another program: start as if there were none, so the folders are set.
        applyMissingFileDefaults();
        return 1;
    case CConfigFile::Outcome::Read:
        break;
    }
    if (values.skinType)
        SkinType = *values.skinType;
    if (values.outputFolder)
        theUISettings.outputPath = QFile::encodeName(*values.outputFolder).toStdString();
    if (values.shellTreeDirectry)
        ShellTreeDirectry = *values.shellTreeDirectry;
    if (values.isPlaySound)
        IsPlaySound = *values.isPlaySound;
    if (values.soundPath)
        SoundPath = *values.soundPath;
    if (values.cdRipFolder)
        theUISettings.cdRipFolder = QFile::encodeName(*values.cdRipFolder).toStdString();
    for (const RipValue& value : ripValues(theUISettings)) {
        const auto found = values.ripValues.find(value.name);
        if (found == values.ripValues.end())
            continue;
        if (value.number)
            *value.number = found->second.toInt();
        else if (value.flag)
            *value.flag = found->second.toInt() != 0;
        else if (!found->second.isEmpty())
            *value.text = found->second.toStdString();
    }
    return 1;
}

bool CMainApp::SaveConfig(const QString& fileName) {
    QSaveFile file(ConfigFolder() + "/" + fileName);
    if (!file.open(QIODevice::WriteOnly))
        return true; // a failure to save is not reported
    // Written by hand rather than through a DOM so that the attributes keep their order.
    QXmlStreamWriter xml(&file);
    xml.writeStartElement("Config");
    xml.writeAttribute("Author", "Vornic Software");
    xml.writeAttribute("Website", "https://vornic.example.org/");
    xml.writeAttribute("App", CConfigFile::applicationName);
    xml.writeAttribute("Version", "1,2,0,1");
    xml.writeStartElement("Setting");
    xml.writeTextElement("SkinType", QString::number(SkinType));
    xml.writeTextElement("OutputFolder", QFile::decodeName(theUISettings.outputPath.c_str()));
    xml.writeTextElement("ShellTreeDirectry", ShellTreeDirectry);
    xml.writeTextElement("IsPlaySound", QString::number(IsPlaySound));
    xml.writeTextElement("SoundPath", SoundPath);
    xml.writeTextElement("CDRipFolder", QFile::decodeName(theUISettings.cdRipFolder.c_str()));
    // The ripper's values only when changed, so the file of the described settings stays as
    // it was.
    const std::vector<RipValue> defaults = ripValues(RipDefaults());
    const std::vector<RipValue> current = ripValues(theUISettings);
    for (size_t i = 0; i < current.size(); ++i) {
        const RipValue& value = current[i];
        const QString text = value.number ? QString::number(*value.number)
                             : value.flag ? QString::number(*value.flag ? 1 : 0)
                                          : QString::fromStdString(*value.text);
        const RipValue& base = defaults[i];
        const QString baseText = base.number ? QString::number(*base.number)
                                 : base.flag ? QString::number(*base.flag ? 1 : 0)
                                             : QString::fromStdString(*base.text);
        if (text != baseText)
            xml.writeTextElement(value.name, text);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    file.commit();
    return true;
}

bool CMainApp::RegisterMainClass() {
    return true;
}

bool CMainApp::LoadSkin(int skinType) {
    if (skinType < 1 || skinType > 4 || AppPath.isEmpty())
        return false;
    if (!CSkinLoader::apply(AppPath + skinFiles[skinType - 1]))
        return false;
    skinLoaded = 1;
    return true;
}

bool CMainApp::New_() {
    mainDlg = new CMainDlg;
    mainDlg->setObjectName("Vornic.MainDlg");
    return true;
}
