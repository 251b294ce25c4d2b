/*
 * Builds the main window, where picking a folder in the tree fills the list with its supported
 * files, and commands act on the selected row or on the whole list. Buttons, the list's context
 * menu and the keyboard all end in the same On... methods. A conversion passes its choices through
 * the shared theUISettings: input files first, then the encoder's index and the listed files, and
 * only then does the modal dialog run. News from the list and from finished jobs comes back as
 * custom events handled in event(). The window makes the module manager and lends it to
 * theUISettings until it is destroyed.
 */
#include "CMainDlg.h"

#include "AppEvents.h"
#include "AppResources.h"
#include "AppValues.h"
#include "CBaseAudio.h"
#include "CDlgConvert.h"
#include "CLstctlSource.h"
#include "CMainApp.h"
#include "CPresetStore.h"
#include "FileHelpers.h"
#include "cdrip/CDlgRipCD.h"
#include "dialogs/CDlgAbout.h"
#include "dialogs/CDlgPlayer.h"
#include "kit/CColorButton.h"
#include "kit/CDesktopOpener.h"
#include "settings/CSettingsSheet.h"

#include "FilterString.h"
#include "ReplayGainScan.h"
#include "ReplayGainTags.h"
#include "SettingsVariable.h"
#include "tvModuleBase.h"
#include "tvModuleManager.h"
#include "tvModuleManagerImpl.h"
#include "tvUISettings.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QSoundEffect>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

const char* const appTitle = "Vornic Audio Converter";
constexpr int splitterWidth = 5;
// Both limits are window coordinates, not splitter positions, so the handler that applies them
// adds the splitter's own x before comparing.
constexpr int splitterMinX = 200;
constexpr int splitterMaxX = 300;

// One output format as the user meets it. The extension also tells which listed files already have
// that format, and moduleID finds the encoder at run time. The part of a text after the tab is
// only displayed; runAccelerator compares the two keys itself, so a changed key must be changed in
// the text as well.
struct FormatRow {
    const char* extension;
    int moduleID;
    const char* convertText;
    const char* convertAllText;
    Qt::Key convertKey; // with Ctrl, as the texts show
    Qt::Key convertAllKey;
};

// Indexed by CMainDlg::Format.
const FormatRow formatRows[] = {
    {"aac", moduleAacOutput, "Convert to aac\tCtrl+A", "Convert all to aac\tCtrl+C", Qt::Key_A,
     Qt::Key_C},
    {"mp3", moduleLameOutput, "Convert to mp3\tCtrl+M", "Convert all to mp3\tCtrl+P", Qt::Key_M,
     Qt::Key_P},
    {"ogg", moduleOggVorbisOutput, "Convert to ogg\tCtrl+O", "Convert all to ogg\tCtrl+G",
     Qt::Key_O, Qt::Key_G},
    {"wav", moduleWaveOutput, "Convert to wav\tCtrl+W", "Convert all to wav\tCtrl+V", Qt::Key_W,
     Qt::Key_V},
    {"wma", moduleBassWmaOutput, "Convert to wma\tCtrl+S", "Convert all to wma\tCtrl+Q", Qt::Key_S,
     Qt::Key_Q},
    // Keys no other command of the window uses.
    {"flac", moduleFlacOutput, "Convert to flac\tCtrl+F", "Convert all to flac\tCtrl+L", Qt::Key_F,
     Qt::Key_L},
    {"opus", moduleOpusOutput, "Convert to opus\tCtrl+U", "Convert all to opus\tCtrl+E", Qt::Key_U,
     Qt::Key_E},
    {"m4a", moduleM4aOutput, "Convert to m4a\tCtrl+I", "Convert all to m4a\tCtrl+K", Qt::Key_I,
     Qt::Key_K},
};
// Stops the build when a format is added without its row. It checks the count only: rows in
// another order than the enum would still compile and pair a format with the wrong encoder.
static_assert(std::size(formatRows) == CMainDlg::formatCount);

