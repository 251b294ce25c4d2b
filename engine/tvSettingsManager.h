#pragma once

#include "SettingsVariable.h"

#include <map>

// Integer settings variables by ID: stored values first, then the table's defaults.
// Kept in memory only.
class tvSettingsManager {
public:
    tvSettingsManager();

    int getValue(unsigned short id) const;
    void setValue(unsigned short id, int value);
    // The table default of the first row with this ID, or -1 when no row has it.
    int lookupDefault(unsigned short id) const;

private:
    std::map<unsigned short, int> storedValues;
    const SettingsVariable* table;
};
