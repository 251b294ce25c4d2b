/*
 * Edits where outputs go, how they are named, what happens to existing files and what follows a
 * run. BuildControls() creates and connects the controls, OnInitDialog() fills them from
 * theUISettings, and OnOK() writes them back. The overwrite tick and the existing-output list show
 * one choice in two ways, so a user's change to one is carried to the other. Changes to folder,
 * pattern or tree choice refresh a preview line, which is worked out by a conversion batch planned
 * for one file.
 */
#include "CPageGeneral.h"

#include "AppValues.h"
#include "kit/CColorButton.h"
#include "settings/CFolderBrowser.h"

#include "SettingsVariable.h"
#include "tvConversionBatch.h"
#include "tvUISettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum : int {
    idOutputPath = 1018,
    idSoundFile = 1019,
    idBrowseOutput = 1020,
    idOverwrite = 1021,
    idOpenFolder = 1022,
    idPlaySound = 1023,
    idBrowseSound = 1024,
    idNamePattern = 1040,
    idNamePreview = 1041,
    idMirrorTree = 1042,
    idExistingOutput = 1043,
    idCopySideFiles = 1044,
    idSideFilePatterns = 1045,
    idTrashSource = 1046,
    idRemovePartial = 1047,
};

// The tooltip of the pattern field.
const char* const patternHelp =
    "Placeholders: <artist> <albumartist> <album> <title> <track> <disc> <year> <genre> "
    "<filename> <folder>\nA / makes folders. Leave empty to name each output after its "
    "input file.";

} // namespace

CPageGeneral::CPageGeneral() : CResizablePage("General", 266, 247) {}

void CPageGeneral::BuildControls() {
    AddControl(-1, new QGroupBox("Output location"), 6, 5, 238, 36);
    // Read-only, so the folder changes through the browse button and a mistyped path cannot get
    // in.
    AddControl(idOutputPath, new QLineEdit, 10, 19, 203, 12)->setReadOnly(true);
    AddControl(idBrowseOutput, new CColorButton(QString()), 215, 16, 17, 15);
    AddControl(idOverwrite, new QCheckBox("Overwrite existing files"), 10, 50, 216, 11);
    AddControl(idOpenFolder, new QCheckBox("After encoding,open output folder"), 10, 65, 216, 11);
    AddControl(idPlaySound, new QCheckBox("After encoding,play sound"), 10, 80, 223, 11);
    AddControl(idSoundFile, new QLineEdit, 22, 92, 189, 12)->setReadOnly(true);
    AddControl(idBrowseSound, new CColorButton(QString()), 215, 89, 17, 15);

    AddControl(-1, new QGroupBox("Output names"), 6, 110, 238, 133);
    AddControl(-1, new QLabel("&Pattern (empty: the input file's name)"), 10, 123, 222, 8)
        ->setBuddy(AddControl(idNamePattern, new QLineEdit, 10, 132, 222, 12));
    AddControl(idNamePreview, new QLabel, 10, 147, 222, 8);
    AddControl(idMirrorTree, new QCheckBox("Keep the source folder tree"), 10, 159, 222, 11);
    AddControl(-1, new QLabel("If an output file e&xists"), 10, 175, 90, 8)
        ->setBuddy(AddComboBox(idExistingOutput, 102, 173, 130));
    AddControl(idCopySideFiles, new QCheckBox("Copy files beside the audio"), 10, 190, 112, 11);
    AddControl(idSideFilePatterns, new QLineEdit, 124, 189, 108, 12);
    AddControl(idTrashSource, new QCheckBox("After encoding,move each source file to the trash"),
               10, 206, 222, 11);
    AddControl(idRemovePartial,
               new QCheckBox("Remove partly written files of stopped or failed runs"), 10, 221, 222,
               11);

    connect(item<QPushButton>(idBrowseOutput), &QPushButton::clicked, this,
            &CPageGeneral::OnBrowseOutputFolder);
    connect(item<QPushButton>(idBrowseSound), &QPushButton::clicked, this,
            &CPageGeneral::OnBrowseSoundFile);
    connect(item<QCheckBox>(idPlaySound), &QCheckBox::clicked, this, &CPageGeneral::OnPlaySound);
    // The tick and the list update each other, so both use signals that come from the user alone:
    // clicked here and activated below. A change made by code does not come back, and there is no
    // loop.
    connect(item<QCheckBox>(idOverwrite), &QCheckBox::clicked, this,
            &CPageGeneral::onOverwriteClicked);
    connect(item<QComboBox>(idExistingOutput), &QComboBox::activated, this,
            &CPageGeneral::onExistingChosen);
    // This signal also fires when code sets the text, so filling the page refreshes the preview
    // too. The handler looks up the preview label, the pattern, the path and the tree choice, and
    // all of them exist by now.
    connect(item<QLineEdit>(idNamePattern), &QLineEdit::textChanged, this,
            &CPageGeneral::updatePreview);
    connect(item<QCheckBox>(idMirrorTree), &QCheckBox::toggled, this, &CPageGeneral::updatePreview);
    // The path field is read-only, but OnBrowseOutputFolder() sets its text, and that brings the
    // preview up to date.
    connect(item<QLineEdit>(idOutputPath), &QLineEdit::textChanged, this,
            &CPageGeneral::updatePreview);
    connect(item<QCheckBox>(idCopySideFiles), &QCheckBox::toggled,
            item<QLineEdit>(idSideFilePatterns), &QWidget::setEnabled);
}