// The described six, then the presets' menu.
const char* const buttonTexts[] = {"&Add...", "&Settings...", "Rip Audio &CD", "S&kins",
                                   "&Help",   "A&bout...",    "&Presets"};

// The callers here drop the result, so a file or folder that fails to open gives no message from
// this window.
bool openWithDesktop(const QString& path) {
    return CDesktopOpener::openFile(path);
}

// The module manager's "description|patterns|" pairs as Qt's "description (patterns)".
QString qtFilter(const std::string& combined) {
    // Builds the text from pointer and length, because a string_view need not end in a null
    // character.
    const auto text = [](std::string_view field) {
        return QString::fromUtf8(field.data(), qsizetype(field.size()));
    };
    // Qt separates patterns with spaces and filters with two semicolons. For example
    // "Audio|*.mp3;*.wav|" becomes "Audio (*.mp3 *.wav)". Entries with an empty description are
    // left out.
    QStringList filters;
    for (const FilterString::Entry& entry : FilterString::entries(combined))
        if (!entry.description.empty())
            filters << text(entry.description) + " (" + text(entry.patterns).replace(';', ' ') +
                           ")";
    return filters.join(";;");
}

} // namespace

CMainDlg::CMainDlg(QWidget* parent) : QWidget(parent) {
    RegisterAppResources();
    setWindowTitle(appTitle);
    setWindowIcon(QIcon(":/icons/vornic.png"));
    setAcceptDrops(true);

    // The manager must exist before the list is set up below, since the list receives a pointer to
    // it. The dialogs and the settings reach the same object through theUISettings.
    moduleManager.reset(createModuleManager());
    theUISettings.moduleManager = moduleManager.get();

    // The position in buttonTexts fixes each button's role: the connections below go by index, so
    // reordering the texts without them would attach commands to the wrong buttons.
    for (int i = 0; i < int(std::size(buttons)); ++i)
        buttons[i] = new CColorButton(buttonTexts[i], this);
    // The presets button opens a menu instead of having a clicked handler. The menu is filled anew
    // each time it is about to show, so presets saved or deleted meanwhile appear correctly.
    auto* presetMenu = new QMenu(buttons[6]);
    connect(presetMenu, &QMenu::aboutToShow, this,
            [this, presetMenu] { BuildPresetMenu(presetMenu); });
    buttons[6]->setMenu(presetMenu);
    connect(buttons[0], &QPushButton::clicked, this, &CMainDlg::OnAdd);
    connect(buttons[1], &QPushButton::clicked, this, &CMainDlg::OnSettings);
    connect(buttons[2], &QPushButton::clicked, this, &CMainDlg::OnRipCD);
    connect(buttons[3], &QPushButton::clicked, this, &CMainDlg::OnSkins);
    connect(buttons[4], &QPushButton::clicked, this, &CMainDlg::OnHelp);
    connect(buttons[5], &QPushButton::clicked, this, &CMainDlg::OnAbout);

    split = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(splitterWidth);
    split->setChildrenCollapsible(false);

    folders = new QFileSystemModel(this);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders->setRootPath("/");
    tree = new QTreeView(split);
    tree->setModel(folders);
    // Column 0 holds the name; the model's other columns are hidden so that the tree shows folder
    // names alone.
    for (int column = 1; column < folders->columnCount(); ++column)
        tree->hideColumn(column);
    tree->setHeaderHidden(true);
    connect(tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        ShellTreeDirectry = folders->filePath(index);
        // Reading a large folder takes a moment; the busy cursor says so.
        if (folders->canFetchMore(index))
            tree->setCursor(Qt::BusyCursor);
    });
    connect(tree, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { ShellTreeDirectry = folders->filePath(index); });
    // Ends the busy cursor set on expansion, once the model reports that a directory has been
    // read.
    connect(folders, &QFileSystemModel::directoryLoaded, this, [this] { tree->unsetCursor(); });
    // Has to come after setModel, which gives the tree a new selection model; a connection made
    // earlier would be to the old one. Moving the current item, by mouse or by keys, is what
    // refills the list.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                ShellTreeDirectry = folders->filePath(current);
                ListFolder(ShellTreeDirectry);
            });

    list = new CLstctlSource(split);
    list->setModuleManager(moduleManager.get());
    list->SetupList();
    // The order here puts the tree at index 0 and the list at index 1, which the two-value
    // setSizes calls rely on.
    split->addWidget(tree);
    split->addWidget(list);
    // Puts the handle back when a drag leaves the allowed range. With the splitter at x = 2, a
    // drag to position 350 gives x = 352, which is clamped to 300 and set as a tree width of 298;
    // the list gets the rest after the handle's 5 pixels.
    connect(split, &QSplitter::splitterMoved, this, [this](int position) {
        const int x = split->x() + position;
        if (x >= splitterMinX && x <= splitterMaxX)
            return;
        const int clamped = std::clamp(x, splitterMinX, splitterMaxX) - split->x();
        const int total = split->width() - splitterWidth;
        split->setSizes({clamped, total - clamped});
    });

    // Filtering on the application rather than on this window lets eventFilter see key presses
    // before the focused child control does.
    qApp->installEventFilter(this);
    placeOnWorkArea();
    showInitialFolder();
    layOut();
    // Showing is deferred to the event loop, so the window appears only after the constructor has
    // returned and the loop is running.
    QTimer::singleShot(5, this, [this] { show(); });
}

