#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/settings/OskControlDisplayMode.h"
#include "VelmoraCore/settings/OskSettingsEnums.h"
#include "VelmoraCore/settings/TelemetryTcpForwardFormat.h"
#include "KovCore/task/KovTurnBatch.h"
#include "KovCore/util/KovInputLimits.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QSettings;

// The user's settings of the whole station ("Tamr"/"Velmora", native format), with the often read
// values cached, every new value checked against its rule, and change signals for the values that
// running parts follow. Also keeps the cache and user data folders handed over at start-up.
//
// A store file that is no regular file or larger than kMaxStoreFileBytes is left alone: the run
// uses the defaults in a scratch store and saves nothing, and says so.
//
// Changes are saved soon after they are made, merged into what the file holds by then, and only
// into a regular file within the cap: whatever the path holds once the station runs, nothing else
// is opened, replaced or written through. A change that could not be saved stays in use and is
// saved with the next one; sync() says whether everything is on disk.
//
// Used from the GUI thread; no lock. Change signals come from the thread that calls the setter.
class VELMORACORE_EXPORT OskSettings : public QObject
{
    Q_OBJECT
public:
    // The store is read on the GUI thread at start-up, before anything else can run: it gets no
    // more than any file read there. A real store is a few kilobytes.
    static constexpr qint64 kMaxStoreFileBytes = KovInputLimits::kGuiThreadFileBytes;

    static OskSettings *getInstance();
    ~OskSettings() override;

    // Runs once; later calls change nothing.
    void init(const QString &appCachePath, const QString &userDataPath);

    QString appCachePath() const { return m_appCachePath; }
    QString userDataPath() const { return m_userDataPath; }

    QVariant getValue(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    void removeValue(const QString &key);
    // Writes the store now; true when it was written, which also proves the location writable.
    // False while the run uses a scratch store (what was set then is lost at exit) or when the
    // file cannot be written; lastSaveError() then says why.
    bool sync();
    QString lastSaveError() const { return m_lastSaveError; }
    // Where the store file is (or would be, for a scratch store).
    QString storeFilePath() const { return m_storePath; }
    bool isScratchStore() const { return m_scratch; }

    QString getSubPathInAppCache(const QString &subPath, bool create = false) const;
    QString getFlightRouteCachePath(bool create = false) const;

    // Stored once per user account. When it cannot be stored, one id serves the whole run.
    static QString getDeviceUniqueId();
    static OskSettingsEnums::SystemType getSystemType();

    QString getStyle() const { return m_style; }
    void setStyle(const QString &style);

    int getTeleReqInterval() const { return m_teleReqInterval; }
    void setTeleReqInterval(int intervalMs);

    bool displayWayPointRelationDataInMapEnabled() const { return m_dispWayPointRelationData; }
    void setDisplayWayPointRelationDataInMapEnabled(bool enabled);

    int mapSceneRangeType() const { return m_mapSceneRangeType; }
    void setMapSceneRangeType(int type);

    int mapProviderType() const { return m_mapProviderType; }
    void setMapProviderType(int type);

    int getTrackRefreshInterval() const { return m_trackRefreshInterval; }
    void setTrackRefreshInterval(int intervalMs);

    int maxClusterCount() const { return m_maxClusterCount; }
    void setMaxClusterCount(int count);

    OskControlDisplayMode controlDisplayMode() const
    {
        return static_cast<OskControlDisplayMode>(m_controlDisplayMode);
    }
    void setControlDisplayMode(OskControlDisplayMode mode);

    bool paramsManagerPlotsPanelExpanded() const { return m_paramsPlotsPanelExpanded; }
    void setParamsManagerPlotsPanelExpanded(bool expanded);

    bool telemetryTcpForwardEnabled() const { return m_teleTcpForwardEnabled; }
    void setTelemetryTcpForwardEnabled(bool enabled);

    int telemetryTcpForwardPort() const { return m_teleTcpForwardPort; }
    void setTelemetryTcpForwardPort(int port);

    int telemetryTcpForwardMaxClients() const { return m_teleTcpForwardMaxClients; }
    void setTelemetryTcpForwardMaxClients(int maxClients);

    TelemetryTcpForwardFormat telemetryTcpForwardFormat() const
    {
        return static_cast<TelemetryTcpForwardFormat>(m_teleTcpForwardFormat);
    }
    void setTelemetryTcpForwardFormat(TelemetryTcpForwardFormat format);

    // Read from the store on every call, never cached.
    int firmwareUpdateFirmInfoTimeoutMs() const;
    void setFirmwareUpdateFirmInfoTimeoutMs(int timeoutMs);
    int firmwareUpdateResetCommandTimeoutMs() const;
    void setFirmwareUpdateResetCommandTimeoutMs(int timeoutMs);
    QString firmwareUpdateLastSelectDir() const;
    void setFirmwareUpdateLastSelectDir(const QString &dir);

signals:
    void teleReqIntervalChanged(int intervalMs);
    void displayWayPointRelationDataInMapEnabledChanged(bool enabled);
    void mapSceneRangeTypeChanged(int type);
    void mapProviderTypeChanged(int type);
    void trackRefreshIntervalChanged(int intervalMs);
    void maxClusterCountChanged(int count);
    void controlDisplayModeChanged(OskControlDisplayMode mode);

protected:
    // Only the singleton (and tests standing in for a restarted program) make one.
    explicit OskSettings(QObject *parent = nullptr);

private:
    struct Change
    {
        QString key;
        std::optional<QVariant> value; // none: removed
    };

    template <class T>
    bool storeIfChanged(const QString &key, T &held, const T &value);
    void storeTimeoutMs(const QString &key, int timeoutMs);
    int readTimeoutMs(const QString &key, int fallbackMs) const;
    bool save();
    void applyPending(QSettings &store) const;

    bool m_scratch = false;
    QString m_storePath;             // the user's store file, never written for a scratch store
    QSettings *m_settings = nullptr; // Qt child: a private copy of the store, what the run reads
    QList<QSettings *> m_fallbacks;  // Qt children, read-only
    QList<Change> m_pending;         // made since the last save that succeeded
    KovTurnBatch m_saveTurn;
    QString m_lastSaveError;
    const QStringList m_validStyles{QString(), QStringLiteral("dark")};

    bool m_initialized = false;
    QString m_appCachePath;
    QString m_userDataPath;

    QString m_style;
    qint32 m_teleReqInterval = 0;
    bool m_dispWayPointRelationData = false;
    qint32 m_mapSceneRangeType = 1;
    qint32 m_mapProviderType = 0;
    qint32 m_trackRefreshInterval = 500;
    qint32 m_maxClusterCount = 6;
    qint32 m_controlDisplayMode = 0;
    bool m_paramsPlotsPanelExpanded = false;
    bool m_teleTcpForwardEnabled = false;
    qint32 m_teleTcpForwardPort = 45678;
    qint32 m_teleTcpForwardMaxClients = 5;
    qint32 m_teleTcpForwardFormat = 0;
};
