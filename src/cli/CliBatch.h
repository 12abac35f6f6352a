#pragma once

#include "CliCommands.h"

#include <vector>

// One command on several pedals at once: each pedal gets a tharnvik-cli of
// its own (its own process, session and bridge), started with --serial and
// --json; this reads their events, shows them with each line led by the
// pedal's serial (or passes the JSON lines on whole), and ends with a table.
namespace cli {

struct Batch {
    QString command;
    QStringList arguments; // the command's own, --json taken out
    const Options &options;
    const Output &output;
};

// Why this command cannot run on several pedals (empty: it can).
QString batchRefusal(const Batch &batch);

// A file each pedal writes for itself: "{serial}" in the name is replaced,
// else "-SERIAL" goes before the extension.
QString perPedalPath(const QString &path, const QString &serial);

// Runs the batch on the chosen bridges among `listed`; the exit status is 0
// when every pedal succeeded, else the highest status among them. quitFlag
// as for run(): Ctrl+C stops every pedal at its next step.
int runBatch(const Batch &batch, const std::vector<QString> &listed, const std::function<void(bool *)> &quitFlag);

} // namespace cli
