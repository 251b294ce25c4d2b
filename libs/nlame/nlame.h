#pragma once

/* libnlame: a small numbered interface over the LAME MP3 encoder. Parameters are integer
   variables addressed by number; every function is exported by name with C linkage. */

#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define NLAME_API __declspec(dllexport)
#else
#define NLAME_API __attribute__((visibility("default")))
#endif

/* Interface version answered by nlame_get_api_version. */
#define NLAME_API_VERSION 1

typedef struct nlame_instance nlame_instance_t;

/* Receives the encoder's messages as a printf format and its arguments. */
typedef void (*nlame_msg_callback)(const char* format, va_list args);

/* Message kinds of nlame_callback_set. */
enum nlame_msg_type {
    NLAME_MSG_ERROR = 0,
    NLAME_MSG_DEBUG = 1,
    NLAME_MSG_INFO = 2,
};

/* Variable numbers. "in" variables take effect at nlame_init_params; "out" variables are
   read-only and valid after it. */
enum nlame_var {
    NLAME_VAR_BITRATE = 0,          /* in/out: CBR bit rate in kbps */
    NLAME_VAR_QUALITY = 1,          /* in: algorithm quality, 0 best .. 9 fastest */
    NLAME_VAR_OUT_SAMPLERATE = 2,   /* in/out: output sample rate in Hz (0: chosen by LAME) */
    NLAME_VAR_MODE = 3,             /* in/out: 0 stereo, 1 joint stereo, 2 dual, 3 mono */
    NLAME_VAR_NUM_CHANNELS = 4,     /* in: input channels, 1 or 2 */
    NLAME_VAR_IN_SAMPLERATE = 5,    /* in: input sample rate in Hz; above 96000 Hz the layer
                                       resamples to 48000 Hz (libswresample) before LAME */
    NLAME_VAR_VBR_MODE = 9,         /* in: NLAME_VBR_... */
    NLAME_VAR_VBR_QUALITY = 10,     /* in: VBR quality, 0 best .. 9 */
    NLAME_VAR_ABR_BITRATE = 14,     /* in: ABR mean bit rate in kbps */
    NLAME_VAR_WRITE_VBR_TAG = 15,   /* in: reserve a frame for the VBR/Info tag (default 1) */
    NLAME_VAR_ENCODER_DELAY = 42,   /* out: encoder delay in samples */
    NLAME_VAR_QUALITY_HIGH = 46,    /* out: the quality value of "high quality" (-h) */
    NLAME_VAR_QUALITY_FAST = 47,    /* out: the quality value of "fast encoding" (-f) */
    NLAME_VAR_NO_LIBRARY_TAGS = 48, /* in: 1 leaves ID3 tags to the caller (default 0) */
    NLAME_VAR_FRAMESIZE = 50,       /* out: samples per channel in one MP3 frame */
};

/* Values of NLAME_VAR_VBR_MODE. */
enum nlame_vbr_mode {
    NLAME_VBR_OFF = 0,      /* CBR */
    NLAME_VBR_STANDARD = 2, /* the original VBR algorithm */
    NLAME_VBR_ABR = 3,
    NLAME_VBR_FAST = 4, /* the newer, faster VBR algorithm */
};

/* Interface version, NLAME_API_VERSION. */
NLAME_API int nlame_get_api_version(void);

/* 1 when the resampler for input above 96 kHz (libswresample, loaded on first use) can be
   loaded, else 0. Loads it. */
NLAME_API int nlame_resampler_available(void);

/* A new encoder instance with LAME's defaults, or NULL. Messages are discarded until a
   callback is set. */
NLAME_API nlame_instance_t* nlame_new(void);
NLAME_API void nlame_delete(nlame_instance_t* instance);

/* Sends messages of this kind (nlame_msg_type) to callback; NULL discards them. */
NLAME_API void nlame_callback_set(nlame_instance_t* instance, int type,
                                  nlame_msg_callback callback);

/* 0, or -1 for an unknown or read-only variable or a value LAME rejects. */
NLAME_API int nlame_var_set_int(nlame_instance_t* instance, int var, int value);
/* The value, or -1 for an unknown variable. */
NLAME_API int nlame_var_get_int(nlame_instance_t* instance, int var);

/* Checks the variables and prepares the encoder; negative on failure. */
NLAME_API int nlame_init_params(nlame_instance_t* instance);

/* Encodes numFrames sample frames: 16-bit samples (is32bit 0) or samples over the full
   32-bit range (is32bit 1); the interleaved form takes two channels frame after frame.
   Returns the bytes of MP3 data put into out, or a negative error (-1 out too small). */
NLAME_API int nlame_encode_buffer_mono(nlame_instance_t* instance, int is32bit, const void* samples,
                                       int numFrames, unsigned char* out, int outSize);
NLAME_API int nlame_encode_buffer_interleaved(nlame_instance_t* instance, int is32bit,
                                              const void* samples, int numFrames,
                                              unsigned char* out, int outSize);

/* Ends the stream: encodes what is buffered and returns the last MP3 data (at most 7200
   bytes). */
NLAME_API int nlame_encode_flush(nlame_instance_t* instance, unsigned char* out, int outSize);
/* Ends this file's part of a gapless sequence: completes the last frame and starts a new
   bit stream, so that the following samples continue in the next file without a gap. */
NLAME_API int nlame_encode_flush_nogap(nlame_instance_t* instance, unsigned char* out, int outSize);

/* Writes the VBR/Info tag into the reserved first frame of a finished MP3 file, open for
   reading and writing ("r+b"). Does nothing when no frame was reserved. */
NLAME_API void nlame_write_vbr_infotag(nlame_instance_t* instance, FILE* file);

/* Version texts. nlame_lame_version_get: 0 LAME's version, 1 its short form, 2 its very
   short form. nlame_lame_string_get: 1 the build's word size, 2 the psychoacoustic model's
   version, 3 LAME's home page. Unknown numbers give "". */
NLAME_API const char* nlame_lame_version_get(int type);
NLAME_API const char* nlame_lame_string_get(int type);

#ifdef __cplusplus
}
#endif
