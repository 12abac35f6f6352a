#pragma once

#include "Parameters.h"
#include "PedalSnapshot.h"

#include <QString>
#include <QStringList>

// What the pedal runs, as its REQUEST tells, with the parameter addresses of
// its algorithm taken from the carried image of the same effect.
struct RunningAlgorithm {
    PedalSnapshot snapshot;
    EffectParameterSet parameters; // the addresses, and the snapshot's values
    QString effectName;
    QString problem; // why the addresses are not known (and what to do); empty when known

    enum class Gate {
        LatestFirmware, // the addresses are trusted only on the newest carried firmware and algorithm
        Algorithm,      // on the newest carried algorithm, whatever firmware runs it
    };
    static RunningAlgorithm of(const PedalSnapshot &snapshot, Gate gate = Gate::LatestFirmware);

    // The newest carried firmware image's number.
    static int latestFirmware();
    // The effects list the editor offers ("Tharnvik MK3 0015", ...); empty when it cannot be read.
    static QStringList effects();
    // The newest algorithm's number, from the list's first entry.
    static int latestAlgorithm(const QStringList &effects);
};
