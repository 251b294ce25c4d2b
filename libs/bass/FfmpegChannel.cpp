#include "FfmpegChannel.h"

#include "FfmpegStream.h"

namespace {

FfmpegStream& streamOf(void* instance) {
    return *static_cast<FfmpegStream*>(instance);
}

const BASS_ADDON_CHANNEL functions = {
    [](void* instance, void* buffer, DWORD length) {
        const int bytes = streamOf(instance).read(buffer, length);
        if (bytes < 0)
            BASS_AddOn_SetError(streamOf(instance).error());
        return bytes;
    },
    [](void* instance) -> BOOL { return streamOf(instance).isActive(); },
    [](void* instance) -> QWORD { return streamOf(instance).length(); },
    [](void* instance) -> QWORD { return streamOf(instance).position(); },
    [](void* instance, BASS_CHANNELINFO* info) {
        const FfmpegStream& stream = streamOf(instance);
        info->freq = DWORD(stream.sampleRate());
        info->chans = DWORD(stream.channels());
        info->ctype = stream.channelType();
        info->origres = DWORD(stream.sourceBits());
        info->filename = stream.location().c_str();
    },
    [](void* instance, DWORD type) -> const char* {
        return type == BASS_TAG_HEADER ? streamOf(instance).tagTexts() : nullptr;
    },
    [](void* instance, DWORD mode) -> QWORD {
        if (mode == BASS_FILEPOS_END)
            return streamOf(instance).fileSize();
        if (mode == BASS_FILEPOS_CURRENT)
            return streamOf(instance).fileRead();
        return QWORD(-1);
    },
    [](void* instance) { delete static_cast<FfmpegStream*>(instance); },
};

} // namespace

const BASS_ADDON_CHANNEL& ffmpegChannelFunctions() {
    return functions;
}
