// Whole files through the Monkey's Audio module and its layer (libMACDll over FFmpeg).
#include "FuzzDecoding.h"
#include "tvMonkeysAudioInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvMonkeysAudioInputModule module;
    decodeFuzzInput(module, "ape", data, size);
    return 0;
}
