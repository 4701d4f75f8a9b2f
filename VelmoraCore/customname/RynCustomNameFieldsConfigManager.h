#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/settings/OskSettingsEnums.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

struct RynCustomNameField;
class RynCustomNameFieldsConfig;

// The operator's names for the thirty reserved parameters and the thirty reserved telemetry
// values: two tables, cached as "RynResParams.gfn" and "RynResTele.gfn" in the cache folder's
// "configs/customFields", importable from and exportable to files the operator picks. Readers
// follow the two refreshed signals, which are emitted only when a table's names were loaded.
//
// GUI thread only. Files are replaced atomically, and kept as they were when that fails; imports
// above kMaxImportBytes are refused.
class VELMORACORE_EXPORT RynCustomNameFieldsConfigManager : public QObject
{
    Q_OBJECT
public:
    using Fields = std::vector<std::shared_ptr<RynCustomNameField>>;

    static constexpr qint64 kMaxImportBytes = 1024 * 1024;

    explicit RynCustomNameFieldsConfigManager(QObject *parent = nullptr);
    ~RynCustomNameFieldsConfigManager() override;

    void loadAllFromCache();

    // Merge the operator's edits, then cache them; the names stay merged even when caching fails.
    OskSettingsEnums::LoadCustomNameResult loadResParamsData(const Fields &fields);
    OskSettingsEnums::LoadCustomNameResult loadResTeleData(const Fields &fields);

    // Import; the file's bytes become the cache file as they are.
    OskSettingsEnums::LoadCustomNameResult loadResParamsDataFromFile(const QString &filePath);
    OskSettingsEnums::LoadCustomNameResult loadResTeleDataFromFile(const QString &filePath);

    OskSettingsEnums::SaveCustomNameResult saveAsResParamsDataToFile(const QString &filePath);
    OskSettingsEnums::SaveCustomNameResult saveAsResTeleDataToFile(const QString &filePath);

    // Copies of the lists; they share the field objects with the tables.
    Fields resParamsFields() const;
    Fields resTeleFields() const;

    static QString cacheFolder();

    // Why the last cache write, or the last export, did not reach the disk (the file there was
    // kept as it was); empty when it did. An import whose names are in use but not cached
    // succeeds and leaves its reason here.
    QString lastWriteError() const { return m_lastWriteError; }

signals:
    void resParamsFieldsRefreshed();
    void resTeleFieldsRefreshed();

private:
    struct Table;

    void loadFromCache(Table &table);
    OskSettingsEnums::LoadCustomNameResult loadData(Table &table, const Fields &fields);
    OskSettingsEnums::LoadCustomNameResult loadDataFromFile(Table &table, const QString &filePath);
    OskSettingsEnums::SaveCustomNameResult saveAsDataToFile(const Table &table, const QString &filePath);

    std::unique_ptr<Table> m_resParams;
    std::unique_ptr<Table> m_resTele;
    QString m_lastWriteError;
};
