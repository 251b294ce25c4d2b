#include "CBassCDLibrary.h"

const CBassCDLibrary& CBassCDLibrary::instance() {
    static const CBassCDLibrary library;
    return library;
}

CBassCDLibrary::CBassCDLibrary() {
    if (!bass.load("bass.dll") || !basscd.load("BASSCD.dll"))
        return;
    Init = bass.resolve<decltype(Init)>("BASS_Init");
    Free = bass.resolve<decltype(Free)>("BASS_Free");
    ErrorGetCode = bass.resolve<decltype(ErrorGetCode)>("BASS_ErrorGetCode");
    ChannelIsActive = bass.resolve<decltype(ChannelIsActive)>("BASS_ChannelIsActive");
    ChannelGetData = bass.resolve<decltype(ChannelGetData)>("BASS_ChannelGetData");
    StreamFree = bass.resolve<decltype(StreamFree)>("BASS_StreamFree");
    GetDriveDescription =
        basscd.resolve<decltype(GetDriveDescription)>("BASS_CD_GetDriveDescription");
    GetDriveLetter = basscd.resolve<decltype(GetDriveLetter)>("BASS_CD_GetDriveLetter");
    IsReady = basscd.resolve<decltype(IsReady)>("BASS_CD_IsReady");
    GetTracks = basscd.resolve<decltype(GetTracks)>("BASS_CD_GetTracks");
    GetTrackLength = basscd.resolve<decltype(GetTrackLength)>("BASS_CD_GetTrackLength");
    GetID = basscd.resolve<decltype(GetID)>("BASS_CD_GetID");
    StreamCreate = basscd.resolve<decltype(StreamCreate)>("BASS_CD_StreamCreate");
    loaded = Init && Free && ErrorGetCode && ChannelIsActive && ChannelGetData && StreamFree &&
             GetDriveDescription && GetDriveLetter && IsReady && GetTracks && GetTrackLength &&
             GetID && StreamCreate;
}
