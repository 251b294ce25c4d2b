/*
 * Holds named sets of encoder settings in memory and moves them between an XML file and
 * theUISettings. Load fills the user's list and the startup mark, the lookups and edits work on
 * that memory, and only Save writes it back, so an edit lasts beyond the object only when Save
 * follows it. The built-in presets live in a separate constant list that is searched first and
 * does not go into the file. Because Load empties the list before reading, a Save after a failed
 * Load would replace the user's file with an empty set.
 */
#include "CPresetStore.h"

#include "AppValues.h"

#include "SettingsVariable.h"
#include "tvUISettings.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// In bytes, 1048576. Load refuses a larger file before parsing it, with the same result as for one
// that cannot be opened.
constexpr qint64 largestPresetFile = 1024 * 1024;

// Set by the conversion dialog for each file: not a setting of the user's.
bool kept(const SettingsVariable& row) {
    // SaveCurrent and Apply both use this test, so the row is neither stored nor reset to its
    // default when a preset is applied.
    return row.id != SettingsID::isLastFile;
}

// The values need not be complete, since Apply gives every variable missing here its default. The
// name pattern stays empty and overwriteExisting stays true.
CPresetStore::Preset builtIn(const char* name, std::map<std::string, int> values) {
    CPresetStore::Preset preset;
    preset.name = QString::fromUtf8(name);
    preset.values = std::move(values);
    preset.sideFilePatterns = SideFiles::defaultPatterns;
    return preset;
}

QString text(const std::string& value) {
    return QString::fromUtf8(value.c_str());
}

} // namespace

CPresetStore::CPresetStore(const QString& fileName) : file(fileName) {}

QString CPresetStore::DefaultFile() {
    return ConfigFolder() + "/Presets.xml";
}

const std::vector<CPresetStore::Preset>& CPresetStore::BuiltIns() {
    // Built once, on the first call, and constant afterwards, so pointers that Find returns into
    // this list stay valid.
    static const std::vector<Preset> presets = {
        builtIn("Portable (Opus 96 kbps)", {{"opusBitrate", 96}}),
        builtIn("Transparent MP3 (VBR 2)", {{"lameQualityOrBitrate", LameQualityOrBitrate::quality},
                                            {"lameQuality", 2},
                                            {"lameVBRMode", LameVBRMode::standard}}),
        builtIn("Archive (FLAC)", {{"flacLevel", 8}, {"flacVerify", 1}}),
    };
    return presets;
}

bool CPresetStore::Load() {
    // Cleared before anything can fail, so each early return leaves an empty store and not the
    // presets of an earlier Load.
    saved.clear();
    startup.clear();
    QFile input(file);
    // No file just means that nothing has been saved yet, which counts as success.
    if (!input.exists())
        return true;
    if (input.size() > largestPresetFile || !input.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(&input) || document.documentElement().tagName() != "Presets")
        return false;
    const QDomElement root = document.documentElement();
    for (QDomElement element = root.firstChildElement("Preset"); !element.isNull();
         element = element.nextSiblingElement("Preset")) {
        Preset preset;
        preset.name = element.attribute("name");
        // Names must stay unique because Find goes by name alone. Of two elements with the same
        // name the first wins, and one that repeats a built-in name is dropped.
        if (preset.name.isEmpty() || IsBuiltIn(preset.name) || Find(preset.name))
            continue;
        // Only the exact text "0" turns the flag off; a missing attribute or other text leaves it
        // on.
        preset.overwriteExisting = element.attribute("overwriteExisting", "1") != "0";
        preset.namePattern = element.attribute("namePattern").toStdString();
        // A missing attribute takes the default patterns, while one that is present but empty
        // stays empty.
        preset.sideFilePatterns =
            element.attribute("sideFilePatterns", text(SideFiles::defaultPatterns)).toStdString();
        for (QDomElement value = element.firstChildElement("Value"); !value.isNull();
             value = value.nextSiblingElement("Value")) {
            bool number = false;
            const int parsed = value.text().trimmed().toInt(&number);
            const std::string name = value.attribute("name").toStdString();
            // An entry that is no whole number or names no known variable is skipped without
            // failing the load: " 320 " gives 320, "3.5" is dropped. Apply then uses the default
            // for that variable.
            if (number && findSettingsVariable(name.c_str()))
                preset.values[name] = parsed;
        }
        saved.push_back(std::move(preset));
    }
    // Must follow the loop, because Find can only see the user's presets once they are in the
    // list. The mark may also name a built-in preset; one that matches nothing is dropped.
    const QString marked = root.attribute("startup");
    if (Find(marked))
        startup = marked;
    return true;
}