void CPageGeneral::OnInitDialog() {
    CFolderBrowser::SetBrowseIcon(item<QPushButton>(idBrowseOutput));
    CFolderBrowser::SetBrowseIcon(item<QPushButton>(idBrowseSound));
    // Paths are kept as byte strings in the file system's encoding; decodeName() here and
    // encodeName() in OnOK() undo each other.
    item<QLineEdit>(idOutputPath)->setText(QFile::decodeName(theUISettings.outputPath.c_str()));
    item<QCheckBox>(idOverwrite)->setChecked(theUISettings.overwriteExisting);
    item<QCheckBox>(idOpenFolder)->setChecked(theUISettings.openOutputFolderWhenDone);
    item<QCheckBox>(idPlaySound)->setChecked(IsPlaySound != 0);
    // setChecked() emits no clicked signal, so the sound field and its button are switched by
    // hand.
    enableSoundFile(IsPlaySound != 0);
    if (!SoundPath.isEmpty())
        item<QLineEdit>(idSoundFile)->setText(SoundPath);

    const tvSettingsManager& settings = theUISettings.settingsManager;
    auto* pattern = item<QLineEdit>(idNamePattern);
    pattern->setToolTip(patternHelp);
    pattern->setPlaceholderText("e.g. <albumartist>/<album>/<track> <title>");
    pattern->setText(QString::fromStdString(theUISettings.namePattern));
    // Patterns and file names may hold angle brackets, which a label could otherwise take for
    // markup.
    item<QLabel>(idNamePreview)->setTextFormat(Qt::PlainText);
    item<QCheckBox>(idMirrorTree)->setChecked(settings.getValue(SettingsID::mirrorSourceTree) != 0);
    item<QCheckBox>(idMirrorTree)
        ->setToolTip("Each output goes into the folder that matches its input's folder below "
                     "the folder all inputs share.");
    auto* existing = item<QComboBox>(idExistingOutput);
    // The entries must stand in the order of the ExistingOutput values, because the list index is
    // used as the rule and the rule as the index.
    existing->addItems({"Overwrite it", "Skip the file", "Keep both (numbered name)",
                        "Skip it when newer than the source"});
    const int rule = settings.getValue(SettingsID::existingOutput);
    // Two places hold this choice. The stored rule counts when it is keepBoth or newer; otherwise
    // overwriteExisting picks between overwrite and skip. A stored rule of overwrite with the
    // switch off therefore shows "Skip the file".
    const bool numberedOrNewer = rule == ExistingOutput::keepBoth || rule == ExistingOutput::newer;
    existing->setCurrentIndex(numberedOrNewer                   ? rule
                              : theUISettings.overwriteExisting ? ExistingOutput::overwrite
                                                                : ExistingOutput::skip);
    item<QCheckBox>(idCopySideFiles)->setChecked(settings.getValue(SettingsID::copySideFiles) != 0);
    auto* sideFiles = item<QLineEdit>(idSideFilePatterns);
    sideFiles->setText(QString::fromStdString(theUISettings.sideFilePatterns));
    sideFiles->setToolTip("Copied once per folder, never over an existing file; patterns "
                          "separated by spaces.");
    // An unticked box that stays unticked emits no toggled signal, so the field would remain
    // enabled without this line.
    sideFiles->setEnabled(item<QCheckBox>(idCopySideFiles)->isChecked());
    item<QCheckBox>(idTrashSource)->setChecked(settings.getValue(SettingsID::trashSource) != 0);
    item<QCheckBox>(idTrashSource)
        ->setToolTip("Only after its output is complete, and never when the output takes the "
                     "source's place. The trash can be emptied later; nothing is deleted.");
    item<QCheckBox>(idRemovePartial)
        ->setChecked(settings.getValue(SettingsID::removePartialFiles) != 0);
    item<QCheckBox>(idRemovePartial)
        ->setToolTip("Only files the run itself created; a file that was there before stays.");
    // Setting a text or tick that is already there emits nothing, for example an empty pattern, so
    // the preview is filled once for certain.
    updatePreview();
}

