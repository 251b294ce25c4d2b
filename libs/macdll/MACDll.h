#pragma once

/* libMACDll: the Monkey's Audio decompressor interface (create, read blocks, seek, stream
   information) and the ID3v1 reader. A block is one sample of every channel. Every function
   is exported by name with C linkage. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define MACDLL_API __declspec(dllexport)
#else
#define MACDLL_API __attribute__((visibility("default")))
#endif

/* The interface version this library implements, and the oldest one it still serves. */
#define MAC_VERSION_NUMBER 3990
#define MAC_OLDEST_COMPATIBLE_VERSION 3940

typedef void* APE_DECOMPRESS_HANDLE;

/* Error codes. 0 is success. */
enum mac_error {
    MAC_ERROR_IO_READ = 1000,
    MAC_ERROR_IO_WRITE = 1001,
    MAC_ERROR_INVALID_INPUT_FILE = 1002,
    MAC_ERROR_INVALID_OUTPUT_FILE = 1003,
    MAC_ERROR_INPUT_FILE_TOO_LARGE = 1004,
    MAC_ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH = 1005,
    MAC_ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE = 1006,
    MAC_ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT = 1007,
    MAC_ERROR_INPUT_FILE_TOO_SMALL = 1008,
    MAC_ERROR_INVALID_CHECKSUM = 1009,
    MAC_ERROR_DECOMPRESSING_FRAME = 1010,
    MAC_ERROR_INITIALIZING_UNMAC = 1011,
    MAC_ERROR_INVALID_FUNCTION_PARAMETER = 1012,
    MAC_ERROR_UNSUPPORTED_FILE_TYPE = 1013,
    MAC_ERROR_INSUFFICIENT_MEMORY = 2000,
};

/* Field numbers of c_APEDecompress_GetInfo. */
enum mac_info_field {
    APE_INFO_FILE_VERSION = 1000,      /* e.g. 3990 */
    APE_INFO_COMPRESSION_LEVEL = 1001, /* 1000 fast, 2000 normal, 3000 high, 4000 extra high,
                                          5000 insane */
    APE_INFO_SAMPLE_RATE = 1003,
    APE_INFO_BITS_PER_SAMPLE = 1004,  /* 8, 16 or 24 */
    APE_INFO_BYTES_PER_SAMPLE = 1005, /* of one channel */
    APE_INFO_CHANNELS = 1006,
    APE_INFO_BLOCK_ALIGN = 1007, /* bytes of one block: channels x bytes per sample */
    APE_DECOMPRESS_CURRENT_BLOCK = 2000,
    APE_DECOMPRESS_TOTAL_BLOCKS = 2002,
    APE_DECOMPRESS_LENGTH_MS = 2003,
};

/* The 128-byte ID3v1 block as it ends a file. */
typedef struct ID3_TAG {
    char Header[3]; /* "TAG" */
    char Title[30];
    char Artist[30];
    char Album[30];
    char Year[4];
    char Comment[29];
    unsigned char Track;
    unsigned char Genre;
} ID3_TAG;

/* 0 when this library serves callers written for interface version `version`, else -1.
   No warning is ever shown, whatever displayWarnings asks. */
MACDLL_API int GetInterfaceCompatibility(int version, int displayWarnings, void* parentWindow);

/* Opens an APE file or an APL link file (a part of an APE image). Returns the handle, or
   null with *errorCode set; *errorCode is 0 on success. */
MACDLL_API APE_DECOMPRESS_HANDLE c_APEDecompress_Create(const char* filename, int* errorCode);
MACDLL_API void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE handle);

/* Decodes up to `blocks` whole blocks into buffer, interleaved, little-endian, at the
   file's own width; 8-bit samples are unsigned. *blocksRetrieved is 0 at the end. Returns 0
   or an error code. */
MACDLL_API int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE handle, char* buffer, int blocks,
                                       int* blocksRetrieved);
/* Moves to a block from the beginning (0 .. total blocks). Returns 0 or an error code. */
MACDLL_API int c_APEDecompress_Seek(APE_DECOMPRESS_HANDLE handle, int blockOffset);
/* The value of a field (mac_info_field); 0 for fields this library does not know. */
MACDLL_API int c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE handle, int field, int param1,
                                       int param2);

/* Reads the ID3v1 tag that ends a file. 0 when a tag was copied into *tag, else -1. */
MACDLL_API int GetID3Tag(const char* filename, ID3_TAG* tag);

#ifdef __cplusplus
}
#endif
