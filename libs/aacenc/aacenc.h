#pragma once

/* libaacenc: a faac-style AAC encoder interface over FFmpeg's native AAC encoder. The
   caller opens an encoder for a sample rate and channel count, adjusts the configuration
   record, then hands over blocks of interleaved 16-bit samples and receives ADTS frames.
   Every function is exported by name with C linkage. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define AACENC_API __declspec(dllexport)
#else
#define AACENC_API __attribute__((visibility("default")))
#endif

/* Version of the configuration record, in its version field. */
#define AACENC_CFG_VERSION 1

/* mpegVersion: the ID bit of the ADTS header. */
#define AACENC_MPEG4 0
#define AACENC_MPEG2 1

/* aacObjectType. SSR is not supported. */
#define AACENC_MAIN 1
#define AACENC_LOW 2
#define AACENC_SSR 3
#define AACENC_LTP 4

/* inputFormat: only 16-bit samples are accepted. */
#define AACENC_INPUT_16BIT 1

/* shortctl: FFmpeg's encoder always decides the block switching itself. */
#define AACENC_SHORTCTL_NORMAL 0

/* outputFormat */
#define AACENC_OUTPUT_RAW 0
#define AACENC_OUTPUT_ADTS 1

/* Lowest, default and highest quantiser quality. */
#define AACENC_QUALITY_MIN 10
#define AACENC_QUALITY_DEFAULT 100
#define AACENC_QUALITY_MAX 500

#define AACENC_MAX_CHANNELS 64

typedef struct aacenc_encoder* aacEncHandle;

typedef struct aacEncConfiguration {
    int version;                /* AACENC_CFG_VERSION (read-only) */
    const char* name;           /* the encoder's name and version (read-only) */
    unsigned int mpegVersion;   /* AACENC_MPEG4 (default) or AACENC_MPEG2 */
    unsigned int aacObjectType; /* AACENC_MAIN, AACENC_LOW (default) or AACENC_LTP; LTP
                                   with MPEG-2, which has no LTP profile, is written as
                                   MPEG-4 LTP and the record says so */
    unsigned int allowMidside;  /* 1: mid/side coding where the encoder finds it pays; 0 never */
    unsigned int useLfe;        /* kept and reported; the sixth of six channels is always
                                   coded as the LFE channel */
    unsigned int useTns;        /* temporal noise shaping */
    unsigned long bitRate;      /* bits per second per channel; 0 selects quality mode */
    unsigned int bandWidth;     /* low-pass frequency in Hz; 0 lets the encoder choose */
    unsigned long quantqual;    /* quality mode: AACENC_QUALITY_MIN .. MAX, see below */
    unsigned int outputFormat;  /* AACENC_OUTPUT_ADTS (default) or AACENC_OUTPUT_RAW */
    unsigned int inputFormat;   /* AACENC_INPUT_16BIT */
    int shortctl;               /* AACENC_SHORTCTL_NORMAL */
    /* Output channel i (in AAC element order: centre, front pair, back pair, LFE) takes
       input channel channel_map[i]. Identity by default. */
    int channel_map[AACENC_MAX_CHANNELS];
} aacEncConfiguration, *aacEncConfigurationPtr;

/* Quality mode drives FFmpeg's variable-bit-rate mode. quantqual q (clamped to 10 .. 500)
   becomes FFmpeg's quality 0.35 + q / 400 (the scale of "ffmpeg -q:a"): 100 gives 0.6,
   about 60 kbps per channel on music, 250 gives 0.975, about 90 kbps per channel. */

/* Version texts of the layer and of the encoder under it; either pointer may be NULL.
   Returns AACENC_CFG_VERSION. */
AACENC_API int aacEncGetVersion(const char** id, const char** copyright);

/* A new encoder, or NULL when the sample rate is not one of AAC's (7350 to 96000 Hz) or
   the channel count is not 1 to 6. inputSamples receives the block size in samples (1024
   sample frames, all channels counted), maxOutputBytes the most one call can return. */
AACENC_API aacEncHandle aacEncOpen(unsigned long sampleRate, unsigned int numChannels,
                                   unsigned long* inputSamples, unsigned long* maxOutputBytes);

/* The AAC sampling rate that input at sampleRate is encoded at by aacEncOpenResampling:
   sampleRate itself when it is one of AAC's, else the nearest AAC rate. A lower rate is taken
   only when it is strictly nearer and keeps at least 98% of the input's bandwidth; otherwise
   (and on a tie) the next higher one, since resampling up loses nothing. Input above 96000 Hz
   gets 96000, input below 7350 Hz gets 7350. 0 for 0. */
AACENC_API unsigned long aacEncGetEncodedRate(unsigned long sampleRate);

/* Like aacEncOpen, for input at any rate of 1 Hz or more: when the rate is not one of AAC's
   the samples are resampled (FFmpeg's libswresample) to aacEncGetEncodedRate(sampleRate) and
   the stream is written at that rate. Blocks are counted in input samples (inputSamples is
   1024 sample frames, all channels counted) and maxOutputBytes covers every frame one block
   can make. When resampling, a short block is not padded: its samples join the next ones and
   only the end of the stream (aacEncEncode with no samples) is padded to a whole frame, so
   the stream lasts as long as the input, to within one frame. NULL when the channel count is
   not 1 to 6 or the resampler can't be set up. */
AACENC_API aacEncHandle aacEncOpenResampling(unsigned long sampleRate, unsigned int numChannels,
                                             unsigned long* inputSamples,
                                             unsigned long* maxOutputBytes);

/* The encoder's configuration record, to be changed in place and handed back. */
AACENC_API aacEncConfigurationPtr aacEncGetCurrentConfiguration(aacEncHandle encoder);

/* Takes the configuration; 1 on success, 0 when a value is not supported or the encoder
   has already started (the previous configuration stays). */
AACENC_API int aacEncSetConfiguration(aacEncHandle encoder, aacEncConfigurationPtr config);

/* Encodes one block of interleaved samples (at most the block size; a shorter block is
   padded with silence, so nothing is lost). Returns the bytes of encoded frames put into
   out, which may be 0 while the encoder fills its delay, or -1 on error. With no samples,
   returns the frames still held, one call after the other, until it returns 0; samples
   after that are an error. */
AACENC_API int aacEncEncode(aacEncHandle encoder, const int16_t* samples, unsigned int numSamples,
                            unsigned char* out, unsigned int outSize);

AACENC_API int aacEncClose(aacEncHandle encoder);

#ifdef __cplusplus
}
#endif
