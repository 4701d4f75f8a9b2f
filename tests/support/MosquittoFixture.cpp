/*
 * Runs a mosquitto process for a test and reports it started only once a TCP connection to its
 * port succeeds. Both ways to start set the credentials and then share launch(), which ends a
 * running broker, settles the port, writes the configuration and starts the process. The folder
 * and the port outlive a broker, so a restart finds both again, while the process object is new
 * for each attempt. An empty m_user stands for anonymous access wherever the credentials matter.
 * Failures leave their reason in m_error.
 */
#include "tests/support/MosquittoFixture.h"

#include "tests/support/TestNet.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

// Start-up under AddressSanitizer on a loaded machine can be slow; a broker that needs longer is broken.
constexpr int kStartTimeoutMs = 20000;
// Bounds each wait, not the whole stop: when the broker ignores terminate(), stop() goes on to
// kill() and may wait this long twice, 20 s in all.
constexpr int kStopTimeoutMs = 10000;
constexpr int kPortAttempts = 5;

// The fixed path comes first because /usr/sbin is often absent from an ordinary user's PATH. Empty
// when neither place has the program.
QString mosquittoProgram()
{
    const QString debianPath = QStringLiteral("/usr/sbin/mosquitto");
    if (QFileInfo(debianPath).isExecutable())
        return debianPath;
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
}

} // namespace

MosquittoFixture::MosquittoFixture() = default;

// Members go in reverse order of declaration, so the process object is gone before the temporary
// folder it wrote to is removed.
MosquittoFixture::~MosquittoFixture()
{
    stop();
}

// Before a port is chosen or set this ends in ":0", so ask after a successful start or after
// setPort().
QString MosquittoFixture::uri() const
{
    return QStringLiteral("tcp://%1:%2").arg(host()).arg(m_port);
}

QStringList MosquittoFixture::clientArgs() const
{
    QStringList args{QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(m_port)};
    if (!m_user.isEmpty())
        args << QStringLiteral("-u") << m_user << QStringLiteral("-P") << m_password;
    return args;
}

// Forgets the credentials of an earlier startWithPassword(), so the same fixture can come back as
// an anonymous broker.
bool MosquittoFixture::start()
{
    m_user.clear();
    m_password.clear();
    return launch();
}

bool MosquittoFixture::startWithPassword(const QString &user, const QString &password)
{
    // An empty name would make writeConfig() allow anonymous clients. Returning here leaves a
    // running broker and its credentials as they were.
    if (user.isEmpty()) {
        m_error = QStringLiteral("a password broker needs a user name");
        return false;
    }
    m_user = user;
    m_password = password;
    return launch();
}

// A process still starting counts as running too, so stop() and kill() also act on it.
bool MosquittoFixture::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void MosquittoFixture::stop()
{
    if (!isRunning())
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kStopTimeoutMs))
        kill();
}

void MosquittoFixture::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    // Waiting here lets a following launch() replace the process object after the old broker has
    // ended and released its port.
    m_process->waitForFinished(kStopTimeoutMs);
}

