/*
 * Writes and reads rows of separated text through one QFile, which works on a descriptor obtained
 * from KovRegularFile. Field lists are joined to text, which gets its line break and goes to
 * writeBytes(), where the file is cut back to whole lines if the device refuses a part. Reading
 * runs the other way, from readLine() through splitLine(). In normal mode the caller brackets its
 * calls with open() and close(); in automatic mode writeRow() and readAll() do so per call.
 * m_lastErrorString keeps the latest recorded failure, and a later success does not clear it.
 */
#include "KovCore/csv/KovCsvFile.h"

#include "KovCore/util/KovFunctions.h"
#include "KovCore/util/KovRegularFile.h"

#include <QFile>
#include <QtDebug>

#include <unistd.h>

namespace {
// Limit for one readLine() call in bytes, not characters; a longer line comes back in several
// pieces, each taken as a row.
constexpr qint64 kMaxLineLength = 5000;
}

KovCsvFile::KovCsvFile(QObject *parent) : QObject(parent), m_file(new QFile(this)) {}

KovCsvFile::~KovCsvFile()
{
    close();
}

void KovCsvFile::setFilePath(const QString &filePath)
{
    // Kept here: a file opened from a descriptor no longer knows its name once closed.
    m_filePath = filePath;
    m_file->setFileName(filePath);
}

void KovCsvFile::setOpenMode(QIODeviceBase::OpenMode mode)
{
    // Takes effect at the next openDevice(); a file already open keeps its mode.
    m_openMode = mode;
}

void KovCsvFile::setSeparator(const QString &separator)
{
    m_separator = separator;
}

void KovCsvFile::setAutoOpenClose(bool on)
{
    // Switch this on only while the file is closed: openDevice() refuses an open file, so row
    // writes would then fail.
    m_autoOpenClose = on;
}

bool KovCsvFile::open()
{
    // A file held open here would make the openDevice() call inside each automatic row write fail.
    if (m_autoOpenClose) {
        m_lastErrorString = QStringLiteral("can not open file in auto close mode");
        return false;
    }
    return openDevice();
}

bool KovCsvFile::openDevice()
{
    if (m_file->isOpen()) {
        m_lastErrorString = QStringLiteral("file already open");
        return false;
    }
    const KovRegularFile::Opened opened = KovRegularFile::open(
        m_filePath, m_openMode, m_ownFolderOnly ? KovRegularFile::OwnFolder : KovRegularFile::NoOption);
    if (!opened.ok()) {
        m_lastErrorString = opened.error;
        return false;
    }
    // With AutoCloseHandle the descriptor belongs to m_file once this succeeds, so closing m_file
    // also releases it.
    if (!m_file->open(opened.fd, m_openMode, QFileDevice::AutoCloseHandle)) {
        m_lastErrorString = m_file->errorString();
        ::close(opened.fd);
        return false;
    }
    return true;
}

void KovCsvFile::close()
{
    if (!m_file->isOpen())
        return;
    m_file->flush();
    m_file->close();
}

bool KovCsvFile::atEnd() const
{
    return m_file->atEnd();
}

QString KovCsvFile::effectiveSeparator(const QString &separator) const
{
    return separator.isEmpty() ? m_separator : separator;
}

bool KovCsvFile::separatorMatches(const QString &separator) const
{
    // With "," as the file's own separator, "" and "," pass and ";" is refused, so one file does
    // not mix separators. A file whose own separator is empty accepts any.
    return m_separator.isEmpty() || effectiveSeparator(separator) == m_separator;
}

