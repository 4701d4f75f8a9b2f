#pragma once

#include "VelmoraAccount/VelmoraAccountGlobal.h"

#include <string>

struct VelmoraAccountData;

// The file that keeps the last login's user id, token and team code between runs: three
// length-prefixed UTF-8 strings (signed 32-bit little-endian lengths), every byte scrambled with
// KovObfuscate. Every call opens and closes the file; GUI thread only.
class VELMORAACCOUNT_EXPORT OskAccountArchive
{
public:
    // An archive is a few dozen bytes; anything far larger is no archive of ours and is not read.
    static constexpr long long kMaxFileSize = 64 * 1024;

    void setFilePath(const std::string &filePath) { m_filePath = filePath; }
    const std::string &filePath() const { return m_filePath; }

    // Writes uid, token and teamCode. The file is replaced whole (temporary file and rename) and
    // readable by its owner only. False when it could not be written.
    bool archive(const VelmoraAccountData &data) const;

    // Reads uid, token and, when stored, teamCode into data; other fields are not touched. Fields
    // are stored as they are parsed, so a file that breaks off late leaves the early ones set.
    // False unless the file was complete.
    bool unarchive(VelmoraAccountData &data) const;

private:
    std::string m_filePath;
};
