#pragma once

#include <QString>

// Application-wide values of the desktop program, one set per process.
extern QString AppPath;           // folder of the program file, no final separator; empty
                                  // when it cannot be found
extern int SkinType;              // 1 to 4; any other value means no skin
extern QString ShellTreeDirectry; // folder last expanded or selected in the folder tree
extern int IsPlaySound;           // play SoundPath when a conversion or a CD rip ends
extern QString SoundPath;         // sound played at the end of a job

// Where Config.xml lives: VORNIC_CONFIG_DIR when set; beside the program when it runs from
// a writable build or portable folder (not under /usr or /opt); else the user's
// configuration folder.
QString ConfigFolder();

// Where the default output and CD rip folders go: VORNIC_CONFIG_DIR when set, beside the
// program when it runs portable, else under the user's music folder.
QString DefaultDataFolder();