CMainDlg::~CMainDlg() {
    qApp->removeEventFilter(this);
    // Left to QWidget's destructor, the list would be deleted as a child after this class's
    // members, and so after moduleManager.
    delete list; // its entries go before the module manager that read them
    list = nullptr;
    // Clears the shared pointer only if it still refers to this window's manager, so that one set
    // by someone else is kept.
    if (theUISettings.moduleManager == moduleManager.get())
        theUISettings.moduleManager = nullptr;
}

// Leaves a margin of 100 pixels on each side of the work area: 1920 x 1080 gives a window of 1720
// x 880 at (100, 100). The size is then fixed, so the user cannot resize the window. Without a
// screen a 1024 x 768 area is assumed.
void CMainDlg::placeOnWorkArea() {
    const QScreen* screen = QApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect area = work.adjusted(100, 100, -100, -100);
    setGeometry(area);
    setFixedSize(area.size());
}

void CMainDlg::layOut() {
    const QRect client = rect();
    const int L = client.left(), T = client.top(), W = client.width();
    // QRect's right and bottom lie one pixel inside the edge, hence the + 1 to get the true
    // borders.
    const int B = client.bottom() + 1, R = client.right() + 1;
    // An eighth of the width for each of seven buttons leaves room for the gaps. At W = 1720 a
    // button is 215 wide, and the row ends at 2 + 7 * 215 + 6 * 5 = 1537.
    const int buttonWidth = W / 8;
    int x = L + 2;
    for (CColorButton* b : buttons) {
        b->setGeometry(x, T + 5, buttonWidth, 30);
        x += buttonWidth + 5;
    }
    // The tree gets a third of the window and the list what remains beside the handle. At W = 1720
    // the splitter is 1713 wide, the tree 573 and the list 1713 - 5 - 573 = 1135.
    const int treeWidth = W / 3;
    split->setGeometry(L + 2, T + 42, R - 5 - (L + 2), B - (T + 42));
    split->setSizes({treeWidth, split->width() - splitterWidth - treeWidth});
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void CMainDlg::showInitialFolder() {
    if (ShellTreeDirectry.isEmpty())
        return; // the tree starts at the file-system root
    const QModelIndex index = folders->index(ShellTreeDirectry);
    if (!index.isValid())
        return;
    // Each expansion runs the expanded handler, which overwrites ShellTreeDirectry with that
    // ancestor's path. The starting folder is therefore expanded last, which leaves the variable
    // on it again. Its index was taken before the loop, so the overwriting does not disturb the
    // walk.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree->expand(parent);
    tree->expand(index);
    tree->scrollTo(index);
}

// Replaces the whole list. The old rows go first, so an empty path or a folder without supported
// files leaves the list empty.
void CMainDlg::ListFolder(const QString& folder) {
    list->RemoveAll();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // Hidden and system entries are asked for too, and subfolders come along; AddFile decides
    // which of them stay. Sorting by name without regard to case sets the order in which rows are
    // added.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        AddFile(dir.filePath(name));
}

// The common way into the list for folder contents, the Add dialog and drops. It appends and never
// clears, so added or dropped files join those of the current folder. Unsupported paths are
// skipped without a message.
void CMainDlg::AddFile(const QString& path) {
    if (!IsSupportedFile(path))
        return;
    auto* entry = new CBaseAudio;
    entry->path = path;
    GetFileTitleName(path, entry->name);
    list->AddEntry(entry);
}

// Makes a new menu for each request, so the enabled states reflect the selection and the list at
// that moment. The caller has to arrange its deletion, or it would live as long as the window.
QMenu* CMainDlg::BuildContextMenu() {
    auto* menu = new QMenu(this);
    QStyle* look = style();
    // SP_CustomBase serves as the mark for "no icon" here; it is never looked up in the style.
    auto add = [&](const QString& text, QStyle::StandardPixmap icon, bool enabled, auto slot) {
        QAction* action = icon == QStyle::SP_CustomBase
                              ? menu->addAction(text)
                              : menu->addAction(look->standardIcon(icon), text);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const bool usable = OnUpdatePlayRemove();
    add("&Play\tCtrl+P", QStyle::SP_MediaPlay, usable, [this] { OnPlay(); });
    add("Add...\tAlt+A", QStyle::SP_FileDialogNewFolder, true, [this] { OnAdd(); });
    add("&Remove\tCtrl+R", QStyle::SP_TrashIcon, usable, [this] { OnRemove(); });
    add("&Settings...\tAlt+S", QStyle::SP_FileDialogDetailedView, true, [this] { OnSettings(); });
    // Offered once ReplayGain is switched on in the settings.
    if (theUISettings.settingsManager.getValue(SettingsID::replayGain) != ReplayGain::off)
        add("Scan Replay&Gain", QStyle::SP_CustomBase, usable, [this] { OnScanReplayGain(); });
    menu->addSeparator();
    for (int f = formatAac; f < formatCount; ++f)
        add(formatRows[f].convertText, QStyle::SP_CustomBase, OnUpdateConvertTo(Format(f)),
            [this, f] { OnConvertTo(Format(f)); });
    menu->addSeparator();
    for (int f = formatAac; f < formatCount; ++f)
        add(formatRows[f].convertAllText, QStyle::SP_CustomBase, OnUpdateConvertAllTo(Format(f)),
            [this, f] { OnConvertAllTo(Format(f)); });
    menu->addSeparator();
    add("Open output folder\tCtrl+N", QStyle::SP_DirOpenIcon, true,
        [this] { OnOpenOutputFolder(); });
    add("Open cd rip folder\tCtrl+R", QStyle::SP_DirOpenIcon, true,
        [this] { OnOpenCDRipFolder(); });
    return menu;
}

// Play, Remove and the ReplayGain scan need a selected entry whose recorded size is above zero.
bool CMainDlg::OnUpdatePlayRemove() const {
    const CBaseAudio* entry = list->GetSelectedEntry();
    return entry && entry->size > 0;
}

// A file can be converted when its extension differs from the target's and it is not empty. A
// selected a.mp3 disables "Convert to mp3" but leaves "Convert to wav" enabled.
bool CMainDlg::OnUpdateConvertTo(Format format) const {
    const int row = list->GetSelectedRow();
    const CBaseAudio* entry = row == -1 ? nullptr : list->FindEntry(row);
    if (!entry)
        return false;
    QString ext;
    GetFileExt(entry->path, ext);
    return ext != QLatin1String(formatRows[format].extension) && GetAudioFileSize(entry->path) > 0;
}

// One convertible file is enough, and the search stops at the first. With a.mp3 and b.wav listed,
// "Convert all to mp3" is enabled because of b.wav; with only mp3 files listed it is not.
bool CMainDlg::OnUpdateConvertAllTo(Format format) const {
    for (int row = 0; row < list->GetRowCount(); ++row) {
        const CBaseAudio* entry = list->FindEntry(row);
        if (!entry)
            continue;
        QString ext;
        GetFileExt(entry->path, ext);
        if (ext != QLatin1String(formatRows[format].extension) && GetAudioFileSize(entry->path) > 0)
            return true;
    }
    return false;
}

// The accelerators call this without asking OnUpdateConvertTo, so a missing selection has to be
// handled here too.
void CMainDlg::OnConvertTo(Format format) {
    const CBaseAudio* entry = list->GetSelectedEntry();
    if (!entry)
        return;
    theUISettings.inputFiles = {QFile::encodeName(entry->path).toStdString()};
    runConvertDialog(format);
}

// Files that already have the target's extension are left out: a.mp3, b.wav and c.ogg converted to
// mp3 give a batch of the last two. The names are gathered aside first, so that an empty batch
// leaves the previous inputFiles untouched.
void CMainDlg::OnConvertAllTo(Format format) {
    std::vector<std::string> taken;
    for (int row = 0; row < list->GetRowCount(); ++row) {
        const CBaseAudio* entry = list->FindEntry(row);
        if (!entry)
            continue;
        QString ext;
        GetFileExt(entry->path, ext);
        if (ext != QLatin1String(formatRows[format].extension))
            taken.push_back(QFile::encodeName(entry->path).toStdString());
    }
    if (taken.empty())
        return;
    theUISettings.inputFiles = std::move(taken);
    runConvertDialog(format);
}

void CMainDlg::runConvertDialog(Format format) {
    // The encoder's place in the list of those that are available: a fixed index would make
    // another encoder run when one is missing.
    const int wanted = formatRows[format].moduleID;
    tvModuleManager* manager = theUISettings.moduleManager;
    // Stays -1 when there is no manager or no output module has the wanted ID, and both cases end
    // in the message below. If only two encoders are available and the wanted one is second, the
    // index is 1, whatever its place in formatRows.
    int index = -1;
    for (int i = 0; manager && i < manager->getOutputModuleCount(); ++i)
        if (manager->getOutputModuleID(i) == wanted)
            index = i;
    if (index < 0) {
        QMessageBox::critical(this, appTitle,
                              QString("The %1 encoder is not available on this system.")
                                  .arg(formatRows[format].extension));
        return;
    }
    theUISettings.outputModuleIndex = index;
    if (!MakeOutputFolder())
        return;
    // All rows are passed on, including those not being converted, so listedFiles can hold more
    // names than inputFiles. It is filled only after the encoder and the folder have been settled.
    theUISettings.listedFiles.clear();
    for (int row = 0; row < list->GetRowCount(); ++row)
        if (const CBaseAudio* entry = list->FindEntry(row))
            theUISettings.listedFiles.push_back(QFile::encodeName(entry->path).toStdString());
    RunConvertDialog();
}

// Returns true when the conversion may go on. An empty output path counts as fine and creates
// nothing; an existing folder is left as it is. On failure the user has already been told, so the
// caller only has to stop.
bool CMainDlg::MakeOutputFolder() {
    // Without its folder every file of the batch would fail, one by one.
    const std::filesystem::path folder(theUISettings.outputPath);
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return true;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error))
        return true;
    // Creation can end without an error code and still leave no directory, so the second check
    // needs a reason of its own for the message.
    const QString reason = error ? QString::fromLocal8Bit(error.message().c_str())
                                 : QString("A file of that name is in the way.");
    QMessageBox::critical(this, appTitle,
                          QString("The output folder cannot be created:\n%1\n\n%2")
                              .arg(QFile::decodeName(theUISettings.outputPath.c_str()), reason));
    return false;
}

