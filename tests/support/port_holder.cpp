// Another program that holds a serial device, as a terminal program would: it opens the device
// with Qt Serial Port (which leaves its lock file) and keeps it until its standard input closes.
// Usage: port_holder <device>; prints "held" once the device is open.
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: port_holder <device>\n", stderr);
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "port_holder: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    return 0;
}
