#pragma once

#include "EditHistory.h"
#include "EffectControls.h"
#include "EffectMessages.h"
#include "Parameters.h"
#include "PedalMessage.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Clock;
class ConsoleModel;
struct PedalSnapshot;

// The effect as the editor holds it: the twenty parameters, what the effect
// window's controls show for them, the choices beside them (tuning,
// assignments, footswitch), the edit history and the reference Compare
// plays. Each change of a control is one call here, and that call decides
// what the pedal is sent for it; values shown on the controls move them
// through the same calls, so a preset loaded by the window or by a tool
// without windows sends the same messages.
//
// The window draws controls() on changed(), and hands the player's moves to
// the calls below.
class EffectModel : public QObject {
    Q_OBJECT
public:
    // The clock times the history's steps.
    EffectModel(ConsoleModel &console, Clock &clock, QObject *parent = nullptr);

    // Where the messages go. Nothing is sent, nor logged as sent, without
    // one; an output that answers false takes nothing more until it is set
    // again.
    using Output = std::function<bool(const PedalMessage &)>;
    void setOutput(Output output);
    // Whether the pedal is being read (a REQUEST): most controls then
    // send nothing and no change is recorded.
    void setRequestRunning(std::function<bool()> running);

    EffectParameterSet EffectParameters;
    // The items of the tuning list ("No Tuning Selected" first) and of the
    // semitones list ("-5" to "+3").
    static QStringList tuningNames();
    static QStringList semitoneNames();
    const EffectControls &controls() const { return m_controls; }

    // While true a knob's message is written at once; otherwise it waits
    // for the next knob tick (knobWriteWaiting). Only
    // ApplyParametersToControls sets it.
    bool SendImmediately = false;
    // Control I to IV and the remote footswitch: something other than "Not
    // Assigned" chosen.
    std::array<bool, 5> ControlAssigned{};
    std::uint8_t CurrentTuning = 0;
    std::uint8_t SemitonesVariation = 0;
    std::uint16_t FootswitchMode = 0;
    static constexpr int NoTuningIndex = 0;

    // --- the controls, moved (by the player, or by values shown)
    void turnKnob(int parameter, int angle);
    // Wave, Split, Limit Range, Noise Gate, Attack.
    void setSwitch(int parameter, bool on);
    void setBypass(bool on);
    void choosePitch(int index);
    // Dominant Notes Cut, High Notes Cut.
    void setNoteCut(int parameter, bool on);
    void chooseAssignment(int control, int index);
    void chooseTuning(int index);
    void chooseSemitones(int index);
    void chooseShortPress(bool changePreset);
    void chooseLongPress(bool bypass);

    // Moves the controls to the values; each control that moves sends what
    // it sends (knobs at once when sendNow, else paced). A knob goes to the
    // angle given, else to the one its value shows.
    void ApplyParametersToControls(bool sendNow, const std::array<int, param::Count> *angles = nullptr);
    // The values shown as the pedal's answer shows them, said nowhere; a
    // tool without windows starts so.
    void showReadout(const std::array<std::uint32_t, param::Count> &values);
    // The assignable parameters to their defaults (values only: the pedal
    // is written by the session's defaults sequence).
    void setAssignableDefaults();

    // --- the pedal's answer to the REQUEST, shown and logged
    void ShowFootswitchMode(const PedalSnapshot &snapshot);
    void ReadAssignments(const PedalSnapshot &snapshot);
    void getBypassStatus(const PedalSnapshot &snapshot);
    int ReadParameterValues(const PedalSnapshot &snapshot);
    void ReadTuning(const PedalSnapshot &snapshot);

    // --- messages built from the controls
    EffectMessages::Assignment assignment() const;
    QString BuildAssignMessage();
    QString BuildFootswitchMessage();

    // --- knob pacing
    bool knobWritePending() const { return !m_pendingKnobs.empty(); }
    // Writes the knob messages still waiting now (knobWritten when there
    // were any).
    void writeWaitingKnobs();

    // --- history and compare
    // What the controls show now, the switches read from the switches.
    EffectSettings currentSettings() const;
    EditHistory &history() { return m_history; }
    // Undo or redo one step: the controls show its settings and send what
    // they send for them, at once. False when there is no such step or
    // Compare is on.
    bool undo();
    bool redo();
    // Compare on: the reference's values are sent (those that differ) and
    // shown, read-only; off: the edited values go back. The history is not
    // touched.
    void setComparing(bool on);
    bool comparing() const { return m_comparing; }
    // Compare ends without sending anything (the link is gone).
    void dropComparing();
    // A preset's values were applied: one step, and the new reference.
    void presetApplied(const QString &name);
    // The assignable defaults were applied: one step.
    void defaultsApplied();

signals:
    // A control moved: what controls() shows changed.
    void changed();
    // A knob's message waits: the window's knob tick should run.
    void knobWriteWaiting();
    // Waiting knob messages were written.
    void knobWritten();
    // A change the model would not take, said to the player.
    void refused(const QString &message);
    // A value was changed by the player (a knob, switch, list or box), by a
    // preset load, undo or redo: the values no longer match the preset
    // loaded or saved last.
    void edited();
    void comparingChanged(bool on);

private:
    bool requestRunning() const;
    void write(const QString &line, const PedalMessage &message);
    void sendParameter(int parameter, const QString &kind, std::uint32_t value);
    void recordChange(const QString &name, int mergeKey = -1);
    void showSettings(const EffectSettings &settings);
    bool showStep(const std::optional<EffectSettings> &settings);
    void pedalShown();

    ConsoleModel &m_console;
    Clock &m_clock;
    Output m_output;
    std::function<bool()> m_requestRunning;
    EffectControls m_controls = EffectControls::initial();
    // The newest message of each knob turned since the last tick, in the
    // order the knobs were first turned.
    std::vector<std::pair<int, PedalMessage>> m_pendingKnobs;

    EditHistory m_history;
    EffectSettings m_recorded; // what the newest step left, or what was read
    EffectSettings m_beforeCompare;
    bool m_applying = false;   // controls moved by values, not by the player
    bool m_readingOut = false; // the pedal's answer shown, not in a REQUEST
    bool m_comparing = false;
};
