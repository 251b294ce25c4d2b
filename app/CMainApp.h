#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CMainDlg;
class QLocalServer;
class QLockFile;
class QSocketNotifier;

// The desktop program: one running copy, its configuration, its skin and its main window.
class CMainApp : public QObject {
    Q_OBJECT
public:
    CMainApp();
    ~CMainApp() override;

    // Start-up; false ends the program at once (another copy runs, or no main window).
    bool InitInstance();
    // Exit: only the running copy saves the configuration and releases the skin.
    int ExitInstance();

    void GetAppPath();
    // -1 when no XML document can be made, 0 when the file was not read (defaults applied),
    // 1 when it was read.
    int LoadConfig(const QString& fileName);
    bool SaveConfig(const QString& fileName);
    bool RegisterMainClass();
    bool LoadSkin(int skinType);
    bool New_();

    CMainDlg* mainWindow() const { return mainDlg; }
    bool isInstanceOwner() const { return instanceOwner; }
    static CMainApp* instance() { return current; }

    // The fixed name that marks the running copy.
    static QString instanceName();

private:
    bool claimInstance();
    void raiseMainWindow();
    void watchTerminationSignals();

    int skinLoaded = 0;
    std::unique_ptr<QLockFile> instanceLock;
    int instanceOwner = 0;
    std::unique_ptr<QLocalServer> raiseServer;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    CMainDlg* mainDlg = nullptr;

    static CMainApp* current;
};
