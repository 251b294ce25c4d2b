/*
 * Sets up the tree view and adds the member pages; the list below fixes the order they are added
 * in.
 */
#include "CSettingsSheet.h"

CSettingsSheet::CSettingsSheet(QWidget* mainWindow) : CTreePropSheet("Settings", mainWindow) {
    SetTreeViewMode(true, true, false);
    SetEmptyPageText("Select a sub-item");
    for (CResizablePage* page : std::initializer_list<CResizablePage*>{
             &general, &ripCD, &aac, &mp3, &ogg, &wav, &wma, &tags, &flac, &opus, &m4a, &replayGain})
        AddPage(page);
}
