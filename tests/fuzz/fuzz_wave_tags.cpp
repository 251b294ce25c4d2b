// Tags of WAV files: the RIFF chunk walk to an "id3 " chunk, the trailing ID3v1 block, and the
// block's fields as the track information reads them.
#include "FuzzInputFile.h"
#include "tvSndFileInputModule.h"
#include "tvTrackInfo.h"

#include <cstring>
#include <string>

namespace {
volatile size_t sink = 0;

void readTrackInfo(tvTrackInfo& trackInfo) {
    std::string text;
    for (int type = textTitle; type <= textGenre; ++type) {
        trackInfo.getTextInfo(TrackTextType(type), text);
        sink = sink + text.size();
    }
    if (const unsigned char* block = trackInfo.getId3v1Tag())
        sink = sink + block[tvTrackInfo::id3v1Size - 1];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("wav");
    tvTrackInfo fromFile;
    tvSndFileInputModule::readWaveTags(input.write(data, size).c_str(), fromFile);
    readTrackInfo(fromFile);
    // Any 128 bytes that begin with "TAG" are an ID3v1 block to the readers.
    if (size >= size_t(tvTrackInfo::id3v1Size) && std::memcmp(data, "TAG", 3) == 0) {
        tvTrackInfo fromBlock;
        fromBlock.setId3v1Tag(data);
        readTrackInfo(fromBlock);
    }
    return 0;
}