void CMainDlg::RunConvertDialog() {
    CDlgConvert dialog(this);
    dialog.exec();
}

QString CMainDlg::AddFilter() const {
    // The list takes every file these filters offer.
    std::string combined;
    if (theUISettings.moduleManager)
        theUISettings.moduleManager->getCombinedFilterString(combined);
    return qtFilter(combined);
}

// A cancelled dialog returns an empty list, so nothing is added.
void CMainDlg::OnAdd() {
    const QStringList files =
        QFileDialog::getOpenFileNames(this, "Add", ShellTreeDirectry, AddFilter());
    for (const QString& file : files)
        AddFile(file);
}

void CMainDlg::OnSettings() {
    CSettingsSheet sheet(this);
    // The name preview shows the selected file, or the first one listed.
    CBaseAudio* entry = list->GetSelectedEntry();
    if (!entry)
        entry = list->FindEntry(0);
    // Has to be set before exec, which returns only when the sheet is closed. With no entry to
    // show, the sheet opens without a preview file.
    if (entry)
        sheet.general.SetPreviewFile(entry->path);
    sheet.exec();
}

void CMainDlg::BuildPresetMenu(QMenu* menu) {
    menu->clear();
    CPresetStore store;
    store.Load();
    const QStringList names = store.Names();
    for (const QString& name : names)
        connect(menu->addAction(name), &QAction::triggered, this, [name] {
            // The action can fire long after the store above has gone out of scope, so it captures
            // just the name and loads the presets afresh.
            CPresetStore presets;
            presets.Load();
            presets.Apply(name);
        });
    menu->addSeparator();
    connect(menu->addAction("Save settings as preset..."), &QAction::triggered, this,
            &CMainDlg::OnSavePreset);

    QMenu* atStart = menu->addMenu("Load at start");
    // An action group is exclusive by default, so one start choice is checked at a time. The entry
    // for no preset is put in front of the names.
    auto* choices = new QActionGroup(atStart);
    QStringList startChoices = names;
    startChoices.prepend(QString());
    for (const QString& name : startChoices) {
        QAction* choice = atStart->addAction(name.isEmpty() ? "No preset (defaults)" : name);
        choice->setCheckable(true);
        choice->setChecked(name == store.StartupPreset());
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, name] {
            ChangePresets([&](CPresetStore& presets) { presets.SetStartupPreset(name); });
        });
    }

    QMenu* remove = menu->addMenu("Delete");
    // Built-in presets are not offered for deletion. If no others exist the submenu stays visible
    // but disabled.
    for (const QString& name : names)
        if (!store.IsBuiltIn(name))
            connect(remove->addAction(name), &QAction::triggered, this, [this, name] {
                ChangePresets([&](CPresetStore& presets) { presets.Remove(name); });
            });
    remove->setEnabled(!remove->isEmpty());
}