// Ticking selects overwrite and unticking selects skip, which also replaces a keep-both or newer
// choice made in the list.
void CPageGeneral::onOverwriteClicked(bool on) {
    item<QComboBox>(idExistingOutput)
        ->setCurrentIndex(on ? ExistingOutput::overwrite : ExistingOutput::skip);
}

void CPageGeneral::onExistingChosen(int index) {
    // The other three entries all clear the tick, since none of them overwrites without a
    // condition.
    item<QCheckBox>(idOverwrite)->setChecked(index == ExistingOutput::overwrite);
}

QString CPageGeneral::PreviewPath() const {
    // With no file to preview, the empty path tells updatePreview() to show a hint instead.
    if (previewFile.isEmpty())
        return QString();
    // The batch's own plan for this one file, with the choices as they stand on the page.
    tvSettingsManager settings = theUISettings.settingsManager;
    // The page's state goes into the local settings object, so previewing a choice does not store
    // it before OK.
    settings.setValue(SettingsID::mirrorSourceTree, item<QCheckBox>(idMirrorTree)->isChecked());
    // The preview fixes the rule to overwrite whatever the list says, so that a numbered name or a
    // skip does not enter into the path shown.
    settings.setValue(SettingsID::existingOutput, ExistingOutput::overwrite);
    // The batch is given a pointer to the local settings. They are declared first and so outlive
    // it.
    tvConversionBatch batch(theUISettings.moduleManager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = QFile::encodeName(item<QLineEdit>(idOutputPath)->text()).toStdString();
    options.outputModuleIndex = theUISettings.outputModuleIndex;
    options.namePattern = item<QLineEdit>(idNamePattern)->text().toStdString();
    batch.setOptions(options);
    batch.setFiles({QFile::encodeName(previewFile).toStdString()});
    // front() needs a plan with at least one entry; the batch was given exactly one file.
    const QString output = QFile::decodeName(batch.plan().front().output.c_str());
    // Shortens the result to the part below the output folder: with "/music/out", the output
    // "/music/out/Album/01.mp3" becomes "Album/01.mp3". The added slash keeps "/music/out2/01.mp3"
    // from matching, and a root folder, which already ends in one, gets no second. An output
    // elsewhere is shown in full.
    QString folder = QDir::cleanPath(QFile::decodeName(options.outputPath.c_str()));
    if (!folder.endsWith('/'))
        folder += '/';
    return output.startsWith(folder) ? output.mid(folder.size()) : output;
}

void CPageGeneral::updatePreview() {
    auto* preview = item<QLabel>(idNamePreview);
    const QString path = PreviewPath();
    const QString text =
        path.isEmpty() ? QString("Preview: select a file in the list first") : "Preview: " + path;
    // The tooltip carries the full text because the label may lose its middle. Cutting there keeps
    // both the first folders and the file name in view.
    preview->setToolTip(text);
    preview->setText(preview->fontMetrics().elidedText(text, Qt::ElideMiddle, preview->width()));
}

// The field and its button are switched together, so no sound can be picked while playing is off.
void CPageGeneral::enableSoundFile(bool on) {
    item<QLineEdit>(idSoundFile)->setEnabled(on);
    item<QPushButton>(idBrowseSound)->setEnabled(on);
}

void CPageGeneral::OnBrowseOutputFolder() {
    QLineEdit* edit = item<QLineEdit>(idOutputPath);
    // The browser opens at the folder shown now. Cancelling returns an empty string, and the old
    // folder stays.
    const QString folder = CFolderBrowser::Browse(this, edit->text());
    if (!folder.isEmpty())
        edit->setText(folder);
}

void CPageGeneral::OnBrowseSoundFile() {
    QLineEdit* edit = item<QLineEdit>(idSoundFile);
    const QString file =
        QFileDialog::getOpenFileName(this, "Open", edit->text(), "Wave Files (*.wav)");
    if (file.isEmpty())
        return;
    // Taken at once: Cancel on the sheet keeps the new sound.
    SoundPath = file;
    // The field has to follow SoundPath, because OnOK() copies the field back over it.
    edit->setText(file);
}

void CPageGeneral::OnPlaySound() {
    const bool on = item<QCheckBox>(idPlaySound)->isChecked();
    // Taken at once: Cancel on the sheet keeps the new choice.
    IsPlaySound = on ? 1 : 0;
    enableSoundFile(on);
}

// Stores the whole page. The folder, switches and text patterns go straight into theUISettings,
// the numbered settings into its settingsManager.
void CPageGeneral::OnOK() {
    theUISettings.outputPath =
        QFile::encodeName(item<QLineEdit>(idOutputPath)->text()).toStdString();
    theUISettings.overwriteExisting = item<QCheckBox>(idOverwrite)->isChecked();
    theUISettings.openOutputFolderWhenDone = item<QCheckBox>(idOpenFolder)->isChecked();
    IsPlaySound = item<QCheckBox>(idPlaySound)->isChecked() ? 1 : 0;
    // With the sound off, the remembered path is left alone and is there when it is switched on
    // again.
    if (IsPlaySound)
        SoundPath = item<QLineEdit>(idSoundFile)->text();

    tvSettingsManager& settings = theUISettings.settingsManager;
    theUISettings.namePattern = item<QLineEdit>(idNamePattern)->text().toStdString();
    theUISettings.sideFilePatterns = item<QLineEdit>(idSideFilePatterns)->text().toStdString();
    // Overwrite and skip are the described switch; the rule keeps its described value then.
    const int rule = item<QComboBox>(idExistingOutput)->currentIndex();
    const bool numberedOrNewer = rule == ExistingOutput::keepBoth || rule == ExistingOutput::newer;
    // Writes the pair that OnInitDialog() reads back. Choosing skip stores the rule as overwrite
    // with overwriteExisting off, and choosing keepBoth stores that rule itself, with the tick
    // already cleared by onExistingChosen().
    settings.setValue(SettingsID::existingOutput,
                      numberedOrNewer ? rule : ExistingOutput::overwrite);
    settings.setValue(SettingsID::mirrorSourceTree, item<QCheckBox>(idMirrorTree)->isChecked());
    settings.setValue(SettingsID::copySideFiles, item<QCheckBox>(idCopySideFiles)->isChecked());
    settings.setValue(SettingsID::trashSource, item<QCheckBox>(idTrashSource)->isChecked());
    settings.setValue(SettingsID::removePartialFiles,
                      item<QCheckBox>(idRemovePartial)->isChecked());
}
