/*
 * Loads a tracker module through libopenmpt and hands out its sound as 16-bit stereo, one block at
 * a time. Opening fills the descriptive fields once and renders the first block; reading copies
 * out of that block and renders the next when it is used up. The two share the block, the index of
 * its first undelivered sample and the end mark, which is set by a render that yields nothing.
 * Opening must have succeeded before the first read, because rendering hands the module straight
 * to libopenmpt.
 */
#include "MusicChannel.h"

#include "bass.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_stream_callbacks_file.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Also the step in which position advances, as order and row are noted once per block: about 23 ms
// at 44100 Hz.
constexpr size_t framesPerBlock = 1024;
// libopenmpt renders at these rates.
constexpr int lowestRate = 8000;
constexpr int highestRate = 192000;

struct ClosingFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

// One metadata text of a module; libopenmpt hands out copies that must be freed.
std::string metadata(openmpt_module* module, const char* key) {
    const char* text = openmpt_module_get_metadata(module, key);
    // The text has to be copied before it is freed; a null result becomes an empty string, so
    // callers need no check.
    std::string value = text ? text : "";
    openmpt_free_string(text);
    return value;
}

struct ModuleType {
    const char* name;
    uint32_t type;
};
constexpr ModuleType moduleTypes[] = {
    {"mod", BASS_CTYPE_MUSIC_MOD}, {"mtm", BASS_CTYPE_MUSIC_MTM}, {"s3m", BASS_CTYPE_MUSIC_S3M},
    {"xm", BASS_CTYPE_MUSIC_XM},   {"it", BASS_CTYPE_MUSIC_IT},
};

uint32_t channelTypeOf(openmpt_module* module) {
    // A packed MO3 file reports the format it was packed from as its original type.
    const std::string type = metadata(module, "type");
    const bool packed = type == "mo3";
    const std::string format = packed ? metadata(module, "originaltype") : type;
    // Formats missing from the table keep this value. A packed XM module gives 0x20003 | 0x100 =
    // 0x20103.
    uint32_t channelType = BASS_CTYPE_MUSIC_MOD;
    for (const ModuleType& entry : moduleTypes)
        if (format == entry.name)
            channelType = entry.type;
    return packed ? channelType | BASS_CTYPE_MUSIC_MO3 : channelType;
}

} // namespace

MusicChannel::~MusicChannel() {
    // Still null when open was not called or failed before the module was created.
    if (module)
        openmpt_module_destroy(module);
}

int MusicChannel::open(const std::string& filename, uint32_t flags, int sampleRate) {
    name = filename;
    // Tested before the file is touched, so a bad rate is reported even when the file doesn't
    // exist.
    if (sampleRate < lowestRate || sampleRate > highestRate)
        return BASS_ERROR_FORMAT;
    std::unique_ptr<FILE, ClosingFile> file(std::fopen(filename.c_str(), "rb"));
    if (!file)
        return BASS_ERROR_FILEOPEN;
    // A quick look at the header turns other files away before a loader reads them whole.
    const int probe = openmpt_probe_file_header_from_stream(
        OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, openmpt_stream_get_file_callbacks(), file.get(),
        openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr);
    if (probe != OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS)
        return BASS_ERROR_FILEFORM;
    // The probe has already consumed the start of the file, and the loader must see it from the
    // first byte.
    std::rewind(file.get());
    // With "stop", libopenmpt returns 0 frames once the song is over, and render relies on that to
    // set ended. The null pair ends the list.
    const openmpt_module_initial_ctl settings[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
    module = openmpt_module_create2(openmpt_stream_get_file_callbacks(), file.get(),
                                    openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
                                    nullptr, nullptr, nullptr, settings);
    if (!module)
        return BASS_ERROR_FILEFORM;

    rate = sampleRate;
    // Without a ramping flag notes start and stop hard, as the flags ask.
    if (!(flags & (BASS_MUSIC_RAMP | BASS_MUSIC_RAMPS)))
        openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    type = channelTypeOf(module);
    orderCount = uint32_t(std::max(openmpt_module_get_num_orders(module), 0));
    titleText = metadata(module, "title");
    const double seconds = openmpt_module_get_duration_seconds(module);
    // Without a usable duration lengthBytes stays 0. Rounding to frames before multiplying keeps
    // the length a whole number of frames: 2 s at 44100 Hz are 88200 frames, or 352800 bytes.
    if (std::isfinite(seconds) && seconds > 0)
        lengthBytes = uint64_t(std::llround(seconds * rate)) * channels * 2;
    // The first block is rendered here so that isActive is right before any read: a module that
    // yields no sound has ended already.
    render();
    return BASS_OK;
}

void MusicChannel::render() {
    // Order and row must be asked for before the read below, which moves the play position on.
    blockOrder = openmpt_module_get_current_order(module);
    blockRow = openmpt_module_get_current_row(module);
    block.resize(framesPerBlock * channels);
    blockStart = 0;
    const size_t frames =
        openmpt_module_read_interleaved_stereo(module, rate, framesPerBlock, block.data());
    // The last block can be shorter than framesPerBlock; without the cut, available would count
    // samples that were not rendered.
    block.resize(frames * channels);
    if (frames == 0)
        ended = true;
}

int MusicChannel::read(void* buffer, uint32_t length) {
    // Counted in samples and rounded down to whole frames: a length of 10 bytes gives 2 frames, so
    // 4 samples or 8 bytes.
    const size_t wanted = length / (channels * 2) * channels;
    auto* target = static_cast<int16_t*>(buffer);
    size_t written = 0;
    while (written < wanted) {
        if (available() == 0) {
            if (ended)
                break;
            render();
            continue;
        }
        const size_t count = std::min(wanted - written, available());
        std::memcpy(target + written, block.data() + blockStart, count * sizeof(int16_t));
        blockStart += count;
        written += count;
    }
    // Looking ahead lets isActive turn false right after the last byte.
    if (available() == 0 && !ended)
        render();
    return int(written * 2);
}

uint64_t MusicChannel::position() const {
    if (!isActive())
        return orderCount;
    // Order 3, row 16 gives 3 + 16 * 65536 = 1048579. Negative values count as 0, and the masks
    // keep a large order from spilling into the row.
    return uint64_t(uint32_t(std::max(blockOrder, 0)) & 0xFFFF) |
           uint64_t(uint32_t(std::max(blockRow, 0)) & 0xFFFF) << 16;
}
