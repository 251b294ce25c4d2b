// Whole files through the Ogg Vorbis module (libvorbisfile).
#include "FuzzDecoding.h"
#include "tvOggVorbisInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvOggVorbisInputModule module;
    decodeFuzzInput(module, "ogg", data, size);
    return 0;
}
