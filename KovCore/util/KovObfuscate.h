#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <string>

// Scrambles bytes with a fixed 32-byte table so a stored file does not show its content in plain.
// It is no encryption: anyone with the library can reverse it. The operation is its own inverse,
// and the table must never change, or files written earlier can no longer be read.
class KOVCORE_EXPORT KovObfuscate
{
public:
    KovObfuscate() = default;
    ~KovObfuscate() = default;
    KovObfuscate(const KovObfuscate &) = default;
    KovObfuscate &operator=(const KovObfuscate &) = default;

    static std::string obfuscateData(const std::string &data);
    static std::string fromObfuscateData(const std::string &data);
};