QStringList KovCsvFile::splitLine(const QString &line, const QString &separator) const
{
    const QString sep = effectiveSeparator(separator);
    // Splitting at an empty separator would cut the line into characters.
    if (sep.isEmpty())
        return QStringList{line};
    // Empty fields are kept so that columns stay in place: "a,,b\n" gives "a", "" and "b\n", the
    // line break staying in the last field.
    return line.split(sep, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

bool KovCsvFile::writeBytes(const QByteArray &bytes, qsizetype *keptBytes)
{
    // The device may take part of the bytes and refuse the rest; asking again for the rest gives
    // the reason (no space left) that a short count alone does not.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = m_file->write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written == bytes.size()) {
        if (keptBytes)
            *keptBytes = bytes.size();
        return true;
    }
    m_lastErrorString = m_file->errorString();

    // A line cut short would be joined by the next one written: the file keeps only the lines
    // that went in whole, which is always possible since truncating needs no space.
    const qsizetype kept = written > 0 ? bytes.lastIndexOf('\n', written - 1) + 1 : 0;
    // For "a,1\nb,2\n" with 6 of 8 bytes written, the last break among them is at index 3, so kept
    // is 4 and the 2 bytes "b," are cut off. The cut is taken from the end of the file, so it
    // relies on the bytes having been appended there.
    if (kept < written) {
        const qint64 end = m_file->size();
        if (!m_file->resize(end - (written - kept)))
            m_lastErrorString += QStringLiteral("; torn line left: ") + m_file->errorString();
    }
    if (keptBytes)
        *keptBytes = kept;
    return false;
}

bool KovCsvFile::writeRow(const QString &rowText, const QString &separator)
{
    if (!separatorMatches(separator)) {
        m_lastErrorString = QStringLiteral("sepatator is not match");
        return false;
    }

    const QString line = rowText + QLatin1Char('\n');
    if (m_autoOpenClose) {
        if (!openDevice())
            return false;
        bool ok = writeBytes(KovFunctions::convertToGbk(line));
        // QFile may still hold the bytes in its buffer, so a full disk can show up only at this
        // flush; without it the row would be reported as written.
        if (ok && !m_file->flush()) {
            m_lastErrorString = m_file->errorString();
            ok = false;
        }
        m_file->close();
        return ok;
    }

    if (!m_file->isOpen()) {
        m_lastErrorString = QStringLiteral("file not open");
        return false;
    }
    return writeBytes(line.toUtf8());
}

bool KovCsvFile::writeUtf8Lines(const QByteArray &lines, qsizetype *keptBytes)
{
    // Set before the open check, so the caller reads a valid count on that failure too.
    if (keptBytes)
        *keptBytes = 0;
    if (!m_file->isOpen()) {
        m_lastErrorString = QStringLiteral("file not open");
        return false;
    }
    return writeBytes(lines, keptBytes);
}

bool KovCsvFile::writeRow(const QStringList &fields, const QString &separator)
{
    // The original argument is passed on, so the text overload still checks it against the file's
    // separator. With "" and a file separator of ",", the fields "a" and "b" become "a,b".
    return writeRow(fields.join(effectiveSeparator(separator)), separator);
}

bool KovCsvFile::setHeaderData(const QStringList &headers, const QString &separator)
{
    m_headerData = headers;
    // Adopted before writing, so the header row always passes separatorMatches() and later rows
    // are measured against this separator.
    m_separator = separator;
    return writeRow(m_headerData, m_separator);
}

bool KovCsvFile::setHeaderData(const QString &headerText, const QString &separator)
{
    m_separator = separator;
    // Splitting fills m_headerData; joining at the same separator in writeRow() restores the given
    // text.
    m_headerData = splitLine(headerText, m_separator);
    return writeRow(m_headerData, m_separator);
}

bool KovCsvFile::readLine(QString &line)
{
    const QByteArray bytes = m_file->readLine(kMaxLineLength);
    line = QString::fromUtf8(bytes);
    // A blank line still holds its "\n" and counts as read; false means that no byte came, at the
    // end or on an error.
    return !bytes.isEmpty();
}

bool KovCsvFile::readRow(QString &rowData)
{
    if (m_autoOpenClose) {
        qWarning("readRow(QString & rowData) not support auto_openclose mode");
        return false;
    }
    if (!m_file->isOpen()) {
        m_lastErrorString = QStringLiteral("file not open");
        return false;
    }
    // The result is not passed on: true from readRow() says that the file was open, and at the end
    // rowData is empty. Loops should ask atEnd() first.
    readLine(rowData);
    return true;
}

bool KovCsvFile::readRow(QStringList &fields, const QString &separator)
{
    QString line;
    if (!readRow(line))
        return false;
    fields = splitLine(line, separator);
    return true;
}

bool KovCsvFile::readAll(QList<QStringList> &rows, const QString &separator)
{
    if (!separatorMatches(separator)) {
        m_lastErrorString = QStringLiteral("file read error:");
        return false;
    }

    const bool openHere = m_autoOpenClose;
    if (openHere) {
        if (!openDevice())
            return false;
        // Opened only to read it all: an append mode would leave the position at the end.
        m_file->seek(0);
    } else if (!m_file->isOpen()) {
        m_lastErrorString = QStringLiteral("file not open");
        return false;
    }

    QString line;
    while (!m_file->atEnd()) {
        // Nothing read while not at the end: the device failed, and looping on would never end.
        if (!readLine(line))
            break;
        // Rows are added to whatever the caller's list already holds.
        rows.append(splitLine(line, separator));
    }
    if (openHere)
        m_file->close();
    return true;
}
