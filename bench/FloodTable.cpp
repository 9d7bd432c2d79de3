#include "bench/FloodTable.h"

#include "bench/FloodResult.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int childTimeoutMs = 120000;

FloodResult runChild(const QString &self, const QString &name, qint64 megabytes)
{
    QProcess child;
    child.start(self, { QStringLiteral("case"), name, QString::number(megabytes) });
    if (!child.waitForFinished(childTimeoutMs)) {
        child.kill();
        child.waitForFinished();
        return { 0, -1, 0, false };
    }
    const FloodResult result = FloodResult::parse(child.readAllStandardOutput());
    // Qt's own warnings of the offscreen platform only matter when a case failed.
    if (!result.complete) {
        std::fprintf(stderr, "%s %lld MB:\n%s", qPrintable(name), static_cast<long long>(megabytes),
            child.readAllStandardError().constData());
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Row
{
    QString name;
    // The plain end of the same kind.
    QString plain;
    qint64 megabytes;
    // For datagrams, what the MB column shows instead.
    const char *datagrams = nullptr;
    // Also run with the panel recording, against the same case without.
    bool recorded = true;
    // Also run with the box showing stamps, sent lines and answer times, against the same.
    bool stamped = false;
    // Also run with the box keeping 16 MB, full, against the same case at the standard limit.
    bool kept = false;
};

// The medians of one row's runs of a case against what it is set against.
struct Line
{
    std::vector<double> rates, against, ratios, stalls, rss;
    bool complete = true;

    void add(const FloodResult &measured, const FloodResult &base)
    {
        complete = complete && measured.complete && base.complete;
        rates.push_back(measured.rate);
        against.push_back(base.rate);
        ratios.push_back(base.rate > 0 ? measured.rate / base.rate : 0);
        stalls.push_back(measured.stallMs);
        rss.push_back(double(measured.rssKb) / 1024);
    }

    void print(const QString &name, const Row &row) const
    {
        const char *unit = row.datagrams ? "dg" : "MB/s";
        std::printf("%-25s %5s | %7.1f %-4s | %7.1f %-4s | %6.2f | %9.1f | %8.1f%s\n",
            name.toUtf8().constData(),
            row.datagrams ? row.datagrams : QByteArray::number(row.megabytes).constData(),
            median(rates), unit, median(against), unit, median(ratios), median(stalls), median(rss),
            complete ? "" : "  (incomplete)");
        std::fflush(stdout);
    }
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

void runStartupRows(const QString &self, int runs)
{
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
    std::printf("%-25s %5s | %7.1f ms   | %7.1f ms   | %6.2f |\n", "start-up", "",
        median(window) * 1000, median(plain) * 1000, median(window) / median(plain));
    // Against a window that draws one caption: what text costs before the window's own work.
    std::printf("%-25s %5s | %7.1f ms   | %7.1f ms   | %6.2f |\n", "start-up, one label", "",
        median(window) * 1000, median(label) * 1000, median(window) / median(label));
}

// What holding the newest 16 MB of a TCP flood costs a plain reader, against the same reader
// holding nothing: the +16mb rows' box holds as much.
bool runPlainKeptRow(const QString &self, int runs)
{
    Line kept;
    for (int run = 0; run < runs; ++run) {
        const FloodResult plain = runChild(self, QStringLiteral("plain-tcp"), 200);
        kept.add(runChild(self, QStringLiteral("plain-tcp-kept"), 200), plain);
    }
    kept.print(QStringLiteral("plain-tcp +16mb"), Row { {}, {}, 200 });
    return kept.complete;
}

// A find over a full 16 MB box: the milliseconds to its answer, against the 200 the window may
// take, and the longest it held the window's events.
bool runFindRows(const QString &self, int runs)
{
    bool complete = true;
    for (const char *name : { "find-text", "find-text-case", "find-hex" }) {
        std::vector<double> answers, stalls;
        bool whole = true;
        for (int run = 0; run < runs; ++run) {
            const FloodResult result = runChild(self, QString::fromLatin1(name), 0);
            whole = whole && result.complete;
            answers.push_back(result.rate);
            stalls.push_back(result.stallMs);
        }
        std::printf("%-24s %6s | %7.1f ms   | %7.1f ms   | %6.2f | %9.1f |%s\n",
            (QByteArray(name) + " +16mb").constData(), "16", median(answers), 200.0,
            median(answers) / 200, median(stalls), whole ? "" : "  (incomplete)");
        std::fflush(stdout);
        complete = complete && whole;
    }
    return complete;
}

} // namespace

int runFloodTable(const QString &self, int runs)
{
    const std::vector<Row> rows = {
        { "serial-text", "plain-serial-text", 20, nullptr, true, true, true },
        { "serial-text-hex", "plain-serial-text", 20, nullptr, true, true, true },
        { "serial-random", "plain-serial-random", 20, nullptr, true, true, true },
        { "serial-random-hex", "plain-serial-random", 20, nullptr, true, true, true },
        { "tcp-client-text", "plain-tcp", 200, nullptr, true, true, true },
        { "tcp-client-hex", "plain-tcp", 200, nullptr, true, true, true },
        { "tcp-server-text", "plain-tcp", 200, nullptr, true, true, true },
        { "tcp-server-hex", "plain-tcp", 200, nullptr, true, true, true },
        { "tcp-client-text", "plain-tcp", 20, nullptr, true, true },
        { "tcp-client-hex", "plain-tcp", 20, nullptr, true, true },
        { "udp", "plain-udp", 0, "100k" },
        { "udp-burst", "plain-udp-burst", 0, "5k+20" },
        { "tcp-client-text+slowdisk", "plain-tcp", 100, nullptr, false },
        { "send-file-tcp", "plain-send-file-tcp", 200, nullptr, false },
        { "send-file-serial", "plain-send-file-serial", 20, nullptr, false },
    };
    std::printf(
        "flood benchmark, medians of %d runs; ratio to the plain end of the same run,\n"
        "for a +rec row (the panel recording to files) and a +stamps row (the box showing\n"
        "time stamps, sent lines and answer times) to the same case without, for a +16mb\n"
        "row (the box keeping 16 MB, full) to the same case at the standard limit, for the\n"
        "plain-tcp +16mb row (a plain reader holding the newest 16 MB it read) to the same\n"
        "reader holding nothing; a find row's ratio is its answer's time to 200 ms\n",
        runs);
    std::printf("%-25s %5s | %12s | %12s | %6s | %9s | %8s\n", "case", "MB", "window", "against",
        "ratio", "stall ms", "RSS MB");
    bool complete = true;
    for (const Row &row : rows) {
        Line plain;
        Line recorded;
        Line stamped;
        Line kept;
        for (int run = 0; run < runs; ++run) {
            const FloodResult base = runChild(self, row.plain, row.megabytes);
            const FloodResult window = runChild(self, row.name, row.megabytes);
            plain.add(window, base);
            if (row.recorded) {
                recorded.add(
                    runChild(self, row.name + QStringLiteral("+rec"), row.megabytes), window);
            }
            if (row.stamped) {
                stamped.add(
                    runChild(self, row.name + QStringLiteral("+stamps"), row.megabytes), window);
            }
            if (row.kept) {
                kept.add(runChild(self, row.name + QStringLiteral("+16mb"), row.megabytes), window);
            }
        }
        plain.print(row.name, row);
        complete = complete && plain.complete;
        if (row.recorded) {
            recorded.print(row.name + QStringLiteral(" +rec"), row);
            complete = complete && recorded.complete;
        }
        if (row.stamped) {
            stamped.print(row.name + QStringLiteral(" +stamps"), row);
            complete = complete && stamped.complete;
        }
        if (row.kept) {
            kept.print(row.name + QStringLiteral(" +16mb"), row);
            complete = complete && kept.complete;
        }
    }
    complete = runPlainKeptRow(self, runs) && complete;
    complete = runFindRows(self, runs) && complete;
    runStartupRows(self, runs);
    return complete ? 0 : 1;
}