// Console text first, then the log; a file that cannot be opened is skipped. The console file is
// appended to, so it also holds what earlier starts of this fixture printed.
QByteArray MosquittoFixture::output() const
{
    if (!m_dir)
        return {};
    QByteArray text;
    // Start-up errors go to the console before the log file is opened.
    for (const char *name : {"mosquitto.out", "mosquitto.log"}) {
        QFile file(m_dir->filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

// Needs m_dir and m_port set. It runs again for each attempt, as the listener line carries the
// port.
bool MosquittoFixture::writeConfig()
{
    QStringList lines;
    lines << QStringLiteral("listener %1 127.0.0.1").arg(m_port)
          << QStringLiteral("persistence false")
          // The file log is flushed line by line; tests read it while the broker runs.
          << QStringLiteral("log_dest file %1").arg(m_dir->filePath(QStringLiteral("mosquitto.log")))
          << QStringLiteral("log_type error") << QStringLiteral("log_type warning") << QStringLiteral("log_type notice")
          << QStringLiteral("log_type information") << QStringLiteral("connection_messages true");
    // As root, mosquitto would switch to its own user and lose access to the private folder.
    if (::geteuid() == 0)
        lines << QStringLiteral("user root");

    if (m_user.isEmpty()) {
        lines << QStringLiteral("allow_anonymous true");
    } else {
        const QString passwordFile = m_dir->filePath(QStringLiteral("passwords"));
        QFile::remove(passwordFile);
        QProcess passwd;
        passwd.start(QStringLiteral("mosquitto_passwd"),
                     {QStringLiteral("-b"), QStringLiteral("-c"), passwordFile, m_user, m_password});
        // waitForFinished() is also false when the program could not be started, so a missing
        // mosquitto_passwd ends up here as well.
        if (!passwd.waitForFinished(kStartTimeoutMs) || passwd.exitStatus() != QProcess::NormalExit
            || passwd.exitCode() != 0) {
            m_error = QStringLiteral("mosquitto_passwd failed: %1 %2")
                          .arg(passwd.errorString(), QString::fromLocal8Bit(passwd.readAllStandardError()));
            return false;
        }
        QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        lines << QStringLiteral("allow_anonymous false") << QStringLiteral("password_file %1").arg(passwordFile);
    }

    QFile config(m_dir->filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(config.fileName(), config.errorString());
        return false;
    }
    // The file is flushed and closed when config goes out of scope, which is before launch()
    // starts the broker that reads it.
    config.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}

bool MosquittoFixture::launch()
{
    stop();
    m_error.clear();

    const QString program = mosquittoProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("mosquitto not found");
        return false;
    }
    // Made once and kept for later launches, so the log of a stopped broker can still be read.
    if (!m_dir) {
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mosquitto-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
            return false;
        }
    }

    // A fresh port can be taken by someone else between the probe and the broker's bind; then the
    // broker exits at once and another port is tried. A restart keeps the port its clients know.
    const bool keepPort = m_port != 0;
    // With m_port at 0, up to five ports are tried; with 1883 set beforehand, only 1883 is tried,
    // once. keepPort is fixed before the loop because the first pass already makes m_port nonzero.
    for (int attempt = 0; attempt < (keepPort ? 1 : kPortAttempts); ++attempt) {
        if (!keepPort)
            m_port = TestNet::freeTcpPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        if (!writeConfig())
            return false;

        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Both output channels go to a file rather than a pipe, so the broker cannot block on a
        // full pipe that nobody reads.
        m_process->setStandardOutputFile(m_dir->filePath(QStringLiteral("mosquitto.out")), QIODevice::Append);
        m_process->start(program, {QStringLiteral("-c"), m_dir->filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process->waitForStarted(kStartTimeoutMs)) {
            m_error = QStringLiteral("mosquitto did not start: %1").arg(m_process->errorString());
            return false;
        }
        if (waitUntilListening())
            return true;
        // After a timeout the broker may still be alive; it has to end before the next pass
        // replaces its process object.
        kill();
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("mosquitto did not listen on port %1: %2")
                      .arg(m_port)
                      .arg(QString::fromLocal8Bit(output().right(2000)));
    return false;
}

// Blocks without an event loop. Each call has its own deadline, so five attempts that all time out
// take about 100 s.
bool MosquittoFixture::waitUntilListening()
{
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning()) {
            m_error = QStringLiteral("mosquitto exited: %1").arg(QString::fromLocal8Bit(output().right(2000)));
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromHost();
            // Drops the message of an earlier failed attempt, so errorString() is empty after a
            // success on the second port.
            m_error.clear();
            return true;
        }
        // Refused at once while the broker is still starting: poll again shortly.
        QThread::msleep(20);
    }
    m_error = QStringLiteral("mosquitto did not accept connections on port %1 in time").arg(m_port);
    return false;
}
