/*
 * Looks an ID up among the values set so far, then falls back to a scan of the shared defaults
 * table.
 */
#include "tvSettingsManager.h"

tvSettingsManager::tvSettingsManager() : table(theSettingsVariables) {}

int tvSettingsManager::getValue(unsigned short id) const {
    const auto it = storedValues.find(id);
    return it != storedValues.end() ? it->second : lookupDefault(id);
}

void tvSettingsManager::setValue(unsigned short id, int value) {
    storedValues[id] = value;
}

int tvSettingsManager::lookupDefault(unsigned short id) const {
    // A row without a name ends the table.
    for (const SettingsVariable* row = table; row->name; ++row)
        if (row->id == id)
            return row->defaultValue;
    return -1;
}
