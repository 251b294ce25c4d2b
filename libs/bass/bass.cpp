// libbass: the channel table shared with the add-ons, the counted library state, and the
// channels of files (FfmpegStream) and tracker modules (MusicChannel).
#include "bass.h"
#include "bass_addon.h"

#include "AddOnChannel.h"
#include "BassError.h"
#include "FfmpegChannel.h"
#include "FfmpegStream.h"
#include "MusicChannel.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <strings.h>

namespace {

constexpr DWORD defaultRate = 44100;
constexpr DWORD failedDword = DWORD(-1);
// Equal to the UINT64_MAX that FfmpegStream uses for an unknown length, so such a result can be
// compared with it directly.
constexpr QWORD failedQword = QWORD(-1);
constexpr const char* urlSchemes[] = {"http://", "https://", "ftp://", "file:"};
// The containers the core reads; WMA/ASF belongs to the WMA add-on, trackers to libopenmpt.
constexpr const char* streamFormats[] = {"wav", "aiff", "mp3", "ogg", nullptr};

// Kept per thread, so a failure in one thread can't replace the code another thread is about to
// ask for.
thread_local int lastError = BASS_OK;
// The rate a thread gave BASS_Init, for modules loaded with sample rate 0.
thread_local DWORD threadRate = 0;

// One registered channel: the table and instance of its maker, and for the core's tracker
// modules the module itself, which the music calls need.
struct Channel {
    // A copy of the maker's table, which lets registerChannel replace free for this one channel
    // without touching the others.
    BASS_ADDON_CHANNEL functions{};
    void* instance = nullptr;
    DWORD flags = 0;
    // Points to the same object as instance and doesn't own it. Being null or not also tells
    // streams from modules wherever a call accepts one kind.
    MusicChannel* music = nullptr;

    // Calls free without a test, so functions must be filled in before a Channel can be destroyed,
    // on failure paths too.
    ~Channel() { functions.free(instance); }
};

// Channels are shared, so a call in progress keeps its channel alive while another thread
// frees the handle; the instance is released when the last holder lets go.
struct State {
    // Guards all the fields below. It is not held while a channel decodes, so a long read doesn't
    // block calls on other channels.
    std::mutex mutex;
    int users = 0;
    // Starts at 1 because a handle of 0 means failure.
    DWORD nextHandle = 1;
    std::map<DWORD, std::shared_ptr<Channel>> channels;
    std::map<DWORD, DWORD> config;
};

State& state() {
    // Built on first use, which the language makes safe between threads.
    static State instance;
    return instance;
}

// Returns a shared holder and not a bare pointer: the channel has to outlive the lock, since the
// caller goes on using it after the lock is released.
std::shared_ptr<Channel> findChannel(DWORD handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto found = s.channels.find(handle);
    return found == s.channels.end() ? nullptr : found->second;
}

DWORD registerChannel(std::shared_ptr<Channel> channel) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    // The callers' initialised() test may be out of date by now. Under this lock the last
    // BASS_Free can't slip in between the test and the insertion, which would leave a channel in a
    // table already emptied.
    if (s.users == 0) {
        // The caller keeps the instance: it must not be freed through the table.
        channel->functions.free = [](void*) {};
        return failWith<DWORD>(BASS_ERROR_INIT, 0);
    }
    DWORD handle = s.nextHandle;
    // Matters after the counter wraps around: from 0, with 1 and 2 still open, the loop settles on
    // 3.
    while (handle == 0 || s.channels.count(handle))
        ++handle;
    s.nextHandle = handle + 1;
    s.channels.emplace(handle, std::move(channel));
    return succeed(handle);
}

// Removes a channel of the wanted kind; it is released outside the lock, once no call on it
// is still running.
BOOL freeChannel(DWORD handle, bool music) {
    // Declared outside the inner block so that it outlives the guard; releasing a decoder can take
    // time and runs the maker's code.
    std::shared_ptr<Channel> channel;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.mutex);
        const auto found = s.channels.find(handle);
        // A handle of the other kind is refused like an unknown one, and its channel stays in the
        // table.
        if (found == s.channels.end() || (found->second->music != nullptr) != music)
            return failWith<BOOL>(BASS_ERROR_HANDLE, FALSE);
        channel = std::move(found->second);
        s.channels.erase(found);
    }
    return succeed<BOOL>(TRUE);
}

bool isUrl(const char* name) {
    for (const char* scheme : urlSchemes)
        if (strncasecmp(name, scheme, std::strlen(scheme)) == 0)
            return true;
    return false;
}

