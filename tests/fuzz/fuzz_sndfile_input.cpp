// Whole files through the libsndfile module: every container the library reads by its contents.
#include "FuzzDecoding.h"
#include "tvSndFileInputModule.h"

// libsndfile 1.2.0 keeps the Vorbis decoder state it set up when sf_open refuses an Ogg
// stream whose headers end early (a bare program calling sf_open alone leaks it the same way).
// Nothing else in this target sets up libvorbis.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvSndFileInputModule module;
    decodeFuzzInput(module, "wav", data, size);
    return 0;
}
