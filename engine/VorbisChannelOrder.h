#pragma once

// The channel orders of the Vorbis layouts (Ogg Opus mapping family 1 uses them too) against
// the engine's wave order, for one to eight channels:
//   wave:   FL FR C LFE RL RR SL SR (7 channels: FL FR C LFE RC SL SR)
//   Vorbis: FL C FR SL SR RL RR LFE (7 channels: FL C FR SL SR RC LFE)
namespace VorbisChannelOrder {

constexpr int maxChannels = 8;

// Wave order to Vorbis order: Vorbis channel i takes wave channel fromWave[channels][i].
constexpr int fromWave[maxChannels + 1][maxChannels] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 4, 5, 3},
    {0, 2, 1, 5, 6, 4, 3},
    {0, 2, 1, 6, 7, 4, 5, 3},
};

// Vorbis order to wave order: wave channel j takes Vorbis channel toWave[channels][j].
constexpr int toWave[maxChannels + 1][maxChannels] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

} // namespace VorbisChannelOrder