// The channel type of the core's file streams: by container first, then by codec.
DWORD streamTypeOf(const FfmpegStream& stream) {
    // The order of the tests decides: a WAV file holding MP3 data reports WAV, and the codec
    // counts just for the remaining container.
    const char* container = stream.containerName();
    if (std::strcmp(container, "ogg") == 0)
        return BASS_CTYPE_STREAM_OGG;
    if (std::strcmp(container, "aiff") == 0)
        return BASS_CTYPE_STREAM_AIFF;
    if (std::strcmp(container, "wav") == 0)
        return BASS_CTYPE_STREAM_WAV;
    switch (stream.codecId()) {
    case AV_CODEC_ID_MP1:
        return BASS_CTYPE_STREAM_MP1;
    case AV_CODEC_ID_MP2:
        return BASS_CTYPE_STREAM_MP2;
    case AV_CODEC_ID_MP3:
        return BASS_CTYPE_STREAM_MP3;
    default:
        return BASS_CTYPE_STREAM;
    }
}

using Music = AddOnChannel<MusicChannel>;

// Rendering a module never fails, so read needs no error code.
const BASS_ADDON_CHANNEL musicFunctions = {
    [](void* instance, void* buffer, DWORD length) {
        return Music::of(instance).read(buffer, length);
    },
    Music::isActive,
    Music::length,
    Music::position,
    [](void* instance, BASS_CHANNELINFO* info) {
        const MusicChannel& music = Music::of(instance);
        info->freq = DWORD(music.sampleRate());
        info->chans = MusicChannel::channels;
        info->ctype = music.channelType();
        info->origres = 0;
        // Borrowed from the module's own string, so it is valid until the module is released.
        info->filename = music.location().c_str();
    },
    nullptr,
    nullptr,
    Music::free,
};

// The unique_ptr owns the stream until registration succeeds, so each early return deletes it.
HSTREAM createStream(const char* location, bool url, DWORD flags) {
    std::unique_ptr<FfmpegStream> stream(new (std::nothrow) FfmpegStream);
    if (!stream)
        return failWith<HSTREAM>(BASS_ERROR_MEM, 0);
    const int result = stream->open(location, url, streamFormats);
    if (result != BASS_OK)
        return failWith<HSTREAM>(result, 0);
    // Has to precede the registration, after which the channel can be found through the table.
    stream->setChannelType(streamTypeOf(*stream));
    const HSTREAM handle = BASS_AddOn_ChannelCreate(&ffmpegChannelFunctions(), stream.get(), flags);
    // From here on the table's free function owns the stream. With a handle of 0 nothing was
    // registered, and the unique_ptr deletes it.
    if (handle)
        stream.release();
    return handle;
}

// Answers for this moment only, so it is an early test that spares opening a file in vain;
// registerChannel makes the binding one.
bool initialised() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.users > 0;
}

} // namespace

extern "C" {

BASS_API DWORD BASS_GetVersion(void) {
    // 4 in the high half and 2 in the low half give 0x00040002.
    return DWORD(BASS_VERSION_MINOR) << 16 | BASS_VERSION_MAJOR;
}

BASS_API int BASS_ErrorGetCode(void) {
    // Reading the code doesn't reset it, so asking twice gives the same answer.
    return lastError;
}

BASS_API BOOL BASS_SetConfig(DWORD option, DWORD value) {
    if (option != BASS_CONFIG_BUFFER)
        return failWith<BOOL>(BASS_ERROR_ILLPARAM, FALSE);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Needs no BASS_Init, and the value outlives BASS_Free, which empties just the channel table.
    s.config[option] = value;
    return succeed<BOOL>(TRUE);
}

BASS_API DWORD BASS_GetConfig(DWORD option) {
    if (option != BASS_CONFIG_BUFFER)
        return failWith<DWORD>(BASS_ERROR_ILLPARAM, failedDword);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto found = s.config.find(option);
    // 500 is reported until a value has been set. A stored 0xFFFFFFFF looks like the failure
    // result, and the error code tells them apart.
    return succeed<DWORD>(found == s.config.end() ? 500 : found->second);
}

BASS_API BOOL BASS_Init(int device, DWORD freq, DWORD, void*, const void*) {
    if (device != 0)
        return failWith<BOOL>(BASS_ERROR_DEVICE, FALSE);
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Each successful call adds a user, also when repeated by the same thread, and needs a
        // BASS_Free of its own.
        ++s.users;
    }
    // Belongs to the calling thread and so needs no lock. A later BASS_Init in this thread
    // replaces it; BASS_Free leaves it as it is.
    threadRate = freq ? freq : defaultRate;
    return succeed<BOOL>(TRUE);
}

BASS_API BOOL BASS_Free(void) {
    // Takes over the channels so that they are destroyed after the lock is gone. One that another
    // thread is still reading lives on until that call returns.
    std::map<DWORD, std::shared_ptr<Channel>> released;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.mutex);
        if (s.users == 0)
            return failWith<BOOL>(BASS_ERROR_INIT, FALSE);
        // With two users the first call just lowers the count to 1 and the channels stay open.
        // nextHandle isn't reset, so old handles are not handed out again straight away.
        if (--s.users == 0)
            released.swap(s.channels);
    }
    return succeed<BOOL>(TRUE);
}

