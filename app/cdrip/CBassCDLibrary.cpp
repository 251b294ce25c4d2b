/*
 * Binds the BASS calls at run time, so the program can start without the two libraries. The core
 * library comes first and the CD library only after it, and isLoaded is true only when both were
 * bound.
 */
#include "CBassCDLibrary.h"

// C++ runs the constructor once even when several threads call this together; a failed load is not
// tried again.
const CBassCDLibrary& CBassCDLibrary::instance() {
    static const CBassCDLibrary library;
    return library;
}

CBassCDLibrary::CBassCDLibrary() {
    const tvDynamicLibrary::Symbol core[] = {{"BASS_Init", Init},
                                             {"BASS_Free", Free},
                                             {"BASS_ErrorGetCode", ErrorGetCode},
                                             {"BASS_ChannelIsActive", ChannelIsActive},
                                             {"BASS_ChannelGetData", ChannelGetData},
                                             {"BASS_StreamFree", StreamFree}};
    if (!bass.load("bass.dll", core))
        return;
    loaded = basscd.load("BASSCD.dll", {{"BASS_CD_GetDriveDescription", GetDriveDescription},
                                        {"BASS_CD_GetDriveLetter", GetDriveLetter},
                                        {"BASS_CD_IsReady", IsReady},
                                        {"BASS_CD_GetTracks", GetTracks},
                                        {"BASS_CD_GetTrackLength", GetTrackLength},
                                        {"BASS_CD_GetID", GetID},
                                        {"BASS_CD_StreamCreate", StreamCreate},
                                        {"BASS_CD_SetOffset", SetOffset}});
    // Gives up the core calls too, so that the two libraries count as present or absent together.
    if (!loaded)
        bass.unbind(core);
}