bool CPresetStore::Save() const {
    QDomDocument document;
    QDomElement root = document.createElement("Presets");
    if (!startup.isEmpty())
        root.setAttribute("startup", startup);
    document.appendChild(root);
    for (const Preset& preset : saved) {
        QDomElement element = document.createElement("Preset");
        element.setAttribute("name", preset.name);
        element.setAttribute("overwriteExisting", preset.overwriteExisting ? 1 : 0);
        element.setAttribute("namePattern", text(preset.namePattern));
        element.setAttribute("sideFilePatterns", text(preset.sideFilePatterns));
        for (const auto& [name, number] : preset.values) {
            QDomElement value = document.createElement("Value");
            value.setAttribute("name", text(name));
            value.appendChild(document.createTextNode(QString::number(number)));
            element.appendChild(value);
        }
        root.appendChild(element);
    }
    // QSaveFile writes to a temporary file and replaces the real one only in commit, so a failure
    // leaves the old presets in place. It also remembers a failed write and makes commit return
    // false, which is why the result of write is not tested.
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    output.write(document.toByteArray(2));
    return output.commit();
}

QStringList CPresetStore::Names() const {
    QStringList names;
    for (const Preset& preset : BuiltIns())
        names << preset.name;
    for (const Preset& preset : saved)
        names << preset.name;
    return names;
}

bool CPresetStore::IsBuiltIn(const QString& name) const {
    return std::any_of(BuiltIns().begin(), BuiltIns().end(),
                       [&](const Preset& preset) { return preset.name == name; });
}

// A pointer to one of the user's presets holds only until the list changes through Load,
// SaveCurrent or Remove.
const CPresetStore::Preset* CPresetStore::Find(const QString& name) const {
    for (const std::vector<Preset>* list : {&BuiltIns(), &saved})
        for (const Preset& preset : *list)
            if (preset.name == name)
                return &preset;
    return nullptr;
}

bool CPresetStore::SaveCurrent(const QString& name) {
    // Trimming serves only to refuse blank names; the name itself is stored with the spaces it
    // came with.
    if (name.trimmed().isEmpty() || IsBuiltIn(name))
        return false;
    Preset preset;
    preset.name = name;
    // The table ends with a row whose name is null.
    for (const SettingsVariable* row = theSettingsVariables; row->name; ++row)
        if (kept(*row))
            preset.values[row->name] = theUISettings.settingsManager.getValue(row->id);
    preset.overwriteExisting = theUISettings.overwriteExisting;
    preset.namePattern = theUISettings.namePattern;
    preset.sideFilePatterns = theUISettings.sideFilePatterns;
    // Replacing in place keeps the preset's position in Names; only a new name goes to the end.
    const auto same = std::find_if(saved.begin(), saved.end(),
                                   [&](const Preset& other) { return other.name == name; });
    if (same != saved.end())
        *same = std::move(preset);
    else
        saved.push_back(std::move(preset));
    return true;
}

bool CPresetStore::Apply(const QString& name) const {
    const Preset* preset = Find(name);
    if (!preset)
        return false;
    // Walks the whole table and not just the preset's values, so nothing remains of the settings
    // in force before. After the Opus preset has set opusBitrate to 96, applying the FLAC one sets
    // flacLevel to 8 and flacVerify to 1 and returns opusBitrate to its default.
    for (const SettingsVariable* row = theSettingsVariables; row->name; ++row) {
        if (!kept(*row))
            continue;
        const auto value = preset->values.find(row->name);
        theUISettings.settingsManager.setValue(
            row->id, value != preset->values.end() ? value->second : row->defaultValue);
    }
    theUISettings.overwriteExisting = preset->overwriteExisting;
    theUISettings.namePattern = preset->namePattern;
    theUISettings.sideFilePatterns = preset->sideFilePatterns;
    return true;
}

bool CPresetStore::Remove(const QString& name) {
    // Searches only the user's list, so a built-in name ends in false.
    const auto found = std::find_if(saved.begin(), saved.end(),
                                    [&](const Preset& preset) { return preset.name == name; });
    if (found == saved.end())
        return false;
    saved.erase(found);
    // Otherwise the mark would go on naming a preset that no longer exists.
    if (startup == name)
        startup.clear();
    return true;
}

void CPresetStore::SetStartupPreset(const QString& name) {
    // An unknown or empty name clears the mark, which is how a caller chooses to have none.
    startup = Find(name) ? name : QString();
}

bool CPresetStore::ApplyStartupPreset() const {
    return !startup.isEmpty() && Apply(startup);
}
