#pragma once

/* The registration interface of libbass for add-on libraries (libbasswma, libbasscd).

   libbass owns every channel handle. An add-on that opens a channel of its own (a WMA file,
   a CD track) keeps the decoder in an instance of its own and hands libbass a table of
   functions over that instance with BASS_AddOn_ChannelCreate. The handle it gets back is an
   ordinary stream handle: BASS_ChannelGetData, BASS_ChannelIsActive, BASS_ChannelGetInfo,
   BASS_ChannelGetPosition, BASS_ChannelBytes2Seconds, BASS_StreamGetLength,
   BASS_StreamGetFilePosition, BASS_StreamGetTags and BASS_StreamFree reach the instance
   through the table, and BASS_Free releases it with the others when the last user ends.

   An add-on links libbass (so that both share one state) and reports its own failures with
   BASS_AddOn_SetError, so that BASS_ErrorGetCode covers the add-on's calls too.

   Calls into the table: libbass holds no lock of its own while it calls a function, so a
   function may call back into libbass. A channel is read by one thread at a time; free is
   called exactly once, from whichever thread drops the channel last (BASS_StreamFree or the
   last BASS_Free), after every other call on the instance has returned. */

#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BASS_ADDON_CHANNEL {
    /* Decodes up to length bytes (whole sample frames) of 16-bit interleaved PCM into buffer.
       Returns the bytes written, 0 once the channel has ended, or -1 after setting the error
       code with BASS_AddOn_SetError. Required. */
    int (*read)(void* instance, void* buffer, DWORD length);
    /* Nonzero while data remains. Required; it must turn 0 as soon as read has delivered the
       last byte, so that a reader never asks an ended channel for more. */
    BOOL (*isActive)(void* instance);
    /* The decoded length in bytes, or (QWORD)-1 when unknown. Required. */
    QWORD (*length)(void* instance);
    /* The position of BASS_ChannelGetPosition: bytes delivered so far. Required. */
    QWORD (*position)(void* instance);
    /* Fills freq, chans, ctype, origres and filename; libbass sets flags. Required. */
    void (*info)(void* instance, BASS_CHANNELINFO* info);
    /* Tags of a type (BASS_TAG_...) as BASS_StreamGetTags returns them, owned by the instance;
       NULL when there are none. May be NULL: the channel has no tags. */
    const char* (*tags)(void* instance, DWORD type);
    /* BASS_StreamGetFilePosition (BASS_FILEPOS_...), (QWORD)-1 when unknown. May be NULL: the
       channel has no file. */
    QWORD (*filePosition)(void* instance, DWORD mode);
    /* Releases the instance. Required. */
    void (*free)(void* instance);
} BASS_ADDON_CHANNEL;

/* Registers a channel made with flags and returns its new handle. The table is copied. Fails
   with 0 (and the error code set) when BASS_Init has not been called or the table lacks a
   required function; the instance then stays the add-on's to release. */
BASS_API HSTREAM BASS_AddOn_ChannelCreate(const BASS_ADDON_CHANNEL* functions, void* instance,
                                          DWORD flags);
/* Sets the calling thread's error code (BASS_OK after a success of the add-on). */
BASS_API void BASS_AddOn_SetError(int code);
/* Whether BASS_Init has a user now. */
BASS_API BOOL BASS_AddOn_IsInitialized(void);

#ifdef __cplusplus
}
#endif