// Cancelling, or a name that is blank after trimming, saves nothing.
void CMainDlg::OnSavePreset() {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, "Save preset", "Name of the preset:", QLineEdit::Normal,
                              QString(), &ok)
            .trimmed();
    if (ok && !name.isEmpty())
        SavePreset(name);
}

// Loads the stored presets before adding the new one, so that writing the store back keeps the
// others. SaveCurrent refuses the name of a built-in preset, and then nothing is written.
bool CMainDlg::SavePreset(const QString& name) {
    CPresetStore store;
    store.Load();
    if (!store.SaveCurrent(name)) {
        QMessageBox::critical(this, appTitle, "\"" + name + "\" is the name of a built-in preset.");
        return false;
    }
    return StorePresets(store);
}

// Loads, changes and saves in one go, so each edit starts from what is stored and not from the
// state when the menu was built. StorePresets reports a failure itself, so its result is not
// needed here.
void CMainDlg::ChangePresets(const std::function<void(CPresetStore&)>& change) {
    CPresetStore store;
    store.Load();
    change(store);
    StorePresets(store);
}

bool CMainDlg::StorePresets(CPresetStore& store) {
    if (store.Save())
        return true;
    QMessageBox::critical(this, appTitle,
                          "The presets cannot be saved to " + CPresetStore::DefaultFile());
    return false;
}

