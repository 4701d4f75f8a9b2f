#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QIODeviceBase>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QFile;

// Separated-text file, one row per line. Fields are joined as given: a field holding the separator,
// a quote or a line break is written unchanged, and readers split at every separator.
// Normal mode: open once, write or read rows, close. Automatic mode: every row write (and readAll)
// opens the file, works and closes it again; rows written so are GBK-encoded.
// Failures are false results with a text in getLastErrorString(). A write that does not fit (a full
// disk) leaves only whole lines behind: the line it cut is taken off the file again, so a later row
// never joins a torn one. That holds for unbuffered files and the automatic mode, where every write
// reaches the file at once. No locking: one thread at a time.
// Only a regular file is opened (or a new one made): a FIFO or device at the path is refused
// without blocking and a link in place of the file is not followed; with setOwnFolderOnly a link
// in place of its folder is not followed either.
class KOVCORE_EXPORT KovCsvFile : public QObject
{
    Q_OBJECT
public:
    explicit KovCsvFile(QObject *parent = nullptr);
    ~KovCsvFile() override;

    void setFilePath(const QString &filePath);
    void setOpenMode(QIODeviceBase::OpenMode mode);
    QIODeviceBase::OpenMode openMode() const { return m_openMode; }
    void setSeparator(const QString &separator);
    QString separator() const { return m_separator; }
    void setAutoOpenClose(bool on);
    void setOwnFolderOnly(bool on) { m_ownFolderOnly = on; }
    bool autoOpenClose() const { return m_autoOpenClose; }
    QStringList headerData() const { return m_headerData; }

    bool open();
    void close();
    bool atEnd() const;
    QString getLastErrorString() const { return m_lastErrorString; }

    // An empty separator argument stands for the file's own separator.
    bool writeRow(const QString &rowText, const QString &separator);
    bool writeRow(const QStringList &fields, const QString &separator);
    // Normal mode only: lines already in UTF-8, each with its line break, written as they are.
    // keptBytes, when given, receives how many of them are in the file: all on success, else the
    // whole lines that fitted.
    bool writeUtf8Lines(const QByteArray &lines, qsizetype *keptBytes = nullptr);

    bool setHeaderData(const QStringList &headers, const QString &separator);
    bool setHeaderData(const QString &headerText, const QString &separator);

    // Lines come back with their line terminator, as they are in the file.
    bool readRow(QString &rowData);
    bool readRow(QStringList &fields, const QString &separator);
    bool readAll(QList<QStringList> &rows, const QString &separator);

private:
    QString effectiveSeparator(const QString &separator) const;
    bool separatorMatches(const QString &separator) const;
    QStringList splitLine(const QString &line, const QString &separator) const;
    bool writeBytes(const QByteArray &bytes, qsizetype *keptBytes = nullptr);
    bool readLine(QString &line);
    bool openDevice();

    bool m_autoOpenClose = false;
    bool m_ownFolderOnly = false;
    QFile *m_file = nullptr; // Qt child
    QString m_filePath;
    QString m_lastErrorString;
    QIODeviceBase::OpenMode m_openMode = QIODeviceBase::OpenMode(QIODeviceBase::ReadWrite) | QIODeviceBase::Append;
    QStringList m_headerData;
    QString m_separator = QStringLiteral(",");
};
