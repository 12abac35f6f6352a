#include "CliBatch.h"

#include "CliEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <memory>

namespace cli {
namespace {

// One pedal's tharnvik-cli and what it has said.
struct Pedal {
    QString serial;
    std::unique_ptr<QProcess> process;
    QByteArray pending; // stdout bytes short of a whole line
    QElapsedTimer clock;
    double seconds = 0;
    bool finished = false;
    bool haveResult = false;
    int exit = 0;
    QJsonObject result;
    int shownQuarter = 0; // progress shown in quarters, in plain output
};

QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

QString firmwareColumn(const QJsonObject &r)
{
    auto number = [](const QJsonValue &v) { return v.isDouble() ? QString::number(v.toInt()) : QStringLiteral("?"); };
    if (r.contains(QLatin1String("firmware_before")) || r.contains(QLatin1String("firmware_after")))
        return number(r.value(QLatin1String("firmware_before"))) + QStringLiteral(" -> ")
               + number(r.value(QLatin1String("firmware_after")));
    if (r.contains(QLatin1String("firmware")))
        return number(r.value(QLatin1String("firmware")));
    return QStringLiteral("-");
}

QString verifiedColumn(const QJsonObject &r)
{
    const QJsonValue v = r.value(QLatin1String("verified"));
    if (v.isBool())
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    return QStringLiteral("-");
}

QString pad(const QString &s, int width)
{
    return s.leftJustified(width, QLatin1Char(' '));
}

class Runner {
public:
    Runner(const Batch &batch, std::vector<Pedal> &pedals) : m_batch(batch), m_pedals(pedals) {}

    bool json() const { return m_batch.options.json; }
    void out(const QString &t) const { m_batch.output.out(t); }
    void err(const QString &t) const { m_batch.output.err(t); }
    void note(const QString &t) const
    {
        if (!m_batch.options.quiet)
            m_batch.output.err(t);
    }

    void lines(Pedal &p, const QString &message, bool toOut, bool always)
    {
        for (const QString &line : message.split(QLatin1Char('\n'))) {
            const QString shown = p.serial + QStringLiteral(": ") + line;
            if (toOut)
                out(shown);
            else if (always)
                err(shown);
            else
                note(shown);
        }
    }

    void event(Pedal &p, const QByteArray &line)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            // Not an event (the program said something else): kept, marked.
            const QString said = QString::fromUtf8(line);
            if (json()) {
                QJsonObject o{{QStringLiteral("serial"), p.serial}, {QStringLiteral("event"), QStringLiteral("note")},
                              {QStringLiteral("message"), said}};
                out(QString::fromUtf8(CliEvents::line(o)));
            } else {
                lines(p, said, false, true);
            }
            return;
        }
        QJsonObject o = doc.object();
        const QString kind = text(o, "event");
        if (kind == QLatin1String("result")) {
            p.haveResult = true;
            p.exit = o.value(QLatin1String("exit")).toInt(PedalFailed);
            p.result = o;
        }
        if (json()) {
            // Its own serial, whatever the pedal's program knew when it spoke.
            o.insert(QStringLiteral("serial"), p.serial);
            out(QString::fromUtf8(CliEvents::line(o)));
            return;
        }
        if (kind == QLatin1String("note")) {
            lines(p, text(o, "message"), false, text(o, "level") == QLatin1String("error"));
        } else if (kind == QLatin1String("stage")) {
            p.shownQuarter = 0;
            note(p.serial + QStringLiteral(": ") + text(o, "stage"));
        } else if (kind == QLatin1String("progress")) {
            const qint64 total = o.value(QLatin1String("total")).toInteger();
            const qint64 done = o.value(QLatin1String("done")).toInteger();
            const int quarter = total > 0 ? int(done * 4 / total) : 0;
            if (quarter > p.shownQuarter) {
                p.shownQuarter = quarter;
                note(QStringLiteral("%1: %2 %3 % (%4 of %5 bytes)")
                         .arg(p.serial, text(o, "stage"))
                         .arg(quarter * 25)
                         .arg(done)
                         .arg(total));
            }
        } else if (kind == QLatin1String("result")) {
            const QString message = text(o, "message");
            if (!message.isEmpty())
                lines(p, message, true, true);
        }
    }

    void readOut(Pedal &p)
    {
        p.pending += p.process->readAllStandardOutput();
        for (qsizetype end = p.pending.indexOf('\n'); end >= 0; end = p.pending.indexOf('\n')) {
            const QByteArray line = p.pending.left(end).trimmed();
            p.pending.remove(0, end + 1);
            if (!line.isEmpty())
                event(p, line);
        }
    }

