#include "CliEvents.h"

#include <QJsonDocument>

CliEvents::CliEvents(std::function<void(const QByteArray &)> write, std::function<QString()> serial)
    : m_write(std::move(write)), m_serial(std::move(serial))
{
}

QByteArray CliEvents::line(const QJsonObject &event)
{
    // Compact JSON escapes every control character: a message with line
    // breaks still makes one line.
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

QString CliEvents::stageName(const char *enumKey)
{
    QString name;
    for (const char *c = enumKey; c && *c; ++c) {
        const QChar ch = QLatin1Char(*c);
        if (ch.isUpper() && !name.isEmpty())
            name += QLatin1Char('-');
        name += ch.toLower();
    }
    return name;
}

void CliEvents::emitEvent(const char *event, QJsonObject fields)
{
    const QString serial = m_serial ? m_serial() : QString();
    fields.insert(QStringLiteral("serial"), serial.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(serial));
    fields.insert(QStringLiteral("event"), QLatin1String(event));
    m_write(line(fields));
}

void CliEvents::stage(const QString &name)
{
    emitEvent("stage", {{QStringLiteral("stage"), name}});
}

void CliEvents::progress(const QString &stage, qint64 done, qint64 total)
{
    emitEvent("progress", {{QStringLiteral("stage"), stage}, {QStringLiteral("done"), done}, {QStringLiteral("total"), total}});
}

void CliEvents::note(const QString &message, bool error)
{
    QJsonObject fields{{QStringLiteral("message"), message}};
    if (error)
        fields.insert(QStringLiteral("level"), QStringLiteral("error"));
    emitEvent("note", fields);
}

void CliEvents::result(int exit, const QString &message, const QJsonObject &facts)
{
    QJsonObject fields = facts;
    fields.insert(QStringLiteral("exit"), exit);
    fields.insert(QStringLiteral("message"), message);
    emitEvent("result", fields);
}
