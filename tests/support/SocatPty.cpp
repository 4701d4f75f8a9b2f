/*
 * Runs socat to join two pseudo-terminals, so that bytes written to one end can be read at the
 * other. start() ends any earlier process, launches a new one and follows its messages until the
 * transfer loop is announced, then takes the device names from the links. kill() ends the process
 * and drops the object, and serves restarts, failed starts and destruction alike.
 */
#include "tests/support/SocatPty.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

SocatPty::SocatPty() = default;

SocatPty::~SocatPty()
{
    kill();
}

QString SocatPty::linkPathA() const
{
    return m_dir.filePath(QStringLiteral("a"));
}

QString SocatPty::linkPathB() const
{
    return m_dir.filePath(QStringLiteral("b"));
}

// The bound applies to the launch and again to the wait for the loop, so a failing call can take
// about twice timeoutMs.
bool SocatPty::start(int timeoutMs)
{
    kill();
    m_deviceA.clear();
    m_deviceB.clear();
    m_errorString.clear();
    if (!m_dir.isValid()) {
        m_errorString = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    // Links left by a killed socat would otherwise pass the existence check below although they
    // name old devices.
    QFile::remove(linkPathA());
    QFile::remove(linkPathB());
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        m_errorString = QStringLiteral("socat is not installed");
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(socat);
    // The doubled -d raises socat's verbosity to notices, which the parsing below depends on. Raw
    // mode without echo passes bytes through unchanged and sends none back to the writer.
    m_process->setArguments({QStringLiteral("-d"), QStringLiteral("-d"),
                             QStringLiteral("pty,raw,echo=0,link=%1").arg(linkPathA()),
                             QStringLiteral("pty,raw,echo=0,link=%1").arg(linkPathB())});
    m_process->start();
    if (!m_process->waitForStarted(timeoutMs)) {
        m_errorString = QStringLiteral("socat did not start: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }

    // socat names both ends ("N PTY is /dev/pts/7") and then announces its transfer loop, by
    // which time both links exist.
    static const QRegularExpression ptyLine(QStringLiteral("PTY is (\\S+)"));
    QDeadlineTimer deadline(timeoutMs);
    QString log;
    bool looping = false;
    while (!looping && !deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            break;
        // Waits at most 200 ms at a time, so the process state is looked at again even when socat
        // prints nothing.
        m_process->waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 200)));
        // Text is collected over all reads, as a message may arrive in pieces.
        log += QString::fromLocal8Bit(m_process->readAllStandardError());
        looping = log.contains(QStringLiteral("starting data transfer loop"));
    }
    QStringList devices;
    for (auto it = ptyLine.globalMatch(log); it.hasNext();)
        devices << it.next().captured(1);
    if (!looping || devices.size() != 2 || !QFileInfo::exists(linkPathA()) || !QFileInfo::exists(linkPathB())) {
        m_errorString =
            QStringLiteral("socat did not provide two pseudo-terminals in %1 ms: %2").arg(timeoutMs).arg(log.trimmed());
        kill();
        return false;
    }
    // The links say which end is which; the order of socat's lines is only the fallback.
    m_deviceA = QFileInfo(linkPathA()).symLinkTarget();
    m_deviceB = QFileInfo(linkPathB()).symLinkTarget();
    // If either link cannot be resolved, both names come from the log, so the two sources are not
    // mixed.
    if (m_deviceA.isEmpty() || m_deviceB.isEmpty()) {
        m_deviceA = devices.at(0);
        m_deviceB = devices.at(1);
    }
    return true;
}

bool SocatPty::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void SocatPty::kill()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // SIGKILL gives socat no chance to remove its links, hence the removal in start().
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}
