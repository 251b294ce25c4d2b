#pragma once

#include <QString>

// One listed source file; owned by the source list from AddEntry on.
class CBaseAudio {
public:
    virtual ~CBaseAudio() = default;

    int row = -1; // the list row showing this entry
    QString path; // full path
    QString name; // display name: the part after the last separator
    int size = 0; // bytes, filled by AddEntry
};
