/*
 * Adapts FfmpegStream to the add-on function table: the shared entries come from AddOnChannel, and
 * the lambdas here add channel information, header tags and file positions. Each entry gets its
 * stream back from the opaque instance pointer.
 */
#include "FfmpegChannel.h"

#include "AddOnChannel.h"
#include "FfmpegStream.h"

namespace {

using Channel = AddOnChannel<FfmpegStream>;

const BASS_ADDON_CHANNEL functions = {
    Channel::read,
    Channel::isActive,
    Channel::length,
    Channel::position,
    [](void* instance, BASS_CHANNELINFO* info) {
        const FfmpegStream& stream = Channel::of(instance);
        info->freq = DWORD(stream.sampleRate());
        info->chans = DWORD(stream.channels());
        info->ctype = stream.channelType();
        info->origres = DWORD(stream.sourceBits());
        info->filename = stream.location().c_str();
    },
    [](void* instance, DWORD type) -> const char* {
        return type == BASS_TAG_HEADER ? Channel::of(instance).tagTexts() : nullptr;
    },
    [](void* instance, DWORD mode) -> QWORD {
        if (mode == BASS_FILEPOS_END)
            return Channel::of(instance).fileSize();
        if (mode == BASS_FILEPOS_CURRENT)
            return Channel::of(instance).fileRead();
        // Other modes get the all-ones value that fileSize and fileRead also use for an unknown
        // answer.
        return QWORD(-1);
    },
    Channel::free,
};

} // namespace

const BASS_ADDON_CHANNEL& ffmpegChannelFunctions() {
    return functions;
}
