#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

// Named sets of encoder settings: every settings variable (by its table name), the overwrite
// flag and the output naming texts of theUISettings. A few come with the program; the user's
// own live in "Presets.xml" beside Config.xml, which also names the one loaded at start.
//   <Presets startup="Mine">
//     <Preset name="Mine" overwriteExisting="1" namePattern="..." sideFilePatterns="...">
//       <Value name="lameBitrate">320</Value> ...
//     </Preset>
//   </Presets>
class CPresetStore {
public:
    struct Preset {
        QString name;
        std::map<std::string, int> values; // by settings variable name
        bool overwriteExisting = true;
        std::string namePattern;
        std::string sideFilePatterns;
    };

    explicit CPresetStore(const QString& fileName = DefaultFile());

    // "Presets.xml" in the configuration folder.
    static QString DefaultFile();
    static const std::vector<Preset>& BuiltIns();

    // Reads the file; a missing or damaged file leaves no presets of the user's. False when the
    // file exists but could not be read.
    bool Load();
    // Writes the file; false when it could not be written.
    bool Save() const;

    // The built-in names, then the user's in the order they were saved.
    QStringList Names() const;
    bool IsBuiltIn(const QString& name) const;
    const Preset* Find(const QString& name) const;

    // Keeps the current settings of theUISettings under the name, replacing a preset of the
    // user's with that name; false for a built-in name or an empty one.
    bool SaveCurrent(const QString& name);
    // Sets theUISettings from the preset; variables it does not name take their defaults.
    bool Apply(const QString& name) const;
    bool Remove(const QString& name);

    // The preset loaded at start; empty for none.
    QString StartupPreset() const { return startup; }
    void SetStartupPreset(const QString& name);
    // Applies the preset marked for start, if there is one; false when none was applied.
    bool ApplyStartupPreset() const;

private:
    QString file;
    std::vector<Preset> saved;
    QString startup;
};
