/*
 * Builds the module by appending fields in file order: title, sample headers, order table, mark,
 * patterns, sample data. Nothing is placed by offset, so a field of the wrong width shifts all
 * that follows.
 */
#include "TrackerModule.h"

std::string protrackerModule(const std::string& title, int orders) {
    std::string bytes;
    // Big-endian; the sample lengths passed here count 16-bit words, not bytes.
    auto put16 = [&](int value) {
        bytes += char(value >> 8 & 0xFF);
        bytes += char(value & 0xFF);
    };
    std::string name = title;
    name.resize(20, '\0');
    bytes += name;
    constexpr int sampleWords = 16;
    for (int sample = 0; sample < 31; ++sample) {
        bytes += std::string(22, '\0');
        const bool used = sample == 0;
        put16(used ? sampleWords : 0);
        bytes += char(0);             // finetune
        bytes += char(used ? 64 : 0); // volume
        put16(0);                     // loop start
        put16(used ? sampleWords : 1);
    }
    bytes += char(orders);
    bytes += char(127);
    std::string table(128, '\0');
    // Order n plays pattern n; orders must not exceed the table's 128 entries.
    for (int order = 0; order < orders; ++order)
        table[size_t(order)] = char(order);
    bytes += table;
    bytes += "M.K.";
    constexpr int periods[] = {428, 381, 339, 320, 285, 254};
    for (int pattern = 0; pattern < orders; ++pattern)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 4; ++channel) {
                int period = 0, sample = 0, effect = 0, parameter = 0;
                if (channel == 0 && row % 16 == 0) {
                    // Pattern 1, row 32 gives (4 + 2) % 6 = 0, so period 428 again.
                    period = periods[(pattern * 4 + row / 16) % 6];
                    sample = 1;
                }
                if (pattern == 0 && row == 0 && channel == 1) {
                    effect = 0xF; // set speed
                    parameter = 1;
                }
                // Sample 1 at period 428 (0x1AC) packs as 01 AC 10 00.
                bytes += char((sample & 0xF0) | (period >> 8 & 0x0F));
                bytes += char(period & 0xFF);
                bytes += char((sample & 0x0F) << 4 | effect);
                bytes += char(parameter);
            }
    // 16 words are 32 signed bytes: one square-wave cycle, half high, half low.
    for (int i = 0; i < sampleWords * 2; ++i)
        bytes += char(i < sampleWords ? 100 : -100);
    return bytes;
}
