// tharnvik-cli on several virtual pedals at once: a firmware upgrade of 1, 2
// and 4 paced pedals, and `info --all` on 8, each beside one pedal alone.
#include "BenchTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The CPU time (user + system) of the children this process has waited for.
double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Virtual pedals announced in one private folder.
class Pedals {
public:
    Pedals(int count, const QStringList &options)
    {
        qputenv("THARNVIK_BRIDGES_DIR", m_folder.path().toLocal8Bit());
        for (int i = 0; i < count; ++i) {
            const QString serial = QStringLiteral("BENCH%1").arg(i + 1);
            m_serials << serial;
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(THARNVIK_PEDAL_SIM_PROGRAM), QStringList{QStringLiteral("--serial"), serial} + options);
            p->waitForStarted();
            m_processes.push_back(std::move(p));
        }
        for (int i = 0; i < 200 && QDir(m_folder.path()).entryList({QStringLiteral("*.bridge")}).size() < count; ++i)
            QThread::msleep(20);
    }
    ~Pedals()
    {
        for (auto &p : m_processes)
            p->terminate();
        for (auto &p : m_processes)
            p->waitForFinished(3000);
    }
    const QStringList &serials() const { return m_serials; }

private:
    QTemporaryDir m_folder;
    QStringList m_serials;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

struct Run {
    double ms = -1;
    double cpuSeconds = 0;
};

// tharnvik-cli with `arguments`; wall time and the CPU it (and its own
// programs) used.
Run runCli(const QStringList &arguments)
{
    const double cpuBefore = childrenCpuSeconds();
    QProcess cli;
    QElapsedTimer t;
    t.start();
    cli.start(QStringLiteral(THARNVIK_CLI_PROGRAM), arguments);
    cli.waitForFinished(600000);
    Run r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.cpuSeconds = childrenCpuSeconds() - cpuBefore;
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "tharnvik-cli %s failed: %s\n%s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     cli.readAllStandardError().constData(), cli.readAllStandardOutput().constData());
        r.ms = -1;
    }
    return r;
}

QStringList serialOptions(const QStringList &serials)
{
    QStringList out;
    for (const QString &s : serials)
        out << QStringLiteral("--serial") << s;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList paced{QStringLiteral("--paced"), QStringLiteral("--firmware"), QStringLiteral("15")};

    // The firmware upgrade of n pedals at once (the enter message, erase,
    // write, version record, Go, the REQUEST after the restart).
    std::vector<std::pair<int, Run>> flashes;
    for (int n : {1, 2, 4}) {
        Pedals pedals(n, paced);
        flashes.emplace_back(n, runCli(QStringList{QStringLiteral("-q")} + serialOptions(pedals.serials())
                                       + QStringList{QStringLiteral("flash"), QStringLiteral("--yes")}));
    }

    // info on one pedal, then `info --all` on eight, unpaced: the REQUEST's
    // pause dominates, so eight at once should take little longer than one.
    Run infoOne;
    Run infoEight;
    {
        Pedals pedals(8, {});
        infoOne = runCli({QStringLiteral("-q"), QStringLiteral("--serial"), pedals.serials().constFirst(),
                          QStringLiteral("info")});
        infoEight = runCli({QStringLiteral("-q"), QStringLiteral("--all"), QStringLiteral("info")});
    }

    tableHeader("several pedals");
    const Run &one = flashes.front().second;
    for (const auto &[n, run] : flashes) {
        if (run.ms < 0 || one.ms < 0) {
            tableRow(fmt("tharnvik-cli flash, %d paced pedals at once", n), "failed", "-", -1);
            continue;
        }
        tableRow(fmt("tharnvik-cli flash, %d paced pedal%s at once (vs one)", n, n == 1 ? "" : "s"),
                 fmt("%.0f ms", run.ms), fmt("%.0f ms", n == 4 ? one.ms * 1.10 : one.ms),
                 n == 4 ? run.ms / (one.ms * 1.10) : run.ms / one.ms,
                 n == 4 ? fmt("target: within 1.10 of one pedal (%.3f of it)", run.ms / one.ms)
                        : std::string("wall time, process start to end"));
        tableRow(fmt("  tharnvik-cli CPU per pedal, %d at once", n), fmt("%.0f ms", run.cpuSeconds * 1000 / n), "-", -1,
                 fmt("%.2f %% of the wall time", run.cpuSeconds * 100000 / n / run.ms));
    }
    if (infoOne.ms > 0 && infoEight.ms > 0) {
        tableRow("tharnvik-cli info --all, 8 pedals (vs one)", fmt("%.0f ms", infoEight.ms),
                 fmt("%.0f ms", infoOne.ms * 1.2), infoEight.ms / (infoOne.ms * 1.2),
                 fmt("target: within 1.2 of one pedal (%.0f ms; %.3f of it)", infoOne.ms, infoEight.ms / infoOne.ms));
    } else {
        tableRow("tharnvik-cli info --all, 8 pedals", "failed", "-", -1);
    }
    return 0;
}
