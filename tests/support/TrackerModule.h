#pragma once

#include <string>

// The bytes of a small ProTracker module ("M.K.", four channels) with one looped square-wave
// sample. Every order has its own pattern with four notes on channel 0; speed 1 makes an
// order 1.28 s.
std::string protrackerModule(const std::string& title, int orders);
