/*
 * XORs data with a repeating byte table; both public methods call the same scramble, since a
 * second pass restores the input.
 */
#include "KovCore/util/KovObfuscate.h"

#include <array>
#include <cstddef>

namespace {

// Fixed for good: account archives on disk were written with these bytes.
constexpr std::array<unsigned char, 32> kScrambleTable = {
    0x5a, 0xc3, 0x17, 0x8e, 0x29, 0xf4, 0x6b, 0xd0, 0x3e, 0x91, 0xa7, 0x04, 0xbc, 0x72, 0xe5, 0x1f,
    0x88, 0x4d, 0xf9, 0x26, 0x63, 0xda, 0x0b, 0xb5, 0x7c, 0xe1, 0x39, 0x9f, 0x52, 0xc8, 0x15, 0xae,
};

std::string scramble(const std::string &data)
{
    // Output has the length of the input and may hold zero bytes. Byte 32 starts the table over at
    // entry 0.
    std::string out(data.size(), '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ kScrambleTable[i % kScrambleTable.size()]);
    return out;
}

} // namespace

std::string KovObfuscate::obfuscateData(const std::string &data)
{
    return scramble(data);
}

std::string KovObfuscate::fromObfuscateData(const std::string &data)
{
    return scramble(data);
}