BASS_API HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                       DWORD flags) {
    // Requests for memory or for part of a file are refused rather than ignored, since the caller
    // would otherwise get different data from what it asked for.
    if (mem || offset != 0 || length != 0)
        return failWith<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
    if (!file)
        return failWith<HSTREAM>(BASS_ERROR_FILEOPEN, 0);
    if (!initialised())
        return failWith<HSTREAM>(BASS_ERROR_INIT, 0);
    return createStream(static_cast<const char*>(file), false, flags);
}

BASS_API HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags,
                                      DOWNLOADPROC* proc, void*) {
    if (offset != 0 || proc)
        return failWith<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
    // The null test must come first, as isUrl reads the text. Plain file names end here and need
    // BASS_StreamCreateFile.
    if (!url || !isUrl(url))
        return failWith<HSTREAM>(BASS_ERROR_FILEOPEN, 0);
    if (!initialised())
        return failWith<HSTREAM>(BASS_ERROR_INIT, 0);
    return createStream(url, true, flags);
}

BASS_API BOOL BASS_StreamFree(HSTREAM handle) {
    return freeChannel(handle, false);
}

BASS_API QWORD BASS_StreamGetLength(HSTREAM handle) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    // A module's handle is valid but of the wrong kind, so it gets the same error as an unknown
    // one.
    if (!channel || channel->music)
        return failWith<QWORD>(BASS_ERROR_HANDLE, failedQword);
    const QWORD length = channel->functions.length(channel->instance);
    // An unknown length is turned into an error, so that the failure value comes with a code that
    // explains it.
    return length == failedQword ? failWith<QWORD>(BASS_ERROR_NOTAVAIL, failedQword)
                                 : succeed<QWORD>(length);
}

BASS_API QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel || channel->music)
        return failWith<QWORD>(BASS_ERROR_HANDLE, failedQword);
    // This entry may be null in an add-on's table, unlike those that BASS_AddOn_ChannelCreate
    // insists on.
    if (!channel->functions.filePosition)
        return failWith<QWORD>(BASS_ERROR_NOTAVAIL, failedQword);
    const QWORD position = channel->functions.filePosition(channel->instance, mode);
    return position == failedQword ? failWith<QWORD>(BASS_ERROR_NOTAVAIL, failedQword)
                                   : succeed<QWORD>(position);
}

BASS_API const char* BASS_StreamGetTags(HSTREAM handle, DWORD tags) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel || channel->music)
        return failWith<const char*>(BASS_ERROR_HANDLE, nullptr);
    // A maker without a tags function and a file without tags end in the same error. The texts are
    // not copied here, so the caller gets the maker's own pointer.
    const char* texts =
        channel->functions.tags ? channel->functions.tags(channel->instance, tags) : nullptr;
    return texts ? succeed(texts) : failWith<const char*>(BASS_ERROR_NOTAVAIL, nullptr);
}

BASS_API HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                               DWORD freq) {
    if (mem || offset != 0 || length != 0)
        return failWith<HMUSIC>(BASS_ERROR_NOTAVAIL, 0);
    if (!file)
        return failWith<HMUSIC>(BASS_ERROR_FILEOPEN, 0);
    if (!initialised())
        return failWith<HMUSIC>(BASS_ERROR_INIT, 0);
    std::unique_ptr<MusicChannel> music(new (std::nothrow) MusicChannel);
    if (!music)
        return failWith<HMUSIC>(BASS_ERROR_MEM, 0);
    // The caller's rate wins, then this thread's rate from BASS_Init. A thread that relies on
    // another thread's BASS_Init has a threadRate of 0 and gets 44100, whatever rate the other one
    // chose.
    const DWORD rate = freq ? freq : (threadRate ? threadRate : defaultRate);
    const int result = music->open(static_cast<const char*>(file), flags, int(rate));
    if (result != BASS_OK)
        return failWith<HMUSIC>(result, 0);
    // No return may come between this line and the filling of functions, because the destructor
    // calls free.
    auto channel = std::make_shared<Channel>();
    channel->functions = musicFunctions;
    channel->instance = music.get();
    channel->flags = flags;
    // Marks the channel as a module; without it the music calls would refuse the handle and the
    // stream calls would accept it.
    channel->music = music.get();
    const HMUSIC handle = registerChannel(std::move(channel));
    // On failure registerChannel has already made the channel's free do nothing, so music deletes
    // the module exactly once, here.
    if (handle)
        music.release();
    return handle;
}

BASS_API BOOL BASS_MusicFree(HMUSIC handle) {
    return freeChannel(handle, true);
}

