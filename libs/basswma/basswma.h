#pragma once

/* libbasswma: the WMA add-on of libbass. Decode-only streams of Windows Media Audio and other
   ASF files (FFmpeg's ASF demuxer and WMA decoders), and a WMA encoder writing ASF files
   (FFmpeg's wmav2 encoder and ASF muxer). Errors are reported through BASS_ErrorGetCode. */

#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD HWMENCODE; /* an encoder */

/* BASS_WMA_EncodeGetRates flag: list quality levels instead of bit rates. */
#define BASS_WMA_ENCODE_RATES_VBR 0x10000
/* BASS_WMA_EncodeOpenFile flag: tags are set before encoding. The file header, which holds
   the tags, is written by the closing BASS_WMA_EncodeSetTag call (no name, no text) or by the
   first BASS_WMA_EncodeWrite. Without it the header is written at once and no tags can be
   set. */
#define BASS_WMA_ENCODE_TAGS 0x10000
/* BASS_WMA_EncodeOpenFile flag (ours): samples at a rate the encoder can't take are resampled
   (FFmpeg's libswresample) to BASS_WMA_EncodeGetFreq's rate, and the file has that rate.
   Without it such a rate fails with BASS_ERROR_FORMAT. */
#define BASS_WMA_ENCODE_RESAMPLE 0x1000000

/* A stream of a WMA/ASF file (mem FALSE, offset and length 0), like BASS_StreamCreateFile;
   channel type BASS_CTYPE_STREAM_WMA. The header tags (BASS_TAG_HEADER) carry the file's
   attribute names ("Title", "Author", "WM/AlbumTitle", "WM/Year", "Description",
   "WM/TrackNumber", "WM/Genre", ...) and "Bitrate". BASS_Init must have been called. */
BASS_API HSTREAM BASS_WMA_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                           DWORD flags);

/* The rates the encoder offers for a sample rate and channel count, highest first, ended by
   0; NULL (BASS_ERROR_FORMAT) when it can't encode that format. The list stays valid.
   Bit rates are in bit/s: the standard WMA rates from 320000 down to 24000 that the wmav2
   encoder accepts for the format, leaving out those above the uncompressed 16-bit rate.
   With BASS_WMA_ENCODE_RATES_VBR: the quality levels 100, 98, 90, 75, 50, 25, 10. */
BASS_API const DWORD* BASS_WMA_EncodeGetRates(DWORD freq, DWORD chans, DWORD flags);

/* (Ours.) The sample rate a file of freq Hz, chans channel input is written at with
   BASS_WMA_ENCODE_RESAMPLE: freq itself when the encoder takes it (1 or 2 channels, up to
   48000 Hz, and enough samples per second for its lowest bit rate); 48000 above that, the
   highest rate WMA has; 8000, its lowest standard rate, for input too slow for any bit rate.
   0 (BASS_ERROR_FORMAT) when no rate helps, e.g. for more than two channels. */
BASS_API DWORD BASS_WMA_EncodeGetFreq(DWORD freq, DWORD chans);

/* Opens an encoder writing file (created or truncated) from freq Hz, chans channel 16-bit
   samples. bitrate is a bit rate in bit/s (24000 or more), or a quality level of 1 to 100.
   With BASS_WMA_ENCODE_RESAMPLE the rates are those of BASS_WMA_EncodeGetFreq's rate.
   The encoder has no quality mode of its own: a quality level is encoded at a constant bit
   rate that rises with it. At 44100 Hz stereo the levels 10, 25, 50, 75, 90, 98 and 100 are
   48, 64, 96, 128, 192, 256 and 320 kbps (levels between them in proportion); other formats
   scale these by their share of 44100 Hz stereo and take the lowest offered rate at or above
   the result (the highest offered rate when none is). Returns the handle, or 0. */
BASS_API HWMENCODE BASS_WMA_EncodeOpenFile(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate,
                                           const char* file);
/* Sets a tag (UTF-8 texts) under its attribute name, e.g. "Title", "Author", "WM/Genre".
   The call with tag and text both NULL ends the tags and writes the header. */
BASS_API BOOL BASS_WMA_EncodeSetTag(HWMENCODE handle, const char* tag, const char* text);
/* Encodes length bytes of 16-bit interleaved samples. */
BASS_API BOOL BASS_WMA_EncodeWrite(HWMENCODE handle, const void* buffer, DWORD length);
/* Encodes what is held (the last partial block padded with silence), finishes the file and
   releases the encoder. FALSE when the file could not be finished.
   The file begins with one block of silence (2048 samples at 32000 Hz and above, fewer
   below), since decoders drop the output of a file's first block: decoded, the audio starts
   with the first sample written. */
BASS_API BOOL BASS_WMA_EncodeClose(HWMENCODE handle);

#ifdef __cplusplus
}
#endif
