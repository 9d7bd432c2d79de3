// Floods at the real window, offscreen: a pty behind a serial port, a loopback TCP peer (window
// as client and as server), a UDP sender at full speed, and a UDP burst the window finds waiting
// followed by single datagrams; each against a plain reader of the same kind in the same run.
// During every flood a 10 ms timer in the window's event loop notes the longest gap between its
// ticks. Each case runs in a child process of its own, so its peak RSS is its own.
//
//     bench_flood [runs]              the whole table, medians of [runs] (default 3)
//     bench_flood case <name> [MB]    one case, one result line (what the table runs)

#include "app/Form1.h"
#include "app/Module1.h"
#include "bench/LoopbackSockets.h"
#include "bench/WindowDriving.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 MB = 1000 * 1000;
constexpr qsizetype blockSize = 1 << 20;
constexpr int udpDatagrams = 100000;
constexpr int udpSize = 64;
// A burst as a sender catching up after a pause sends it, then single datagrams some way apart.
constexpr int udpBurst = 5000;
constexpr int udpSingles = 20;
constexpr int udpSingleGapMs = 20;
// The window is busy while the burst comes, so it all waits for the window's first read.
constexpr int udpBurstPauseMs = 100;
constexpr int caseTimeoutMs = 90000;
constexpr size_t readChunk = 128 * 1024;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One block the writers repeat: log lines with some Chinese in GB18030, or random bytes.
QByteArray makeBlock(bool random)
{
    QByteArray block;
    block.reserve(blockSize);
    if (random) {
        std::mt19937 engine(12345);
        while (block.size() < blockSize) {
            block.append(char(engine() & 0xFF));
        }
        return block;
    }
    // "温度" and "压力" in GB18030.
    const QByteArray temperature = QByteArray::fromHex("cec2b6c8");
    const QByteArray pressure = QByteArray::fromHex("d1b9c1a6");
    for (int line = 0; block.size() < blockSize; ++line) {
        block += "2024-05-17 12:34:56." + QByteArray::number(line % 1000) + " sensor "
            + QByteArray::number(line % 16) + ' ' + temperature + '='
            + QByteArray::number(20 + line % 7) + " " + pressure + '='
            + QByteArray::number(1000 + line % 97) + " status OK\r\n";
    }
    block.truncate(blockSize);
    return block;
}

bool writeAll(int fd, const char *data, size_t size, bool socket)
{
    while (size > 0) {
        const ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes total bytes of block, repeated, as fast as the descriptor takes them.
void flood(int fd, const QByteArray &block, qint64 total, bool socket)
{
    for (qint64 done = 0; done < total;) {
        const size_t n = size_t(std::min<qint64>(block.size(), total - done));
        if (!writeAll(fd, block.constData(), n, socket)) {
            return;
        }
        done += qint64(n);
    }
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopbackAddress(port);
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::perror("connect");
    std::exit(2);
}

quint16 freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void sendDatagrams(quint16 port, int burst, int singles)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
    const sockaddr_in to = loopbackAddress(port);
    char datagram[udpSize];
    std::memset(datagram, 'u', sizeof datagram);
    for (int i = 0; i < burst + singles; ++i) {
        if (i >= burst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(udpSingleGapMs));
        }
        ::sendto(
            fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    ::close(fd);
}

struct Result
{
    double rate = 0; // MB/s, or datagrams received
    double stallMs = -1;
    long rssKb = 0;
    bool complete = true;
};

void printResult(const Result &r)
{
    std::printf("RESULT %.3f %.3f %ld %d\n", r.rate, r.stallMs, r.rssKb, r.complete ? 1 : 0);
    std::fflush(stdout);
}

// ---- plain readers ----------------------------------------------------------------------------

Result plainSerial(bool random, qint64 total)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(2);
    }
    termios tio {};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    const QByteArray block = makeBlock(random);
    std::vector<char> buffer(readChunk);
    const auto start = Clock::now();
    std::thread writer([&] { flood(master, block, total, false); });
    qint64 got = 0;
    while (got < total) {
        const ssize_t n = ::read(slave, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        got += n;
    }
    const auto end = Clock::now();
    writer.join();
    ::close(slave);
    ::close(master);
    return { double(got) / MB / seconds(end - start), -1, peakRssKb(), got == total };
}

Result plainTcp(qint64 total)
{
    quint16 port = 0;
    const int server = listenOnLoopback(&port);
    const QByteArray block = makeBlock(false);
    std::thread peer([&] {
        const int fd = connectTo(port);
        flood(fd, block, total, true);
        ::close(fd);
    });
    const int fd = ::accept(server, nullptr, nullptr);
    std::vector<char> buffer(readChunk);
    const auto start = Clock::now();
    qint64 got = 0;
    while (got < total) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        got += n;
    }
    const auto end = Clock::now();
    peer.join();
    ::close(fd);
    ::close(server);
    return { double(got) / MB / seconds(end - start), -1, peakRssKb(), got == total };
}

