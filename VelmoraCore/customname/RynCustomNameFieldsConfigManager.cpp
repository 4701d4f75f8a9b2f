/*
 * Keeps two tables of custom names in memory and in step with their cache files. Each table starts
 * with the elements' own display names; cached names, the operator's edits and imported files are
 * then merged over them. The public calls only pick a table and hand it to a shared routine, which
 * merges, writes the cache where needed and emits that table's refreshed signal. Edits, imports
 * and exports clear m_lastWriteError first and leave the reason of a failed write in it; loading
 * from the cache does not touch it.
 */
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"

#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfig.h"
#include "VelmoraCore/params/RynParamsDataElement.h"
#include "VelmoraCore/params/RynResParamsDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovWholeFile.h"

#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace {

using Fields = RynCustomNameFieldsConfigManager::Fields;

// One field per element of a fresh item, in element order, named as the element shows itself.
template <typename Item>
Fields defaultFieldsOf()
{
    // The item lives only as long as this call. The fields keep the ids as decimal text and copies
    // of the names, and nothing of the elements themselves.
    const auto item = std::make_shared<Item>();
    Fields fields;
    for (const auto &element : item->dataElementList()) {
        // Null elements are skipped, so the list can be shorter than the element list. Find a
        // field by its id, not by its position.
        if (element) {
            const QString name = element->displayName();
            // The display name is passed twice, so a field shows its default name until a load
            // brings another.
            fields.push_back(std::make_shared<RynCustomNameField>(
                RynCustomNameField{QString::number(int(element->id())), name, name}));
        }
    }
    return fields;
}

// Replaces the file whole or leaves it as it was, also on a full disk; the reason when it failed.
QString writeWhole(const QString &path, const QByteArray &bytes)
{
    // The error text is the sole outcome passed on: callers take an empty string for success.
    return KovWholeFile::replace(path, bytes).errorString;
}

// A file the operator picked may be a link they made to a file of theirs: it is that file that is
// replaced. A link to anything else is refused where it stands.
QString chosenTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    // canonicalFilePath follows a chain of links to its end and is empty when nothing exists
    // there. In that case the link's own path goes on to the writer.
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

} // namespace

// Holds all that differs between the two tables, so that loading, importing and exporting are
// written once. The header only declares it, which keeps the config class out of the header.
struct RynCustomNameFieldsConfigManager::Table
{
    RynCustomNameFieldsConfig config;
    // The three texts point to string literals, so nothing here owns or frees them.
    const char *fileName;
    const char *label;     // "ResParams", in the operations' names and their log texts
    const char *cacheWord; // "resParams"
    // The signal to emit after a load, kept as a member pointer because the shared routines do not
    // know which table they serve.
    void (RynCustomNameFieldsConfigManager::*refreshed)();

    QString cachePath() const { return cacheFolder() + QLatin1Char('/') + QLatin1String(fileName); }
};

// Fills both tables with default names and reads no file; the cached names come in with
// loadAllFromCache. The braces fill Table in member order, so a reordered member has to be
// reordered here too.
RynCustomNameFieldsConfigManager::RynCustomNameFieldsConfigManager(QObject *parent)
    : QObject(parent)
    , m_resParams(new Table{RynCustomNameFieldsConfig(defaultFieldsOf<RynResParamsDataItem>()), "RynResParams.gfn",
                            "ResParams", "resParams", &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed})
    , m_resTele(new Table{RynCustomNameFieldsConfig(defaultFieldsOf<RynTeleResDataItem>()), "RynResTele.gfn", "ResTele",
                          "resTele", &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed})
{}

// Defined here because unique_ptr needs the complete Table to delete it, and the header only has
// the declaration.
RynCustomNameFieldsConfigManager::~RynCustomNameFieldsConfigManager() = default;

QString RynCustomNameFieldsConfigManager::cacheFolder()
{
    return OskSettings::getInstance()->getSubPathInAppCache(QStringLiteral("configs/customFields"), true);
}

Fields RynCustomNameFieldsConfigManager::resParamsFields() const
{
    return m_resParams->config.nameFields();
}

Fields RynCustomNameFieldsConfigManager::resTeleFields() const
{
    return m_resTele->config.nameFields();
}

// The tables load independently: a missing or unreadable file for the first does not keep the
// second from loading.
void RynCustomNameFieldsConfigManager::loadAllFromCache()
{
    loadFromCache(*m_resParams);
    loadFromCache(*m_resTele);
}

void RynCustomNameFieldsConfigManager::loadFromCache(Table &table)
{
    const KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(table.cachePath(), kMaxImportBytes);
    // Having no cache file is normal before the first save, so this case is taken out before the
    // general check and logged as information, not as a warning.
    if (read.error == KovInputLimits::ReadError::Missing) {
        spdlog::info("<CustomFields> no cached {} customName config when loadAll", table.label);
        return;
    }
    if (!read.ok()) {
        spdlog::warn("<CustomFields> load {} customName failed when loadAll, {}: {}", table.label,
                     KovInputLimits::readErrorText(read.error), table.cachePath().toStdString());
        return;
    }
    if (!table.config.loadFromData(read.data)) {
        spdlog::warn("<CustomFields> load {} customName failed when laodAll, parse file failed", table.label);
        return;
    }
    // emit expands to nothing in Qt, so this is a plain call of the signal through the table's
    // member pointer. The early returns above leave readers unnotified.
    emit(this->*table.refreshed)();
}

OskSettingsEnums::LoadCustomNameResult RynCustomNameFieldsConfigManager::loadResParamsData(const Fields &fields)
{
    return loadData(*m_resParams, fields);
}

OskSettingsEnums::LoadCustomNameResult RynCustomNameFieldsConfigManager::loadResTeleData(const Fields &fields)
{
    return loadData(*m_resTele, fields);
}

