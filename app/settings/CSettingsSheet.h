#pragma once

#include "kit/CTreePropSheet.h"
#include "settings/CPageAAC.h"
#include "settings/CPageFLAC.h"
#include "settings/CPageGeneral.h"
#include "settings/CPageM4A.h"
#include "settings/CPageMP3.h"
#include "settings/CPageOGG.h"
#include "settings/CPageOpus.h"
#include "settings/CPageReplayGain.h"
#include "settings/CPageRipCD.h"
#include "settings/CPageTags.h"
#include "settings/CPageWAV.h"
#include "settings/CPageWMA.h"

// The "Settings" sheet with its pages. Each page stores its own values when OK is pressed, so
// the sheet's result is of no interest to the caller. The Tags page comes last, so that the
// other pages keep their places; it shows under "General".
class CSettingsSheet : public CTreePropSheet {
    Q_OBJECT
public:
    explicit CSettingsSheet(QWidget* mainWindow);

    CPageGeneral general;
    CPageRipCD ripCD;
    CPageAAC aac;
    CPageMP3 mp3;
    CPageOGG ogg;
    CPageWAV wav;
    CPageWMA wma;
    CPageTags tags;
    CPageFLAC flac;
    CPageOpus opus;
    CPageM4A m4a;
    CPageReplayGain replayGain;
};
