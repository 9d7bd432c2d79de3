#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTemporaryDir>

#include <termios.h>

// A pseudo-terminal for serial tests: the test plays the far device on the master side, the
// code under test opens the slave by its path (or through a link to it).
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0 && m_slave >= 0; }
    QString slavePath() const { return m_slavePath; }
    // A symbolic link to the slave in a private temporary folder.
    QString linkPath() const { return m_linkPath; }

    // Writes all of the bytes to the master side, waiting at most timeoutMs for room.
    bool write(QByteArrayView bytes, int timeoutMs = 5000);
    // Reads from the master until count bytes came or timeoutMs passed, serving the Qt event
    // loop meanwhile (Qt writes to the slave from there).
    QByteArray read(qsizetype count, int timeoutMs = 5000);
    // The slave's line settings; on Linux tcgetattr on the master reports the slave's.
    bool slaveTermios(termios *out) const;
    // The slave's rate as the kernel's termios2 carries it, rates past the termios codes
    // included; -1 when it cannot be read.
    qint64 slaveSpeed() const;
    // The far end hangs up: the slave side sees the device go away.
    void closeMaster();

    // The descriptors, for a thread that plays the device at full speed without an event
    // loop. The master does not block; the slave does.
    int masterDescriptor() const { return m_master; }
    int slaveDescriptor() const { return m_slave; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QTemporaryDir m_dir;
    QString m_linkPath;
};