OskSettingsEnums::LoadCustomNameResult RynCustomNameFieldsConfigManager::loadData(Table &table, const Fields &fields)
{
    m_lastWriteError.clear();
    // The result is not checked because this overload always returns true.
    table.config.loadFromData(fields);
    QByteArray data;
    // The bytes come from the merged table, not from the passed list, so the cache reflects the
    // table as it now stands.
    if (!table.config.saveToData(data)) {
        spdlog::warn("<CustomFields> load{}Data failed, pack fileData failed", table.label);
        return OskSettingsEnums::LoadCustomNameResult::FailedInvalidData;
    }
    m_lastWriteError = writeWhole(table.cachePath(), data);
    if (!m_lastWriteError.isEmpty()) {
        spdlog::warn("<CustomFields> load{}Data failed, {} not written: {}", table.label,
                     KovLogText::escaped(table.cachePath()), KovLogText::escaped(m_lastWriteError));
        return OskSettingsEnums::LoadCustomNameResult::FailedOpenFile;
    }
    // Reached only once the cache is written; a failed write has returned above without a signal.
    emit(this->*table.refreshed)();
    return OskSettingsEnums::LoadCustomNameResult::Success;
}

OskSettingsEnums::LoadCustomNameResult
RynCustomNameFieldsConfigManager::loadResParamsDataFromFile(const QString &filePath)
{
    return loadDataFromFile(*m_resParams, filePath);
}

OskSettingsEnums::LoadCustomNameResult
RynCustomNameFieldsConfigManager::loadResTeleDataFromFile(const QString &filePath)
{
    return loadDataFromFile(*m_resTele, filePath);
}

OskSettingsEnums::LoadCustomNameResult RynCustomNameFieldsConfigManager::loadDataFromFile(Table &table,
                                                                                          const QString &filePath)
{
    m_lastWriteError.clear();
    const std::string path = KovLogText::escaped(filePath); // for the log lines
    // Checked before reading, so a huge file picked by mistake is never read into memory, and a
    // pipe or device picked by mistake never stalls the window.
    const KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(filePath, kMaxImportBytes);
    // The cases decide what the caller is told. A file over the limit of 1024 * 1024 = 1048576
    // bytes counts as invalid data, not as a file that could not be opened; whatever has no case
    // of its own falls under the latter.
    switch (read.error) {
    case KovInputLimits::ReadError::None: break;
    case KovInputLimits::ReadError::Missing:
        spdlog::warn("<CustomFields> load{}DataFromFile failed , filePath:{} not exist", table.label, path);
        return OskSettingsEnums::LoadCustomNameResult::FailedFileNotExist;
    case KovInputLimits::ReadError::TooLarge:
        spdlog::warn("<CustomFields> load{}DataFromFile failed, file:{} is larger than {} bytes", table.label, path,
                     kMaxImportBytes);
        return OskSettingsEnums::LoadCustomNameResult::FailedInvalidData;
    default:
        spdlog::warn("<CustomFields> load{}DataFromFile failed, open file:{} failed, error: {}", table.label, path,
                     KovInputLimits::readErrorText(read.error));
        return OskSettingsEnums::LoadCustomNameResult::FailedOpenFile;
    }
    const QByteArray &data = read.data;
    // Parsing comes before the cache write, so bytes the table refuses never replace a good cache
    // file.
    if (!table.config.loadFromData(data)) {
        spdlog::warn("<CustomFields> load{}DataFromFile failed, parse filedata failed.", table.label);
        return OskSettingsEnums::LoadCustomNameResult::FailedInvalidData;
    }
    // The names are in use from now on either way; whoever imported them is told they were not kept.
    m_lastWriteError = writeWhole(table.cachePath(), data);
    if (!m_lastWriteError.isEmpty()) {
        spdlog::warn("<CustomFields> cached {}File {} not written: {}", table.cacheWord,
                     KovLogText::escaped(table.cachePath()), KovLogText::escaped(m_lastWriteError));
    }
    emit(this->*table.refreshed)();
    return OskSettingsEnums::LoadCustomNameResult::Success;
}

OskSettingsEnums::SaveCustomNameResult
RynCustomNameFieldsConfigManager::saveAsResParamsDataToFile(const QString &filePath)
{
    return saveAsDataToFile(*m_resParams, filePath);
}

OskSettingsEnums::SaveCustomNameResult
RynCustomNameFieldsConfigManager::saveAsResTeleDataToFile(const QString &filePath)
{
    return saveAsDataToFile(*m_resTele, filePath);
}

// Writes the names in use to a file of the operator's choice. The table is const here: an export
// changes no name, leaves the cache file alone and emits no signal.
OskSettingsEnums::SaveCustomNameResult RynCustomNameFieldsConfigManager::saveAsDataToFile(const Table &table,
                                                                                          const QString &filePath)
{
    m_lastWriteError.clear();
    QByteArray data;
    if (!table.config.saveToData(data)) {
        spdlog::warn("<CustomFields> saveAs{}DataToFile failed, pack fileData failed", table.label);
        return OskSettingsEnums::SaveCustomNameResult::FailedPackData;
    }
    // Only exports resolve links, since only here does the operator pick the path to be written.
    m_lastWriteError = writeWhole(chosenTarget(filePath), data);
    if (!m_lastWriteError.isEmpty()) {
        spdlog::warn("<CustomFields> saveAs{}DataToFile failed, {} not written: {}", table.label,
                     KovLogText::escaped(filePath), KovLogText::escaped(m_lastWriteError));
        return OskSettingsEnums::SaveCustomNameResult::FailedOpenFile;
    }
    return OskSettingsEnums::SaveCustomNameResult::Success;
}