Result plainUdp(int burst, int singles)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    timeval wait { 0, 300 * 1000 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        sendDatagrams(ntohs(address.sin_port), burst, singles);
        sent = true;
    });
    char buffer[65536];
    int got = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            ++got;
        } else if (sent) {
            break; // quiet for the receive timeout after the last send
        }
    }
    sender.join();
    ::close(fd);
    return { double(got), -1, peakRssKb(), true };
}

// ---- the window -------------------------------------------------------------------------------

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < timeoutMs) {
        QTest::qWait(5);
    }
    return condition();
}

Result windowSerial(Form1 &form, bool random, bool hex, qint64 total)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(2);
    }
    termios tio {};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    QFile table(PortTablePath());
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::exit(2);
    }
    table.write("COM1 " + QByteArray(name) + '\n');
    table.close();

    form.ComPort->setCurrentIndex(form.ComPort->findText(QStringLiteral("COM1")));
    if (hex) {
        click(form.COMCheckReHex);
    }
    click(form.COMOpen);
    if (!form.COMPortOn) {
        std::fprintf(stderr, "the port did not open\n");
        std::exit(2);
    }
    const QByteArray block = makeBlock(random);
    const auto start = Clock::now();
    std::thread writer([&] { flood(master, block, total, false); });
    const Probe probe = serveUntil([&] { return form.COMRxCount >= total; }, caseTimeoutMs);
    const auto end = Clock::now();
    writer.join();
    click(form.COMOpen);
    ::close(slave);
    ::close(master);
    return { double(form.COMRxCount) / MB / seconds(end - start), probe.longestMs, peakRssKb(),
        probe.finished };
}

Result windowTcp(Form1 &form, bool server, bool hex, qint64 total)
{
    if (hex) {
        click(form.TCPCheckReHex);
    }
    const QByteArray block = makeBlock(false);
    std::atomic<bool> release = false;
    std::atomic<Clock::rep> started = 0;
    int listenFd = -1;
    quint16 port = 0;
    std::thread peer;
    auto send = [&](int fd) {
        started = Clock::now().time_since_epoch().count();
        flood(fd, block, total, true);
        // Held open until the window has it all, so the close never races the last bytes.
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    };
    if (server) {
        port = freeUdpPort(); // any port free on loopback serves for TCP as well
        click(form.TCPCheckServer);
        form.TCPPort->setText(QString::number(port));
        click(form.TCPUDPServer);
        if (form.TCPStatus->text() != QStringLiteral("侦听中")) {
            std::fprintf(stderr, "the window did not listen\n");
            std::exit(2);
        }
        peer = std::thread([&] { send(connectTo(port)); });
    } else {
        listenFd = listenOnLoopback(&port);
        form.TCPIP->setText(QStringLiteral("127.0.0.1"));
        form.TCPPort->setText(QString::number(port));
        click(form.TCPConnect);
        peer = std::thread([&] { send(::accept(listenFd, nullptr, nullptr)); });
    }
    while (started == 0) {
        QCoreApplication::processEvents();
    }
    const Probe probe = serveUntil([&] { return form.TCPRxCount >= total; }, caseTimeoutMs);
    const auto end = Clock::now();
    release = true;
    peer.join();
    if (listenFd >= 0) {
        ::close(listenFd);
    }
    const auto start = Clock::time_point(Clock::duration(started.load()));
    return { double(form.TCPRxCount) / MB / seconds(end - start), probe.longestMs, peakRssKb(),
        probe.finished };
}

