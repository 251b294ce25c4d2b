// libbasswma: WMA/ASF streams registered with libbass, and the WMA encoder calls.
#include "basswma.h"

#include "BassError.h"
#include "FfmpegChannel.h"
#include "FfmpegStream.h"
#include "WmaEncoder.h"
#include "WmaRateTable.h"
#include "bass_addon.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

// FFmpeg's names for its two ASF demuxers; null ends the list.
constexpr const char* wmaFormats[] = {"asf", "asf_o", nullptr};

// Encoders by handle. An encoder is used by one thread; the table is shared.
struct Encoders {
    // Guards the handle counter and the map, not the encoders: it is released before an encoder
    // writes, so one slow write doesn't hold up other handles.
    std::mutex mutex;
    DWORD nextHandle = 1;
    std::map<DWORD, std::shared_ptr<WmaEncoder>> open;
};

Encoders& encoders() {
    static Encoders instance;
    return instance;
}

// Returns a shared copy, which keeps the encoder alive for the caller even if its handle is closed
// once the lock is released. Null for an unknown handle.
std::shared_ptr<WmaEncoder> findEncoder(HWMENCODE handle) {
    Encoders& table = encoders();
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto found = table.open.find(handle);
    return found == table.open.end() ? nullptr : found->second;
}

} // namespace

extern "C" {

// Takes only a whole file named by a path: memory, an offset or a length is refused.
BASS_API HSTREAM BASS_WMA_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                           DWORD flags) {
    if (mem || offset != 0 || length != 0)
        return failWith<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
    if (!file)
        return failWith<HSTREAM>(BASS_ERROR_FILEOPEN, 0);
    if (!BASS_AddOn_IsInitialized())
        return failWith<HSTREAM>(BASS_ERROR_INIT, 0);
    std::unique_ptr<FfmpegStream> stream(new (std::nothrow) FfmpegStream);
    if (!stream)
        return failWith<HSTREAM>(BASS_ERROR_MEM, 0);
    const int result = stream->open(static_cast<const char*>(file), false, wmaFormats);
    if (result != BASS_OK)
        return failWith<HSTREAM>(result, 0);
    stream->setChannelType(BASS_CTYPE_STREAM_WMA);
    // Until a handle comes back, the unique_ptr owns the stream and frees it on failure; release
    // gives it up to the channel.
    const HSTREAM handle = BASS_AddOn_ChannelCreate(&ffmpegChannelFunctions(), stream.get(), flags);
    if (handle)
        stream.release();
    return handle;
}

// The table takes int, so larger values are refused before the cast could make them negative. The
// returned list belongs to the table and must not be freed. The quality levels don't depend on the
// format, yet one that can't be encoded gets none.
BASS_API const DWORD* BASS_WMA_EncodeGetRates(DWORD freq, DWORD chans, DWORD flags) {
    if (freq > 0x7FFFFFFF || chans > 0x7FFFFFFF)
        return failWith<const DWORD*>(BASS_ERROR_FORMAT, nullptr);
    const std::vector<uint32_t>& rates = WmaRateTable::offeredRates(int(freq), int(chans));
    if (rates.front() == 0)
        return failWith<const DWORD*>(BASS_ERROR_FORMAT, nullptr);
    return succeed<const DWORD*>(
        flags & BASS_WMA_ENCODE_RATES_VBR ? WmaRateTable::qualityLevels().data() : rates.data());
}

BASS_API DWORD BASS_WMA_EncodeGetFreq(DWORD freq, DWORD chans) {
    const int rate = freq > 0x7FFFFFFF || chans > 0x7FFFFFFF
                         ? 0
                         : WmaRateTable::encodedRate(int(freq), int(chans));
    return rate ? succeed(DWORD(rate)) : failWith<DWORD>(BASS_ERROR_FORMAT, 0);
}

BASS_API HWMENCODE BASS_WMA_EncodeOpenFile(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate,
                                           const char* file) {
    if (freq > 0x7FFFFFFF || chans > 0x7FFFFFFF)
        return failWith<HWMENCODE>(BASS_ERROR_FORMAT, 0);
    auto encoder = std::make_shared<WmaEncoder>();
    // Done before the table is locked, since it creates the file and may try the encoder at many
    // rates. On failure the encoder goes with this call and no handle is used up.
    const int result = encoder->open(int(freq), int(chans), (flags & BASS_WMA_ENCODE_TAGS) != 0,
                                     (flags & BASS_WMA_ENCODE_RESAMPLE) != 0, bitrate, file);
    if (result != BASS_OK)
        return failWith<HWMENCODE>(result, 0);
    Encoders& table = encoders();
    std::lock_guard<std::mutex> guard(table.mutex);
    DWORD handle = table.nextHandle;
    // 0 means failure to the caller, so it is skipped, as are handles still open. After 0xFFFFFFFF
    // the counter wraps to 0 and the search goes on at 1.
    while (handle == 0 || table.open.count(handle))
        ++handle;
    table.nextHandle = handle + 1;
    table.open.emplace(handle, std::move(encoder));
    return succeed(handle);
}

BASS_API BOOL BASS_WMA_EncodeSetTag(HWMENCODE handle, const char* tag, const char* text) {
    const std::shared_ptr<WmaEncoder> encoder = findEncoder(handle);
    return succeedIf(encoder ? encoder->setTag(tag, text) : BASS_ERROR_HANDLE);
}

BASS_API BOOL BASS_WMA_EncodeWrite(HWMENCODE handle, const void* buffer, DWORD length) {
    const std::shared_ptr<WmaEncoder> encoder = findEncoder(handle);
    return succeedIf(encoder ? encoder->write(buffer, length) : BASS_ERROR_HANDLE);
}

BASS_API BOOL BASS_WMA_EncodeClose(HWMENCODE handle) {
    std::shared_ptr<WmaEncoder> encoder;
    {
        Encoders& table = encoders();
        std::lock_guard<std::mutex> guard(table.mutex);
        const auto found = table.open.find(handle);
        if (found == table.open.end())
            return failWith<BOOL>(BASS_ERROR_HANDLE, FALSE);
        // Taking the entry out under the lock makes a second close fail with BASS_ERROR_HANDLE.
        // The file is finished after the lock is released, and the handle is gone even if that
        // fails.
        encoder = std::move(found->second);
        table.open.erase(found);
    }
    return succeedIf(encoder->close());
}

} // extern "C"
