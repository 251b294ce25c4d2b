#pragma once

/* libbass: decode-only audio channels. Streams of WAV, AIFF, MPEG audio (layers 1 to 3) and
   Ogg files are read through FFmpeg, tracker modules (MOD, S3M, XM, IT, MTM, MO3, UMX and the
   other formats of libopenmpt) through libopenmpt. Every channel delivers 16-bit interleaved
   PCM at its own sample rate; nothing is played.

   Add-on libraries (libbasswma, libbasscd) create channels of their own through the
   registration interface in bass_addon.h; the channel calls below serve them too.

   Threads: every call may be made from any thread. BASS_ErrorGetCode answers for the calling
   thread. A channel is read by one thread at a time; freeing it from another thread is safe.

   Users: BASS_Init and BASS_Free are counted. Each user calls BASS_Init before its work and
   BASS_Free after it; the state (and every channel still open) is released only when the last
   user has called BASS_Free. Users should free their own channels with BASS_StreamFree or
   BASS_MusicFree, since another user may keep the state alive for a long time. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define BASS_API __declspec(dllexport)
#else
#define BASS_API __attribute__((visibility("default")))
#endif

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
typedef DWORD HSTREAM; /* a stream channel */
typedef DWORD HMUSIC;  /* a tracker-module channel */

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* BASS_GetVersion: major version in the low 16 bits, minor version in the high 16 bits. */
#define BASS_VERSION_MAJOR 2
#define BASS_VERSION_MINOR 4

/* Error codes of BASS_ErrorGetCode. */
#define BASS_OK 0
#define BASS_ERROR_MEM 1       /* out of memory */
#define BASS_ERROR_FILEOPEN 2  /* the file or URL can't be opened */
#define BASS_ERROR_HANDLE 5    /* not a valid handle (or not of the kind the call wants) */
#define BASS_ERROR_FORMAT 6    /* sample rate or channel count not supported */
#define BASS_ERROR_INIT 8      /* BASS_Init has not been called */
#define BASS_ERROR_ALREADY 14  /* already done (tags of an encoder already written) */
#define BASS_ERROR_NOTAUDIO 17 /* not an audio track (a CD data track) */
#define BASS_ERROR_ILLPARAM 20 /* an argument is invalid */
#define BASS_ERROR_DEVICE 23   /* no such device: only device 0, no sound, exists */
#define BASS_ERROR_CREATE 33   /* the file can't be created */
#define BASS_ERROR_NOTAVAIL 37 /* the requested feature is not available */
#define BASS_ERROR_DATA 39     /* the data can't be decoded */
#define BASS_ERROR_WRITE 40    /* writing the file failed */
#define BASS_ERROR_FILEFORM 41 /* file format not supported (or not by this library) */
#define BASS_ERROR_CODEC 44    /* codec not available or not supported */
#define BASS_ERROR_ENDED 45    /* the channel has ended */
#define BASS_ERROR_UNKNOWN -1

/* BASS_SetConfig options. Options are kept; none changes how channels decode. */
#define BASS_CONFIG_BUFFER 1 /* playback buffer length in ms (nothing is played here) */

/* Channel flags. Unknown flags are ignored. */
#define BASS_STREAM_DECODE 0x200000 /* decode only: always the case here */
#define BASS_MUSIC_DECODE BASS_STREAM_DECODE
#define BASS_MUSIC_RAMP 0x200       /* volume ramping at note starts */
#define BASS_MUSIC_RAMPS 0x400      /* volume ramping: both map to libopenmpt's own ramping */
#define BASS_MUSIC_SURROUND 0x800   /* accepted; libopenmpt has no surround mode */
#define BASS_MUSIC_POSRESET 0x8000  /* accepted; positions are never set */
#define BASS_MUSIC_STOPBACK 0x80000 /* accepted; a module always ends where it would repeat */

/* Channel types (BASS_CHANNELINFO.ctype). Every stream type has the bit 0x10000. */
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_OGG 0x10002
#define BASS_CTYPE_STREAM_MP1 0x10003
#define BASS_CTYPE_STREAM_MP2 0x10004
#define BASS_CTYPE_STREAM_MP3 0x10005
#define BASS_CTYPE_STREAM_AIFF 0x10006
#define BASS_CTYPE_STREAM_WAV 0x10007
#define BASS_CTYPE_STREAM_CD 0x10200  /* libbasscd */
#define BASS_CTYPE_STREAM_WMA 0x10300 /* libbasswma */
#define BASS_CTYPE_MUSIC_MOD 0x20000  /* also every tracker format without a type of its own */
#define BASS_CTYPE_MUSIC_MTM 0x20001
#define BASS_CTYPE_MUSIC_S3M 0x20002
#define BASS_CTYPE_MUSIC_XM 0x20003
#define BASS_CTYPE_MUSIC_IT 0x20004
#define BASS_CTYPE_MUSIC_MO3 0x00100 /* added to the type of the packed format */