    void readErr(Pedal &p)
    {
        const QString said = QString::fromLocal8Bit(p.process->readAllStandardError()).trimmed();
        if (said.isEmpty())
            return;
        if (json()) {
            QJsonObject o{{QStringLiteral("serial"), p.serial}, {QStringLiteral("event"), QStringLiteral("note")},
                          {QStringLiteral("message"), said}, {QStringLiteral("level"), QStringLiteral("error")}};
            out(QString::fromUtf8(CliEvents::line(o)));
        } else {
            lines(p, said, false, true);
        }
    }

    // A program that ended without its result (it crashed, or never ran).
    void endedWithoutResult(Pedal &p, const QString &why)
    {
        p.haveResult = true;
        p.exit = PedalFailed;
        QJsonObject o{{QStringLiteral("serial"), p.serial}, {QStringLiteral("event"), QStringLiteral("result")},
                      {QStringLiteral("exit"), PedalFailed}, {QStringLiteral("message"), why}};
        p.result = o;
        if (json())
            out(QString::fromUtf8(CliEvents::line(o)));
        else
            lines(p, why, false, true);
    }

    void table() const
    {
        const QStringList header{QStringLiteral("serial"),   QStringLiteral("result"),   QStringLiteral("firmware"),
                                 QStringLiteral("verified"), QStringLiteral("settings"), QStringLiteral("seconds")};
        std::vector<QStringList> rows;
        for (const Pedal &p : m_pedals) {
            QString result = p.exit == Done ? QStringLiteral("ok") : QStringLiteral("failed (exit %1)").arg(p.exit);
            const QString state = text(p.result, "state");
            if (!state.isEmpty())
                result += QStringLiteral(", ") + state;
            const QString settings = text(p.result, "settings");
            rows.push_back({p.serial, result, firmwareColumn(p.result), verifiedColumn(p.result),
                            settings.isEmpty() ? QStringLiteral("-") : settings, QString::number(p.seconds, 'f', 1)});
        }
        std::vector<int> widths;
        for (const QString &h : header)
            widths.push_back(int(h.size()));
        for (const QStringList &row : rows) {
            for (int i = 0; i < row.size(); ++i)
                widths[std::size_t(i)] = std::max(widths[std::size_t(i)], int(row[i].size()));
        }
        auto render = [&](const QStringList &row) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i)
                cells << (i + 1 < row.size() ? pad(row[i], widths[std::size_t(i)]) : row[i]);
            return cells.join(QStringLiteral("  "));
        };
        out(QString());
        out(render(header));
        for (const QStringList &row : rows)
            out(render(row));
    }

private:
    const Batch &m_batch;
    std::vector<Pedal> &m_pedals;
};

} // namespace

QString perPedalPath(const QString &path, const QString &serial)
{
    if (path.contains(QLatin1String("{serial}")))
        return QString(path).replace(QLatin1String("{serial}"), serial);
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString named = dot > 0 ? name.left(dot) + QLatin1Char('-') + serial + name.mid(dot)
                                  : name + QLatin1Char('-') + serial;
    return path.left(path.size() - name.size()) + named;
}

QString batchRefusal(const Batch &batch)
{
    static const QStringList several{QStringLiteral("info"),   QStringLiteral("flash"),   QStringLiteral("backup"),
                                     QStringLiteral("restore"), QStringLiteral("upload"), QStringLiteral("set"),
                                     QStringLiteral("selftest"), QStringLiteral("eeprom"), QStringLiteral("preset")};
    const QString first = batch.arguments.isEmpty() ? QString() : batch.arguments.constFirst();
    const bool oneAtATime = !several.contains(batch.command)
        || (batch.command == QLatin1String("eeprom") && first != QLatin1String("read"))
        || (batch.command == QLatin1String("preset") && first != QLatin1String("load"));
    if (oneAtATime)
        return QStringLiteral("%1 runs on one pedal at a time: give one --serial. Nothing was sent")
            .arg((batch.command + QLatin1Char(' ') + first).trimmed());
    if (batch.command == QLatin1String("flash") && !batch.arguments.contains(QStringLiteral("--yes")))
        return QStringLiteral("flash on several pedals needs --yes: nobody can press Enter for each of them. "
                              "Nothing was sent");
    return {};
}