void CMainDlg::OnRipCD() {
    CDlgRipCD dialog(this);
    dialog.exec();
}

void CMainDlg::OnSkins() {
    // Steps through skins 1 to 4 and back: 2 becomes 3, and 4 becomes 1. A value outside the range
    // counts as 1 first, so 0 leads to skin 2.
    int type = SkinType;
    if (type < 1 || type > 4)
        type = 1;
    type = type == 4 ? 1 : type + 1;
    SkinType = type;
    // The window is minimized while the skin is loaded and restored afterwards, whether or not
    // loading succeeded.
    showMinimized();
    if (CMainApp* app = CMainApp::instance())
        app->LoadSkin(type);
    showNormal();
}

void CMainDlg::OnHelp() {
    // Without a known program folder there is no help to open (a failure here is silent).
    if (!AppPath.isEmpty())
        openWithDesktop(AppPath + "/help/index.html");
}

void CMainDlg::OnAbout() {
    CDlgAbout dialog(this);
    dialog.exec();
}

// Reading the file's information serves as the test whether an input module can open it; the three
// numbers are not used afterwards. No selection or an unreadable file ends quietly, while a file
// that no module opens gets the message.
void CMainDlg::OnPlay() {
    const CBaseAudio* entry = list->GetSelectedEntry();
    if (!entry || !IsFileReadable(entry->path))
        return;
    // The player plays through the engine's input modules: whatever opens here plays there.
    int length = -1, bitrate = -1, samplerate = -1;
    std::string error;
    if (moduleManager && moduleManager->getAudioFileInfo(QFile::encodeName(entry->path).constData(),
                                                         length, bitrate, samplerate, error)) {
        CDlgPlayer player(this);
        player.setFilePath(entry->path);
        player.exec();
        return;
    }
    QMessageBox::critical(
        this, appTitle,
        "Play failed.\r\n\r\nThis type audio file can not be supported by your system.");
}