/* BASS_ChannelIsActive. */
#define BASS_ACTIVE_STOPPED 0 /* ended: no more data */
#define BASS_ACTIVE_PLAYING 1 /* data remains */

/* BASS_StreamGetTags types. */
#define BASS_TAG_HEADER                                                                            \
    0 /* the file's header tags as texts "Name : value", each ended by a zero                      \
         byte, the series ended by an empty text. Common fields carry the                          \
         Windows Media attribute names (Title, Author, WM/AlbumTitle, WM/Year,                     \
         Description, WM/TrackNumber, WM/Genre) whatever the container;                            \
         "Bitrate" is the codec's nominal bit rate in bit/s. */

/* BASS_StreamGetFilePosition modes. */
#define BASS_FILEPOS_CURRENT 0 /* bytes of the file read so far */
#define BASS_FILEPOS_END 2     /* the file's length in bytes */

typedef struct BASS_CHANNELINFO {
    DWORD freq;           /* sample rate of the delivered PCM */
    DWORD chans;          /* channels of the delivered PCM */
    DWORD flags;          /* the flags the channel was made with */
    DWORD ctype;          /* BASS_CTYPE_... */
    DWORD origres;        /* bits per sample of the source, 0 when it has none (lossy codecs) */
    const char* filename; /* the file or URL the channel reads, or NULL */
} BASS_CHANNELINFO;

/* Receives a copy of the data of a URL stream; not supported (pass NULL). */
typedef void(DOWNLOADPROC)(const void* buffer, DWORD length, void* user);

/* Major version in the low 16 bits, minor in the high 16 bits. */
BASS_API DWORD BASS_GetVersion(void);
/* The error code of the calling thread's last call (BASS_OK after a success). */
BASS_API int BASS_ErrorGetCode(void);
/* Sets and reads an option (BASS_CONFIG_...). */
BASS_API BOOL BASS_SetConfig(DWORD option, DWORD value);
BASS_API DWORD BASS_GetConfig(DWORD option);

/* Registers one user. device must be 0 (no sound). freq is the rate at which tracker modules
   loaded by this thread with sample rate 0 are rendered (0: 44100). flags, win and clsid are
   not used. */
BASS_API BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
/* Ends one user; the last one releases every channel. */
BASS_API BOOL BASS_Free(void);

/* A stream of a file: WAV, AIFF, MPEG audio or Ogg. mem must be FALSE (file is a file name);
   offset and length must be 0 (the whole file). Returns the handle, or 0. */
BASS_API HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                       DWORD flags);
/* A stream of a URL ("http://", "https://", "ftp://" or "file:"): the same formats. offset
   must be 0 and proc NULL. A name without a scheme fails with BASS_ERROR_FILEOPEN. */
BASS_API HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags,
                                      DOWNLOADPROC* proc, void* user);
/* Releases a stream (of this library or of an add-on). */
BASS_API BOOL BASS_StreamFree(HSTREAM handle);
/* The decoded length in bytes, or (QWORD)-1 when unknown. */
BASS_API QWORD BASS_StreamGetLength(HSTREAM handle);
/* See BASS_FILEPOS_...; (QWORD)-1 when unknown. */
BASS_API QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);
/* Tags of a type (BASS_TAG_...), valid until the stream is freed; NULL when there are none. */
BASS_API const char* BASS_StreamGetTags(HSTREAM handle, DWORD tags);

/* A tracker module from a file (mem FALSE, offset and length 0). freq is the rendering rate,
   0 for the rate given to this thread's BASS_Init. Modules are always rendered in stereo. */
BASS_API HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                               DWORD freq);
BASS_API BOOL BASS_MusicFree(HMUSIC handle);
/* playlen FALSE: the number of orders; TRUE: the decoded length in bytes. (QWORD)-1 on error. */
BASS_API QWORD BASS_MusicGetLength(HMUSIC handle, BOOL playlen);
/* The module's title (may be empty), valid until the module is freed; NULL on error. */
BASS_API const char* BASS_MusicGetName(HMUSIC handle);

/* Fills info; FALSE for an invalid handle. */
BASS_API BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
/* BASS_ACTIVE_PLAYING while data remains, BASS_ACTIVE_STOPPED once it has ended (and for an
   invalid handle, with BASS_ERROR_HANDLE). */
BASS_API DWORD BASS_ChannelIsActive(DWORD handle);
/* Decodes up to length bytes (whole sample frames) of 16-bit interleaved PCM into buffer.
   Returns the bytes written, fewer only at the end; (DWORD)-1 on failure, with
   BASS_ERROR_ENDED when the channel had already ended. */
BASS_API DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
/* Streams: the bytes of PCM delivered so far. Modules: the order being delivered in the low
   16 bits and its row in the high 16 bits; after the end, the number of orders and row 0.
   (QWORD)-1 on error. */
BASS_API QWORD BASS_ChannelGetPosition(DWORD handle);
/* A byte count of the channel's PCM in seconds; -1 on error. */
BASS_API double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);

#ifdef __cplusplus
}
#endif