int runBatch(const Batch &batch, const std::vector<QString> &listed, const std::function<void(bool *)> &quitFlag)
{
    const Output &output = batch.output;
    QStringList chosen;
    if (batch.options.all) {
        if (listed.empty()) {
            output.err(QStringLiteral("No device found: no bridge is attached. Plug the pedals in (or start the "
                                      "virtual pedal, tharnvik-pedal-sim), then try again."));
            return NoLink;
        }
        for (const QString &s : listed)
            chosen << s;
    } else {
        QStringList missing;
        for (const QString &s : batch.options.serials) {
            if (std::find(listed.begin(), listed.end(), s) == listed.end())
                missing << s;
        }
        if (!missing.isEmpty()) {
            output.err(QStringLiteral("No bridge with serial number %1 is attached: tharnvik-cli list shows the "
                                      "bridges. Nothing was sent to any pedal.")
                           .arg(missing.join(QStringLiteral(", "))));
            return NoLink;
        }
        chosen = batch.options.serials;
    }

    std::vector<Pedal> pedals(std::size_t(chosen.size()));
    Runner runner(batch, pedals);
    QEventLoop loop;
    int running = 0;
    auto ended = [&] {
        if (--running == 0)
            loop.quit();
    };
    const QString program = QCoreApplication::applicationFilePath();
    for (int i = 0; i < chosen.size(); ++i) {
        Pedal &p = pedals[std::size_t(i)];
        p.serial = chosen[i];
        QStringList args;
        if (batch.options.quiet)
            args << QStringLiteral("-q");
        if (!batch.options.logFile.isEmpty())
            args << QStringLiteral("--log") << perPedalPath(batch.options.logFile, p.serial);
        args << QStringLiteral("--serial") << p.serial << QStringLiteral("--json") << batch.command;
        QStringList rest = batch.arguments;
        if (batch.command == QLatin1String("backup") && !rest.isEmpty())
            rest[0] = perPedalPath(rest[0], p.serial);
        if (batch.command == QLatin1String("eeprom")) {
            if (const qsizetype o = rest.indexOf(QStringLiteral("--out")); o >= 0 && o + 1 < rest.size())
                rest[o + 1] = perPedalPath(rest[o + 1], p.serial);
        }
        args << rest;
        p.process = std::make_unique<QProcess>();
        // No pedal's program reads a terminal: the questions were answered
        // on the command line (--yes).
        p.process->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(p.process.get(), &QProcess::readyReadStandardOutput, &loop, [&runner, &p] { runner.readOut(p); });
        QObject::connect(p.process.get(), &QProcess::readyReadStandardError, &loop, [&runner, &p] { runner.readErr(p); });
        QObject::connect(p.process.get(), &QProcess::finished, &loop, [&, i](int code, QProcess::ExitStatus status) {
            Pedal &done = pedals[std::size_t(i)];
            if (done.finished)
                return;
            done.finished = true;
            done.seconds = done.clock.nsecsElapsed() / 1e9;
            runner.readOut(done);
            runner.readErr(done);
            if (!done.pending.trimmed().isEmpty()) {
                runner.event(done, done.pending.trimmed());
                done.pending.clear();
            }
            if (!done.haveResult) {
                runner.endedWithoutResult(done, status == QProcess::CrashExit
                                                    ? QStringLiteral("tharnvik-cli for this pedal stopped abnormally")
                                                    : QStringLiteral("tharnvik-cli for this pedal ended (status %1) "
                                                                     "without a result")
                                                          .arg(code));
            }
            ended();
        });
        QObject::connect(p.process.get(), &QProcess::errorOccurred, &loop, [&, i](QProcess::ProcessError error) {
            Pedal &failed = pedals[std::size_t(i)];
            if (error != QProcess::FailedToStart || failed.finished)
                return;
            failed.finished = true;
            runner.endedWithoutResult(failed, QStringLiteral("tharnvik-cli could not be started for this pedal: ")
                                                  + failed.process->errorString());
            ended();
        });
        ++running;
        p.clock.start();
        p.process->start(program, args);
    }

    // Ctrl+C: every pedal's program is told (a terminal tells them itself;
    // a signal sent to this program alone is passed on) and stops at its
    // next step; each says where its pedal is left.
    bool quitting = false;
    if (quitFlag)
        quitFlag(&quitting);
    bool told = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!quitting || told)
            return;
        told = true;
        if (!batch.options.json)
            output.err(QStringLiteral("Stopping: every pedal stops at its next step and says where it is left."));
        for (Pedal &p : pedals) {
            if (!p.finished && p.process->processId() > 0)
                ::kill(static_cast<pid_t>(p.process->processId()), SIGINT);
        }
    });
    watch.start();
    if (running > 0)
        loop.exec();
    watch.stop();
    if (quitFlag)
        quitFlag(nullptr);

    int status = Done;
    for (const Pedal &p : pedals)
        status = std::max(status, p.exit);
    if (!batch.options.json)
        runner.table();
    return status;
}

} // namespace cli
