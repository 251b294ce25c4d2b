/*
 * Binds the FFmpeg functions the program uses to function pointers at run time, from three DLLs,
 * and turns FFmpeg error codes into text. Loading comes first: the pointers are filled from tables
 * that pair an exported name with the member receiving it, and a true result means all three
 * libraries answered. After the first success FFmpeg's own logging is switched off, so errors
 * reach the user only through the texts callers ask for here.
 */
#include "tvFfmpegLibrary.h"

#include <mutex>

namespace {
// The number in each name is the library's major version. FFmpeg may change struct layouts and
// signatures between majors, so these names must change together with the headers the program is
// built against.
constexpr const char* avutilName = "avutil-57.dll";
constexpr const char* avcodecName = "avcodec-59.dll";
constexpr const char* avformatName = "avformat-59.dll";
} // namespace

bool tvFfmpegLibrary::load() {
    if (isLoaded())
        return true;
    // The order follows the dependencies: avcodec needs avutil, and avformat needs both. The &&
    // chain stops at the first failure, so when avcodec fails avformat is not tried, and avutil is
    // not released here.
    const bool loaded =
        avutil.load(avutilName, {{"av_version_info", versionInfo},
                                 {"av_log_set_level", logSetLevel},
                                 {"av_strerror", strError},
                                 {"av_dict_get", dictGet},
                                 {"av_dict_set", dictSet},
                                 {"av_dict_free", dictFree},
                                 {"av_frame_alloc", frameAlloc},
                                 {"av_frame_free", frameFree},
                                 {"av_frame_unref", frameUnref},
                                 {"av_frame_get_buffer", frameGetBuffer},
                                 {"av_frame_make_writable", frameMakeWritable},
                                 {"av_channel_layout_copy", channelLayoutCopy},
                                 {"av_channel_layout_uninit", channelLayoutUninit},
                                 {"av_rescale_q", rescaleQ}}) &&
        avcodec.load(avcodecName, {{"avcodec_find_decoder", findDecoder},
                                   {"avcodec_find_encoder", findEncoder},
                                   {"avcodec_get_name", codecName},
                                   {"avcodec_alloc_context3", allocContext},
                                   {"avcodec_free_context", freeContext},
                                   {"avcodec_parameters_to_context", parametersToContext},
                                   {"avcodec_parameters_from_context", parametersFromContext},
                                   {"avcodec_open2", openCodec},
                                   {"avcodec_send_packet", sendPacket},
                                   {"avcodec_receive_frame", receiveFrame},
                                   {"avcodec_send_frame", sendFrame},
                                   {"avcodec_receive_packet", receivePacket},
                                   {"av_packet_alloc", packetAlloc},
                                   {"av_packet_free", packetFree},
                                   {"av_packet_unref", packetUnref},
                                   {"av_packet_rescale_ts", packetRescaleTs}}) &&
        avformat.load(avformatName, {{"av_find_input_format", findInputFormat},
                                     {"avformat_open_input", openInput},
                                     {"avformat_close_input", closeInput},
                                     {"av_read_frame", readFrame},
                                     {"avformat_index_get_entries_count", indexEntryCount},
                                     {"avformat_index_get_entry", indexEntry},
                                     {"avformat_alloc_output_context2", allocOutput},
                                     {"avformat_free_context", freeFormat},
                                     {"avformat_new_stream", newStream},
                                     {"avio_open", ioOpen},
                                     {"avio_closep", ioClose},
                                     {"avformat_write_header", writeHeader},
                                     {"av_write_frame", writeFrame},
                                     {"av_write_trailer", writeTrailer}});
    // Leaving here also keeps logSetLevel from being called when it may not have been bound.
    if (!loaded)
        return false;
    // A library does not print: the modules report failures through their own texts. The
    // FFmpeg-based layers silence it the same way.
    static std::once_flag silenced;
    // The log level is global to avutil, not kept per object, so one call serves every instance in
    // the process.
    std::call_once(silenced, [this] { logSetLevel(AV_LOG_QUIET); });
    return true;
}

// Works before or without a successful load too: with strError unset, code -5 gives "error -5".
std::string tvFfmpegLibrary::errorText(int code) const {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror returns a negative value when it has no description for the code; the plain
    // number then tells more than its generic text.
    if (!strError || strError(code, text, sizeof(text)) < 0)
        return "error " + std::to_string(code);
    return text;
}
