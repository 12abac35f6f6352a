#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// What tharnvik-cli --json prints: JSON Lines, one whole object a line, one
// line an event of one pedal:
//   {"serial": S, "event": "stage", "stage": NAME}
//   {"serial": S, "event": "progress", "stage": NAME, "done": BYTES, "total": BYTES}
//   {"serial": S, "event": "note", "message": TEXT[, "level": "error"]}
//   {"serial": S, "event": "result", "exit": STATUS, "message": TEXT, ...what the command found}
// A bench program reads them to drive its display; nothing else goes to
// stdout while --json is on.
class CliEvents {
public:
    // `write` takes one whole line (without its newline); `serial` tells the
    // pedal's serial number as far as it is known yet.
    CliEvents(std::function<void(const QByteArray &line)> write, std::function<QString()> serial);

    void stage(const QString &name);
    void progress(const QString &stage, qint64 done, qint64 total);
    void note(const QString &message, bool error = false);
    void result(int exit, const QString &message, const QJsonObject &facts);

    // One line of an event, for whoever relays events of several pedals.
    static QByteArray line(const QJsonObject &event);
    // "VersionRecord" -> "version-record": the stage names events carry.
    static QString stageName(const char *enumKey);

private:
    void emitEvent(const char *event, QJsonObject fields);

    std::function<void(const QByteArray &)> m_write;
    std::function<QString()> m_serial;
};
