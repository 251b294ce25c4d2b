#pragma once

// Serial numbers for the Ogg streams the encoders write.
namespace OggSerialNumber {

// A new serial number at every call, also for files begun in the same second: the generator
// is seeded once with the clock, and links of a chained file need serial numbers of their own.
int next();

} // namespace OggSerialNumber
