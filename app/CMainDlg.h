#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CColorButton;
class CLstctlSource;
class CPresetStore;
class QFileSystemModel;
class QMenu;
class QSoundEffect;
class QSplitter;
class QTreeView;
class tvModuleManager;

// The main window: command buttons, folder tree, source list and every command of the
// program. Created hidden; shows itself once laid out.
class CMainDlg : public QWidget {
    Q_OBJECT
public:
    // The conversion targets, in the order of their commands.
    enum Format {
        formatAac,
        formatMp3,
        formatOgg,
        formatWav,
        formatWma,
        formatFlac,
        formatOpus,
        formatM4a,
        formatCount
    };

    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    CLstctlSource* sourceList() const { return list; }
    QTreeView* folderTree() const { return tree; }
    QSplitter* splitter() const { return split; }
    CColorButton* button(int index) const { return buttons[index]; }

    // Fills the list from a folder, one level, every accepted file.
    void ListFolder(const QString& folder);
    // Appends a file to the list when its extension is accepted.
    void AddFile(const QString& path);

    // The context menu with every item's enabled state set; owned by the caller.
    QMenu* BuildContextMenu();

    // The Presets button's menu: load a preset, save the settings as one, choose the one
    // loaded at start, delete one of the user's.
    void BuildPresetMenu(QMenu* menu);
    // Saves the current settings under the name; false, after telling the user why, when the
    // name is taken by a built-in preset or the file cannot be written.
    bool SavePreset(const QString& name);

    void OnAdd();
    // The Add dialog's filter: all the files the list takes, then each input module's.
    QString AddFilter() const;
    void OnSettings();
    void OnSavePreset();
    void OnRipCD();
    void OnSkins();
    void OnHelp();
    void OnAbout();
    void OnPlay();
    void OnRemove();
    // Measures the selected file and writes its ReplayGain tags in place; tells the values.
    void OnScanReplayGain();
    void OnOpenOutputFolder();
    void OnOpenCDRipFolder();
    void OnConvertTo(Format format);
    void OnConvertAllTo(Format format);
    bool OnUpdateConvertTo(Format format) const;
    bool OnUpdateConvertAllTo(Format format) const;
    bool OnUpdatePlayRemove() const;

    // Runs the command of a key of the accelerator table (or F1); false for other keys.
    bool runAccelerator(int key, Qt::KeyboardModifiers modifiers);

    // Creates the output folder of theUISettings when it is missing; false, after telling the
    // user why, when it cannot be created.
    bool MakeOutputFolder();

    // Plays the end-of-job sound.
    void PlayEndSound();

protected:
    // Runs the conversion progress dialog modally over theUISettings' input files.
    virtual void RunConvertDialog();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Loads the presets, changes them and writes them back, or tells why it could not.
    void ChangePresets(const std::function<void(CPresetStore&)>& change);
    bool StorePresets(CPresetStore& store);

    void layOut();
    void placeOnWorkArea();
    void showInitialFolder();
    void runConvertDialog(Format format);

    std::unique_ptr<tvModuleManager> moduleManager;
    CColorButton* buttons[7] = {};
    QTreeView* tree = nullptr;
    QFileSystemModel* folders = nullptr;
    QSplitter* split = nullptr;
    CLstctlSource* list = nullptr;
    QSoundEffect* endSound = nullptr;
};