Result windowUdp(Form1 &form, int burst, int singles, int pauseMs)
{
    const quint16 port = freeUdpPort();
    click(form.TCPCheckUDP);
    form.TCPIP->setText(QStringLiteral("127.0.0.1"));
    form.TCPPort->setText(QString::number(port));
    click(form.TCPUDPServer);
    if (!waitFor([&] { return form.TCPStatus->text() == QStringLiteral("UDP已侦听"); })) {
        std::fprintf(stderr, "the window did not bind\n");
        std::exit(2);
    }
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        sendDatagrams(port, burst, singles);
        sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    // Done once everything is sent and nothing more came for 300 ms.
    qint32 lastCount = -1;
    auto quietSince = Clock::now();
    const Probe probe = serveUntil(
        [&] {
            const auto now = Clock::now();
            if (form.TCPRxCount != lastCount || !sent) {
                lastCount = form.TCPRxCount;
                quietSince = now;
                return false;
            }
            return now - quietSince > std::chrono::milliseconds(300);
        },
        caseTimeoutMs);
    sender.join();
    return { double(form.TCPRxCount) / udpSize, probe.longestMs, peakRssKb(), probe.finished };
}

int runCase(int argc, char *argv[], const std::string &name, qint64 total)
{
    if (name == "plain-serial-text" || name == "plain-serial-random") {
        printResult(plainSerial(name == "plain-serial-random", total));
        return 0;
    }
    if (name == "plain-tcp") {
        printResult(plainTcp(total));
        return 0;
    }
    if (name == "plain-udp") {
        printResult(plainUdp(udpDatagrams, 0));
        return 0;
    }
    if (name == "plain-udp-burst") {
        printResult(plainUdp(udpBurst, udpSingles));
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    ProvisionComponentFiles();
    Form1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        return 2;
    }
    Result result;
    if (name.rfind("serial-", 0) == 0) {
        result = windowSerial(form, name.find("random") != std::string::npos,
            name.find("hex") != std::string::npos, total);
    } else if (name.rfind("tcp-", 0) == 0) {
        result = windowTcp(form, name.find("server") != std::string::npos,
            name.find("hex") != std::string::npos, total);
    } else if (name == "udp") {
        result = windowUdp(form, udpDatagrams, 0, 0);
    } else if (name == "udp-burst") {
        result = windowUdp(form, udpBurst, udpSingles, udpBurstPauseMs);
    } else {
        std::fprintf(stderr, "no case %s\n", name.c_str());
        return 2;
    }
    printResult(result);
    return 0;
}

// ---- the table --------------------------------------------------------------------------------

Result runChild(const QString &self, const QString &name, qint64 megabytes)
{
    QProcess child;
    child.start(self, { QStringLiteral("case"), name, QString::number(megabytes) });
    if (!child.waitForFinished(caseTimeoutMs + 30000)) {
        child.kill();
        child.waitForFinished();
        return { 0, -1, 0, false };
    }
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.lastIndexOf("RESULT ");
    // Qt's own warnings of the offscreen platform only matter when a case failed.
    if (at < 0) {
        std::fputs(child.readAllStandardError().constData(), stderr);
    }
    Result r;
    r.complete = false;
    if (at >= 0) {
        int complete = 0;
        std::sscanf(out.constData() + at, "RESULT %lf %lf %ld %d", &r.rate, &r.stallMs, &r.rssKb,
            &complete);
        r.complete = complete == 1;
    }
    return r;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Row
{
    QString name;
    QString plain;
    qint64 megabytes;
    // For datagrams, what the MB column shows instead.
    const char *datagrams = nullptr;
};

// Seconds from spawning the program to its line on standard output.
double startupSeconds(const QString &program, const QStringList &arguments, const QString &home)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
    // A first start: no settings kept from the developer's own runs.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    child.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    while (child.waitForReadyRead(10000)) {
        if (child.readAllStandardOutput().contains("shown")) {
            const double s = double(timer.nsecsElapsed()) / 1e9;
            child.waitForFinished();
            return s;
        }
    }
    child.kill();
    child.waitForFinished();
    return -1;
}

