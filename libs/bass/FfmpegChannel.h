#pragma once

#include "bass_addon.h"

// The add-on function table over an FfmpegStream instance, shared by libbass's own file
// streams and libbasswma's WMA streams; the stream's channelType() tells them apart.
const BASS_ADDON_CHANNEL& ffmpegChannelFunctions();
