#pragma once

/* The Winamp input-module and output-module records, as the published plug-in interface
   lays them out, for shared objects on this platform. An input plug-in is a shared object
   named "in_*.so" that exports winampGetInModule2; the host fills in the members marked
   "host" before it calls Init or Play. Window and instance handles are plain pointers here. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define WINAMP_PLUGIN_EXPORT __declspec(dllexport)
#else
#define WINAMP_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef void* WinampWindow;
typedef void* WinampInstance;

#define IN_VER 0x100
#define OUT_VER 0x10

/* What a host's output module offers an input plug-in. */
typedef struct Out_Module {
    int version;                 /* OUT_VER */
    char* description;           /* with version */
    int id;                      /* modules of third parties use 65536 and up */
    WinampWindow hMainWindow;    /* host */
    WinampInstance hDllInstance; /* host */
    void (*Config)(WinampWindow hwndParent);
    void (*About)(WinampWindow hwndParent);
    void (*Init)(void);
    void (*Quit)(void);
    /* >= 0 on success (the latency in ms), < 0 on failure */
    int (*Open)(int samplerate, int numchannels, int bitspersamp, int bufferlenms, int prebufferms);
    void (*Close)(void);
    /* 0 on success; len is at most 8192 bytes, never blocks */
    int (*Write)(char* buf, int len);
    /* bytes that can be written now */
    int (*CanWrite)(void);
    /* nonzero while written data is still being played */
    int (*IsPlaying)(void);
    /* returns the previous pause state */
    int (*Pause)(int pause);
    void (*SetVolume)(int volume); /* 0 .. 255 */
    void (*SetPan)(int pan);       /* -128 .. 128 */
    void (*Flush)(int t);          /* restarts output at time t in ms */
    int (*GetOutputTime)(void);    /* ms played */
    int (*GetWrittenTime)(void);   /* ms written */
} Out_Module;

/* What an input plug-in offers its host. */
typedef struct In_Module {
    int version;                 /* IN_VER */
    char* description;           /* with version */
    WinampWindow hMainWindow;    /* host */
    WinampInstance hDllInstance; /* host */
    /* pairs of zero-terminated texts: "ext1;ext2", then a description; an empty text ends
       the list, e.g. "mp3;mp2\0MPEG Audio\0" */
    char* FileExtensions;
    int is_seekable;
    int UsesOutputPlug; /* must not change once loaded */
    void (*Config)(WinampWindow hwndParent);
    void (*About)(WinampWindow hwndParent);
    void (*Init)(void); /* once the host has filled its members */
    void (*Quit)(void);
    void (*GetFileInfo)(char* file, char* title,
                        int* length_in_ms); /* file null: the playing one */
    int (*InfoBox)(char* file, WinampWindow hwndParent);
    int (*IsOurFile)(char* fn); /* asked before the extension is looked at */
    /* 0 on success, -1 when the file is not found, another value on other errors; decoding
       runs on a thread of the plug-in's own */
    int (*Play)(char* fn);
    void (*Pause)(void);
    void (*UnPause)(void);
    int (*IsPaused)(void);
    void (*Stop)(void);     /* ends the decoding thread */
    int (*GetLength)(void); /* ms; -1000 when unknown */
    int (*GetOutputTime)(void);
    void (*SetOutputTime)(int time_in_ms);
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan);

    /* host: built-in visualisation */
    void (*SAVSAInit)(int maxlatency_in_ms, int srate);
    void (*SAVSADeInit)(void);
    void (*SAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
    int (*SAGetMode)(void);
    void (*SAAdd)(void* data, int timestamp, int csa);
    /* host: visualisation plug-ins */
    void (*VSAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
    int (*VSAGetMode)(int* specNch, int* waveNch);
    void (*VSAAdd)(void* data, int timestamp);
    void (*VSASetInfo)(int srate, int nch);
    /* host: DSP plug-ins; dsp_dosamples returns the sample count to write (up to twice the
       count given when a DSP is active) */
    int (*dsp_isactive)(void);
    int (*dsp_dosamples)(short int* samples, int numsamples, int bps, int nch, int srate);
    /* host: equaliser */
    void (*EQSet)(int on, char data[10], int preamp);
    /* host: stream information for display */
    void (*SetInfo)(int bitrate, int srate, int stereo, int synched);

    Out_Module* outMod; /* host */
} In_Module;

/* The one entry point an input plug-in exports. */
typedef In_Module* (*winampGetInModule2Function)(void);
WINAMP_PLUGIN_EXPORT In_Module* winampGetInModule2(void);

#ifdef __cplusplus
}
#endif
