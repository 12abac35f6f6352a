#pragma once

#include "Parameters.h"
#include "PedalSnapshot.h"
#include "RunningAlgorithm.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QDateTime;
struct SettingsComparison;

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the pedal keeps in its settings memory: the ten assignable values,
// what Controls I to IV and the remote footswitch carry, the footswitch
// behaviour, the tuning and the options. Kept as a JSON file by the bench
// tool's backup and sent back by its restore with the editor's own messages.
struct PedalSettings {
    std::array<std::uint32_t, param::Count - param::kFirstAssignable> assignable{};
    std::array<int, 4> controls{-1, -1, -1, -1}; // pedal index, or -1 for Not Assigned
    int remote = 0;                              // 0 none, 1 Bypass, 2 Preset
    int footswitchMode = 0;                      // 0..3: short press x2 + long press
    std::uint8_t tuning = 0;
    int semitones = 0;                           // -4..+3
    bool storeBypass = false;
    int instrumentRange = 255;                   // 255 standard, 186 low
    int midiChannel = 0;                         // 0 omni, 1..16
    bool firstPresetAtPowerOn = false;
    // False when the running algorithm's parameter addresses were not known:
    // the assignments were not kept, are not sent and not compared.
    bool assignmentsKnown = true;

    // From the pedal's answer; the addresses name what the controls carry.
    static PedalSettings fromSnapshot(const PedalSnapshot &snapshot, const EffectParameterSet &addresses);
    // The same with the running algorithm's addresses; without them every
    // setting but the assignments.
    static PedalSettings shownBy(const RunningAlgorithm &running);

    QByteArray toJson() const;
    // Every field is checked; a bad file gives its reason and no settings.
    static std::optional<PedalSettings> fromJson(const QByteArray &json, QString *error);

    struct Message {
        QString what; // for the narration
        QString hex;
    };
    // The messages that store these settings, in the order they are sent.
    std::vector<Message> messages(const EffectParameterSet &addresses) const;

    // The fields that differ (for a check after a restore), by name.
    QStringList differences(const PedalSettings &other) const;

    // What a REQUEST's answer shows of these settings.
    using Comparison = SettingsComparison;
    Comparison compare(const PedalSnapshot &snapshot, RunningAlgorithm::Gate gate) const;

    // A backup's file name: "<serial>-<yyyy-MM-dd-HHmmss>.json", with any
    // character of the serial number other than a letter, a digit, '-' or '_'
    // replaced by '_'.
    static QString backupFileName(const QString &serial, const QDateTime &when);
    // Writes toJson() to `path` whole or not at all; the system's reason
    // when it cannot, empty otherwise.
    QString writeTo(const QString &path) const;
};

// Kept settings against a REQUEST's answer (PedalSettings::compare).
struct SettingsComparison {
    RunningAlgorithm running; // what runs now, with the addresses the messages that put them back need
    PedalSettings now;
    QStringList differ;       // by name, as differences() gives them
};
