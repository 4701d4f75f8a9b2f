/*
 * Keeps a login (uid, token, teamCode) in one scrambled file and reads it back. archive() writes
 * the fields one after another, each with its length in front, scrambles the whole and replaces
 * the file; unarchive() undoes this in the reverse order. The fields carry no names, so both
 * methods must keep the same sequence.
 */
#include "VelmoraAccount/OskAccountArchive.h"

#include "VelmoraAccount/VelmoraAccountData.h"

#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovObfuscate.h"
#include "KovCore/util/KovWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <spdlog/spdlog.h>

#include <cstdint>

namespace {

// The length is a 4-byte little-endian count of UTF-8 bytes, not characters: "ab" becomes 02 00 00
// 00 61 62, and an empty field is four zero bytes.
void appendField(std::string &bytes, const QString &field)
{
    const QByteArray utf8 = field.toUtf8();
    char length[4];
    qToLittleEndian<std::int32_t>(static_cast<std::int32_t>(utf8.size()), length);
    bytes.append(length, sizeof(length));
    bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Walks the plain bytes of an archive; every read is checked against what is left.
class FieldReader
{
public:
    explicit FieldReader(const std::string &bytes) : m_bytes(bytes) {}

    // Does not go negative, because read() moves m_pos only after checking that the bytes are
    // there.
    long long remain() const { return static_cast<long long>(m_bytes.size() - m_pos); }

    // Warns with the given field name and returns false when the length or the field does not fit.
    bool read(const char *name, QString &field)
    {
        if (remain() < 4) {
            spdlog::warn("<unarchive> bad {} len len, remainLen: {}, elemLen len:{}", name, remain(), 4);
            return false;
        }
        const std::int32_t length = qFromLittleEndian<std::int32_t>(m_bytes.data() + m_pos);
        m_pos += 4;
        // The sign is tested first: a negative length would turn into a huge one in the cast to
        // size_t below. After a failure the position is already past the length, so reading must
        // stop.
        if (length < 0 || length > remain()) {
            spdlog::warn("<unarchive> bad {} len, remainLen: {}, elemLen: {}", name, remain(), length);
            return false;
        }
        field = QString::fromUtf8(m_bytes.data() + m_pos, length);
        m_pos += static_cast<std::size_t>(length);
        return true;
    }

private:
    // Only a reference, so the bytes must outlive the reader.
    const std::string &m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

bool OskAccountArchive::archive(const VelmoraAccountData &data) const
{
    const QString path = QString::fromStdString(m_filePath);
    const QFileInfo info(path);
    // The folder is not created here; without it nothing is written.
    if (!info.dir().exists()) {
        spdlog::debug("parent dirpath not exist ({}) error", m_filePath);
        return false;
    }

    std::string plain;
    appendField(plain, data.uid);
    appendField(plain, data.token);
    appendField(plain, data.teamCode);
    const std::string scrambled = KovObfuscate::obfuscateData(plain);

    // The token must never sit in a file others can read, nor be half-written over the last one;
    // on a full disk the last login stays as it was.
    const KovWholeFile::Result written = KovWholeFile::replace(
        path, QByteArray::fromRawData(scrambled.data(), qsizetype(scrambled.size())), KovWholeFile::Access::OwnerOnly);
    if (!written.ok()) {
        spdlog::error("<Account> the login is not kept for the next start, {} was not written: {}",
                      KovLogText::escaped(path), KovLogText::escaped(written.errorString));
        return false;
    }
    return true;
}

bool OskAccountArchive::unarchive(VelmoraAccountData &data) const
{
    const QString path = QString::fromStdString(m_filePath);
    // No file simply means no login is kept, so this is not logged.
    if (!QFileInfo::exists(path))
        return false;

    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        spdlog::debug("<unarchive> open file({}) error", m_filePath);
        return false;
    }
    const qint64 size = file.size();
    if (size == 0) {
        spdlog::warn("<unarchive> file({}) is empty", m_filePath);
        return false;
    }
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size > kMaxFileSize) {
        spdlog::warn("<unarchive> file({}) is too large, size: {}", m_filePath, size);
        return false;
    }
    const QByteArray raw = file.read(size);
    file.close();
    const std::string plain =
        KovObfuscate::fromObfuscateData(std::string(raw.constData(), static_cast<std::size_t>(raw.size())));

    // Fields go straight into data, so after a false return uid or token may already be
    // overwritten; callers should not use data then.
    FieldReader reader(plain);
    if (!reader.read("id", data.uid) || !reader.read("tk", data.token))
        return false;
    // An archive that ends after the token is accepted, and teamCode keeps the value the caller
    // passed in.
    if (reader.remain() == 0)
        return true;
    return reader.read("teamCode", data.teamCode);
}
