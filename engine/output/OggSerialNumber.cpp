/*
 * Draws every serial number from one generator shared by the process, under a lock so that
 * concurrent callers take turns.
 */
#include "OggSerialNumber.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

int OggSerialNumber::next() {
    static std::mutex guard;
    static std::mt19937 generator(
        uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    std::lock_guard<std::mutex> lock(guard);
    return int(generator());
}
