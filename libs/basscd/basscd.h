#pragma once

/* libbasscd: the CD add-on of libbass, over libcdio and libcdio-paranoia.

   Drives are numbered from 0: first the machine's CD drives, then every disc image named in
   the environment variable VORNIC_CD_IMAGES (paths separated by ':'; .cue with its .bin, or
   a cdrdao .toc). An image counts as a drive whose disc is ready while its file can be read.
   Tracks are numbered from 0 for the first track of the disc. Audio is 16-bit stereo
   44100 Hz PCM (2352 bytes per CD sector). Errors are reported through BASS_ErrorGetCode.

   An image's sheet is checked before it is opened (see CdImageCheck.h). An image that fails
   the check stays listed, as a drive without a disc: its description reads "<file> (disc image
   not readable: <reason>)", the calls that need its disc fail with BASS_ERROR_FILEFORM, and the
   reason is written to stderr once. An image whose data file ends early is described as
   "<file> (disc image, its data ends in track <n>)"; its tracks keep the lengths of the sheet,
   and a stream of a track it cuts short delivers the audio present and then fails with
   BASS_ERROR_DATA (a track with none of its audio present gives no stream). */

#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the CD calls, besides those of bass.h. */
#define BASS_ERROR_NOCD 12    /* no disc in the drive */
#define BASS_ERROR_CDTRACK 13 /* no such track */

/* BASS_CD_GetID kinds. */
#define BASS_CDID_CDDB 2 /* the CDDB disc id: 8 lower-case hexadecimal digits */
#define BASS_CDID_TEXT                                                                             \
    4 /* CD-TEXT: "TITLE<n>=text" and "PERFORMER<n>=text" entries, n 0 for                         \
         the disc and 1.. for its tracks, each ended by a zero byte, the                           \
         series ended by an empty text. UTF-8. */
/* The MusicBrainz disc id (28 characters), computed by libdiscid. A data track after the
   last audio track is left out, as on an Enhanced CD, when it starts more than a session gap
   (11400 sectors) after that track; the audio then ends a session gap before it. */
#define BASS_CDID_MUSICBRAINZ 6
/* The table of contents: "<first> <last> <lead-out> <offset>...", every track of the disc,
   in sectors with the 150 of the lead-in added; a data track's offset is followed by 'd'. */
#define BASS_CDID_TOC 0x300

/* A text describing the drive, valid until the process ends; NULL past the last drive. */
BASS_API const char* BASS_CD_GetDriveDescription(DWORD drive);
/* The drive's letter as a number (0 for A); -1 here, where drives have no letters. */
BASS_API DWORD BASS_CD_GetDriveLetter(DWORD drive);
/* TRUE when the drive holds a readable disc. */
BASS_API BOOL BASS_CD_IsReady(DWORD drive);
/* The number of tracks of the disc, or (DWORD)-1. */
BASS_API DWORD BASS_CD_GetTracks(DWORD drive);
/* The length of an audio track in bytes of 16-bit stereo 44100 Hz audio; (DWORD)-1 on
   failure, with BASS_ERROR_NOTAUDIO for a data track. */
BASS_API DWORD BASS_CD_GetTrackLength(DWORD drive, DWORD track);
/* The text of a kind (BASS_CDID_...), valid until the next call for the drive; NULL when the
   disc has none. */
BASS_API const char* BASS_CD_GetID(DWORD drive, DWORD id);
/* A decode-only stream of an audio track, read with paranoia's error correction (channel
   type BASS_CTYPE_STREAM_CD); 0 on failure, with BASS_ERROR_NOTAUDIO for a data track.
   BASS_Init must have been called. */
BASS_API HSTREAM BASS_CD_StreamCreate(DWORD drive, DWORD track, DWORD flags);
/* The drive's read offset in samples (stereo frames), either sign, applied to the streams
   created after the call: a stream then starts that many frames later on the disc (earlier
   for a negative offset), and frames before the disc's first or past its last audio sector
   are silence. 0 until set. */
BASS_API BOOL BASS_CD_SetOffset(DWORD drive, int offset);
/* The read offset set for the drive, 0 when none was. */
BASS_API int BASS_CD_GetOffset(DWORD drive);

#ifdef __cplusplus
}
#endif
