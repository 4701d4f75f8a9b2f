#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// A pseudo-terminal pair joined by socat: what is written to one end comes out of the other, like
// two serial ports wired together. The ends are opened by path (devicePathA/B: the /dev/pts
// names, unique on the machine); kill() makes the peer vanish as an unplugged device would.
//
//   SocatPty pty;
//   QVERIFY2(pty.start(), qPrintable(pty.errorString()));
//   link.open(configFor(pty.devicePathA()));  ...  QSerialPort peer(pty.devicePathB());
class SocatPty
{
public:
    SocatPty();
    ~SocatPty(); // stops socat
    SocatPty(const SocatPty &) = delete;
    SocatPty &operator=(const SocatPty &) = delete;

    // Starts socat and waits (at most timeoutMs) until both ends exist; false with errorString().
    bool start(int timeoutMs = 10000);
    bool isRunning() const;
    // Ends socat at once; both ends disappear and an open end reports the loss.
    void kill();

    QString devicePathA() const { return m_deviceA; }
    QString devicePathB() const { return m_deviceB; }
    // Stable symbolic links to the two ends inside a private temporary folder.
    QString linkPathA() const;
    QString linkPathB() const;
    QString errorString() const { return m_errorString; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_deviceA;
    QString m_deviceB;
    QString m_errorString;
};