void CMainDlg::OnRemove() {
    if (const CBaseAudio* entry = list->GetSelectedEntry())
        list->RemoveEntry(entry->row);
}

void CMainDlg::OnScanReplayGain() {
    const CBaseAudio* entry = list->GetSelectedEntry();
    if (!entry || !theUISettings.moduleManager)
        return;
    const tvSettingsManager& settings = theUISettings.settingsManager;
    ReplayGainScan::Options options;
    options.album = settings.getValue(SettingsID::replayGain) == ReplayGain::album;
    options.id3v2Version = settings.getValue(SettingsID::id3v2Version);
    // A copy, since the event loop below keeps handling events and the scan should not depend on
    // the list entry staying alive.
    const QString path = entry->path;
    // A long file takes a while: the scan runs beside a modal progress dialog, so that the
    // window keeps drawing and Cancel can end it.
    QProgressDialog progress("Measuring the loudness of " + QFileInfo(path).fileName() + "...",
                             "Cancel", 0, 0, this);
    progress.setWindowTitle(appTitle);
    // Window modality blocks input to the main window once the dialog shows. Scans shorter than
    // the 300 ms set next finish without it appearing.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setValue(0); // starts the clock that shows the dialog
    // Written by the window's thread and read by the scanning one, hence atomic.
    std::atomic<bool> cancel{false};
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    std::vector<ReplayGainScan::FileResult> results;
    QEventLoop loop;
    // The manager the window made is always a tvModuleManagerImpl.
    auto* manager = static_cast<tvModuleManagerImpl*>(theUISettings.moduleManager);
    // The thread works on this function's locals by reference, so the function must not return
    // before the join below.
    std::thread scan([&] {
        results = ReplayGainScan::run(*manager, {QFile::encodeName(path).toStdString()}, options,
                                      {}, &cancel);
        // Queued, so that quit runs in the loop's own thread. It also covers a scan that ends
        // before loop.exec() starts: the call waits in the queue, whereas a direct quit at that
        // point would have no effect and the loop would never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The join makes it certain that the thread has finished writing results before they are read.
    // Cancel does not leave the loop itself: it sets the flag, and the wait goes on until the scan
    // returns.
    scan.join();
    progress.reset();
    if (cancel)
        return;
    const ReplayGainScan::FileResult& result = results.front();
    if (!result.ok) {
        QMessageBox::warning(this, appTitle,
                             QString("%1\n\n%2").arg(path, QString::fromStdString(result.error)));
        return;
    }
    QMessageBox::information(
        this, appTitle,
        QString("%1\n\nLoudness %2 LUFS, track gain %3, peak %4")
            .arg(path)
            .arg(result.track.loudness, 0, 'f', 2)
            .arg(QString::fromStdString(
                ReplayGainTags::gainText(ReplayGainTags::gainFor(result.track.loudness))))
            .arg(QString::fromStdString(ReplayGainTags::peakText(result.track.truePeak))));
}

void CMainDlg::OnOpenOutputFolder() {
    openWithDesktop(QFile::decodeName(theUISettings.outputPath.c_str()));
}

void CMainDlg::OnOpenCDRipFolder() {
    openWithDesktop(QFile::decodeName(theUISettings.cdRipFolder.c_str()));
}

// The effect is made on first use and kept, since playback continues after this method returns.
// The source is set again only when SoundPath has changed.
void CMainDlg::PlayEndSound() {
    if (SoundPath.isEmpty())
        return;
    // Plays in the background; without a sound device the effect just stays silent.
    if (!endSound)
        endSound = new QSoundEffect(this);
    const QUrl source = QUrl::fromLocalFile(SoundPath);
    if (endSound->source() != source)
        endSound->setSource(source);
    endSound->play();
}

// Returns true when the key was used, which makes eventFilter swallow it. Modifiers must match
// exactly: Ctrl+Shift+A is not Ctrl+A and goes on to the control. The format keys are tried before
// the folder keys.
bool CMainDlg::runAccelerator(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        OnHelp();
        return true;
    }
    if (modifiers != Qt::ControlModifier)
        return false;
    for (int f = formatAac; f < formatCount; ++f) {
        if (key == formatRows[f].convertKey) {
            OnConvertTo(Format(f));
            return true;
        }
        if (key == formatRows[f].convertAllKey) {
            OnConvertAllTo(Format(f));
            return true;
        }
    }
    switch (key) {
    case Qt::Key_N:
        OnOpenOutputFolder();
        return true;
    case Qt::Key_R:
        OnOpenCDRipFolder();
        return true;
    }
    return false;
}

// The filter sees events of the whole application, so the window() test limits the accelerators to
// this window; keys typed in a dialog, which is a window of its own, pass through. The
// isWidgetType test must come before the cast, because watched can be any QObject.
bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    // The accelerator table comes before any control's own keys.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (runAccelerator(key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool CMainDlg::event(QEvent* event) {
    // The application's event numbers are not members of QEvent::Type, so the switch works on int.
    switch (int(event->type())) {
    case AppEvents::WM_LIST_CONTEXTMENU: {
        QMenu* menu = BuildContextMenu();
        // popup returns at once while the menu is still open, so the menu deletes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<CListContextMenuEvent*>(event)->globalPos);
        return true;
    }
    case AppEvents::WM_LIST_PLAY:
        OnPlay();
        return true;
    case AppEvents::WM_CONVERT_FINISHED:
        OnOpenOutputFolder();
        return true;
    case AppEvents::WM_RIP_FINISHED:
        OnOpenCDRipFolder();
        if (IsPlaySound)
            PlayEndSound();
        return true;
    }
    return QWidget::event(event);
}

// Closing this window ends the program explicitly, without relying on it being the last one open.
void CMainDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    qApp->quit();
}

// Qt sends the drop only if the drag was accepted here, so drags without URLs never reach
// dropEvent.
void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// URLs that are not local files are skipped one by one; the rest of the same drop is still added,
// subject to AddFile's check.
void CMainDlg::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            AddFile(url.toLocalFile());
    event->acceptProposedAction();
}
