#pragma once

#include "tvDynamicLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <string>

// The FFmpeg functions the M4A modules use, resolved from libavutil, libavcodec and
// libavformat. The libraries are loaded at run time like every other codec library, so that
// the programs do not map FFmpeg's hundred dependencies at start and a system without FFmpeg
// only lacks the M4A modules.
class tvFfmpegLibrary {
public:
    // Loads the three libraries and resolves every function; false when any is missing.
    bool load();
    bool isLoaded() const { return avformat.isLoaded() && openInput != nullptr; }

    // FFmpeg's text for an error code.
    std::string errorText(int code) const;

    // libavutil
    decltype(&av_version_info) versionInfo = nullptr;
    decltype(&av_log_set_level) logSetLevel = nullptr;
    decltype(&av_strerror) strError = nullptr;
    decltype(&av_dict_get) dictGet = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;
    decltype(&av_dict_free) dictFree = nullptr;
    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
    decltype(&av_frame_unref) frameUnref = nullptr;
    decltype(&av_frame_get_buffer) frameGetBuffer = nullptr;
    decltype(&av_frame_make_writable) frameMakeWritable = nullptr;
    decltype(&av_channel_layout_copy) channelLayoutCopy = nullptr;
    decltype(&av_channel_layout_uninit) channelLayoutUninit = nullptr;
    decltype(&av_rescale_q) rescaleQ = nullptr;
    // libavcodec
    decltype(&avcodec_find_decoder) findDecoder = nullptr;
    decltype(&avcodec_find_encoder) findEncoder = nullptr;
    decltype(&avcodec_get_name) codecName = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&avcodec_parameters_to_context) parametersToContext = nullptr;
    decltype(&avcodec_parameters_from_context) parametersFromContext = nullptr;
    decltype(&avcodec_open2) openCodec = nullptr;
    decltype(&avcodec_send_packet) sendPacket = nullptr;
    decltype(&avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&avcodec_send_frame) sendFrame = nullptr;
    decltype(&avcodec_receive_packet) receivePacket = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_unref) packetUnref = nullptr;
    decltype(&av_packet_rescale_ts) packetRescaleTs = nullptr;
    // libavformat
    decltype(&av_find_input_format) findInputFormat = nullptr;
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_read_frame) readFrame = nullptr;
    decltype(&avformat_index_get_entries_count) indexEntryCount = nullptr;
    decltype(&avformat_index_get_entry) indexEntry = nullptr;
    decltype(&avformat_alloc_output_context2) allocOutput = nullptr;
    decltype(&avformat_free_context) freeFormat = nullptr;
    decltype(&avformat_new_stream) newStream = nullptr;
    decltype(&avio_open) ioOpen = nullptr;
    decltype(&avio_closep) ioClose = nullptr;
    decltype(&avformat_write_header) writeHeader = nullptr;
    decltype(&av_write_frame) writeFrame = nullptr;
    decltype(&av_write_trailer) writeTrailer = nullptr;

private:
    tvDynamicLibrary avutil;
    tvDynamicLibrary avcodec;
    tvDynamicLibrary avformat;
};