BASS_API QWORD BASS_MusicGetLength(HMUSIC handle, BOOL playlen) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel || !channel->music)
        return failWith<QWORD>(BASS_ERROR_HANDLE, failedQword);
    // A module whose duration is unknown gives a length of 0 and still counts as a success.
    return succeed<QWORD>(playlen ? channel->music->length() : channel->music->orders());
}

BASS_API const char* BASS_MusicGetName(HMUSIC handle) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel || !channel->music)
        return failWith<const char*>(BASS_ERROR_HANDLE, nullptr);
    return succeed(channel->music->title());
}

BASS_API BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return failWith<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (!info)
        return failWith<BOOL>(BASS_ERROR_ILLPARAM, FALSE);
    *info = BASS_CHANNELINFO{};
    // The structure was cleared first, so fields the maker leaves alone read as 0. The flags
    // follow from the registration and replace anything the maker put there.
    channel->functions.info(channel->instance, info);
    info->flags = channel->flags;
    return succeed<BOOL>(TRUE);
}

BASS_API DWORD BASS_ChannelIsActive(DWORD handle) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return failWith<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    return succeed<DWORD>(channel->functions.isActive(channel->instance) ? BASS_ACTIVE_PLAYING
                                                                         : BASS_ACTIVE_STOPPED);
}

BASS_API DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return failWith<DWORD>(BASS_ERROR_HANDLE, failedDword);
    if (!buffer)
        return failWith<DWORD>(BASS_ERROR_ILLPARAM, failedDword);
    // Asking again after the end is an error and not a read of 0 bytes. An FfmpegStream that
    // failed still counts as active, so its read is reached and can report the real cause.
    if (!channel->functions.isActive(channel->instance))
        return failWith<DWORD>(BASS_ERROR_ENDED, failedDword);
    // Cleared so that a code found after a failed read stems from this read and not from an
    // earlier call. Makers set it through BASS_AddOn_SetError, in the same thread.
    lastError = BASS_OK;
    const int bytes = channel->functions.read(channel->instance, buffer, length);
    // A maker that returns a negative count without setting a code is reported as
    // BASS_ERROR_UNKNOWN.
    if (bytes < 0)
        return failWith<DWORD>(lastError != BASS_OK ? lastError : BASS_ERROR_UNKNOWN, failedDword);
    // A length below one sample frame makes a module deliver 0 bytes, which is a success here, so
    // 0 alone doesn't mean the end.
    return succeed<DWORD>(DWORD(bytes));
}

BASS_API QWORD BASS_ChannelGetPosition(DWORD handle) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return failWith<QWORD>(BASS_ERROR_HANDLE, failedQword);
    return succeed<QWORD>(channel->functions.position(channel->instance));
}

// pos is a byte count. For a module BASS_ChannelGetPosition returns order and row packed together,
// which must not be passed in here.
BASS_API double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    const std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return failWith<double>(BASS_ERROR_HANDLE, -1.0);
    BASS_CHANNELINFO info{};
    channel->functions.info(channel->instance, &info);
    // Zero rates or channel counts would divide by zero, and failedQword is most likely the
    // failure result of another call passed on.
    if (info.freq == 0 || info.chans == 0 || pos == failedQword)
        return failWith<double>(BASS_ERROR_ILLPARAM, -1.0);
    // Two bytes per sample: 176400 bytes at 44100 Hz in stereo are 176400 / (44100 * 2 * 2) = 1
    // second.
    return succeed<double>(double(pos) / (double(info.freq) * info.chans * 2));
}

BASS_API HSTREAM BASS_AddOn_ChannelCreate(const BASS_ADDON_CHANNEL* functions, void* instance,
                                          DWORD flags) {
    // The calls in this file use these six without testing them, so a table lacking one is
    // refused. tags and filePosition may be null.
    if (!functions || !functions->read || !functions->isActive || !functions->length ||
        !functions->position || !functions->info || !functions->free)
        return failWith<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    // music stays null, so whatever an add-on registers is treated as a stream and is freed with
    // BASS_StreamFree.
    auto channel = std::make_shared<Channel>();
    // The table is copied, so the caller's structure needn't outlive this call.
    channel->functions = *functions;
    channel->instance = instance;
    channel->flags = flags;
    // A result of 0 leaves the instance with the caller; any other hands it over, to be released
    // through the table's free.
    return registerChannel(std::move(channel));
}

BASS_API void BASS_AddOn_SetError(int code) {
    // Sets the code of the calling thread, so a maker's read must call it in the thread it was
    // called on for BASS_ChannelGetData to see it.
    lastError = code;
}

BASS_API BOOL BASS_AddOn_IsInitialized(void) {
    return initialised() ? TRUE : FALSE;
}

} // extern "C"