int runTable(const QString &self, int runs)
{
    const std::vector<Row> rows = {
        { "serial-text", "plain-serial-text", 20 },
        { "serial-text-hex", "plain-serial-text", 20 },
        { "serial-random", "plain-serial-random", 20 },
        { "serial-random-hex", "plain-serial-random", 20 },
        { "tcp-client-text", "plain-tcp", 200 },
        { "tcp-client-hex", "plain-tcp", 200 },
        { "tcp-server-text", "plain-tcp", 200 },
        { "tcp-server-hex", "plain-tcp", 200 },
        { "tcp-client-text", "plain-tcp", 20 },
        { "tcp-client-hex", "plain-tcp", 20 },
        { "udp", "plain-udp", 0, "100k" },
        { "udp-burst", "plain-udp-burst", 0, "5k+20" },
    };
    std::printf(
        "flood benchmark, medians of %d runs; ratio to the plain reader of the same run\n", runs);
    std::printf("%-20s %6s | %12s | %12s | %6s | %9s | %8s\n", "case", "MB", "window", "plain",
        "ratio", "stall ms", "RSS MB");
    for (const Row &row : rows) {
        std::vector<double> rates, plains, ratios, stalls, rss;
        bool complete = true;
        for (int run = 0; run < runs; ++run) {
            const Result plain = runChild(self, row.plain, row.megabytes);
            const Result window = runChild(self, row.name, row.megabytes);
            complete = complete && window.complete && plain.complete;
            rates.push_back(window.rate);
            plains.push_back(plain.rate);
            ratios.push_back(plain.rate > 0 ? window.rate / plain.rate : 0);
            stalls.push_back(window.stallMs);
            rss.push_back(double(window.rssKb) / 1024);
        }
        const char *unit = row.datagrams ? "dg" : "MB/s";
        std::printf("%-20s %6s | %7.1f %-4s | %7.1f %-4s | %6.2f | %9.1f | %8.1f%s\n",
            row.name.toUtf8().constData(),
            row.datagrams ? row.datagrams : QByteArray::number(row.megabytes).constData(),
            median(rates), unit, median(plains), unit, median(ratios), median(stalls), median(rss),
            complete ? "" : "  (incomplete)");
        std::fflush(stdout);
    }

    const QString bare
        = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_barewindow");
    // A start as every start after the first: the data folder and its files are there.
    QTemporaryDir home;
    const QStringList startup = { QStringLiteral("case"), QStringLiteral("startup") };
    startupSeconds(self, startup, home.path());
    std::vector<double> window, plain, label;
    // Tens of milliseconds each, and noisy: many runs.
    for (int run = 0; run < std::max(runs * 5, 15); ++run) {
        plain.push_back(startupSeconds(bare, {}, home.path()));
        label.push_back(startupSeconds(bare, { QStringLiteral("label") }, home.path()));
        window.push_back(startupSeconds(self, startup, home.path()));
    }
    std::printf("%-20s %6s | %7.1f ms   | %7.1f ms   | %6.2f |\n", "start-up", "",
        median(window) * 1000, median(plain) * 1000, median(window) / median(plain));
    // Against a window that draws one caption: what text costs before the window's own work.
    std::printf("%-20s %6s | %7.1f ms   | %7.1f ms   | %6.2f |\n", "start-up, one label", "",
        median(window) * 1000, median(label) * 1000, median(window) / median(label));
    return 0;
}

// Start-up as the program does it, in the data home the table gives; prints once the window is
// shown.
int runStartup(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessaline"));
    Main();
    QWidget *shown = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<Form1 *>(top)) {
            shown = top;
        }
    }
    if (!shown || !QTest::qWaitForWindowExposed(shown)) {
        return 2;
    }
    std::printf("shown\n");
    std::fflush(stdout);
    shown->close();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "case") == 0) {
        const std::string name = argv[2];
        if (name == "startup") {
            return runStartup(argc, argv);
        }
        const qint64 megabytes = argc > 3 ? std::atoll(argv[3]) : 20;
        return runCase(argc, argv, name, megabytes * MB);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    return runTable(QCoreApplication::applicationFilePath(), runs);
}
