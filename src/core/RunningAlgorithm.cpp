#include "RunningAlgorithm.h"

#include "FunctionsUnit.h"
#include "Resources.h"

#include <QRegularExpression>

#include <algorithm>

int RunningAlgorithm::latestFirmware()
{
    int latest = 0;
    static const QRegularExpression name(QStringLiteral("^FIRMWARE_(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &n : Resources::names()) {
        const QRegularExpressionMatch m = name.match(n);
        if (m.hasMatch())
            latest = std::max(latest, m.captured(1).toInt());
    }
    return latest;
}

QStringList RunningAlgorithm::effects()
{
    try {
        return Resources::loadLines(QStringLiteral("octave"));
    } catch (const ResourceError &) {
        return {};
    }
}

// "Tharnvik MK3 0015": characters 13 to 17 hold the newest algorithm's number.
int RunningAlgorithm::latestAlgorithm(const QStringList &effects)
{
    if (effects.isEmpty())
        return 0;
    bool ok = false;
    const int n = effects.constFirst().mid(12, 5).trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

RunningAlgorithm RunningAlgorithm::of(const PedalSnapshot &snapshot, Gate gate)
{
    RunningAlgorithm r;
    r.snapshot = snapshot;
    const DeviceIdentity &id = snapshot.identity;
    const QStringList effects = RunningAlgorithm::effects();
    const int latest = latestAlgorithm(effects);
    const QString upload = QStringLiteral("Upload the latest version of Tharnvik MK3 algorithm: Upload Tharnvik MK3 00")
        + QString::number(latest);
    if (gate == Gate::LatestFirmware && id.firmware < latestFirmware()) {
        r.problem = QStringLiteral("A firmware upgrade is required. Upgrade to Firmware ") + QString::number(latestFirmware());
        return r;
    }
    if (!id.algorithm || !id.effect || *id.effect >= effects.size()) {
        r.problem = upload;
        return r;
    }
    r.effectName = effects[*id.effect];
    if (*id.algorithm < latest) {
        r.problem = upload;
        return r;
    }
    try {
        const QStringList image = Resources::loadLines(ResourceNameOf(r.effectName));
        const AddressReading reading = readParameterAddresses(image.isEmpty() ? QString() : image.constFirst(), r.parameters);
        if (!reading.error.isEmpty()) {
            r.problem = reading.error;
            return r;
        }
        for (int i = 0; i < param::Count; ++i) {
            if (param::kAddressField[static_cast<std::size_t>(i)] != 0)
                r.parameters.setAddress(i, reading.addresses[static_cast<std::size_t>(i)]);
        }
    } catch (const ResourceError &e) {
        r.problem = QString::fromUtf8(e.what());
    }
    for (int i = 0; i < param::Count; ++i)
        r.parameters.setValue(i, snapshot.values[static_cast<std::size_t>(i)]);
    return r;
}
