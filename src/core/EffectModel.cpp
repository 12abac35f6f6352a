#include "EffectModel.h"

#include "ConsoleModel.h"
#include "KnobMath.h"
#include "PedalSnapshot.h"
#include "Services.h"

#include <algorithm>
#include <QScopedValueRollback>

namespace {

using namespace param;

const QString kStandard = QStringLiteral("standard");
const QString kAssignable = QStringLiteral("assignable");

// What the history calls a change of each control.
QString switchName(int parameter)
{
    switch (parameter) {
    case Wave: return QStringLiteral("Wave");
    case Split: return QStringLiteral("Split");
    case LimitRangeUp: return QStringLiteral("Limit Range");
    case NoiseGateStatus: return QStringLiteral("Noise Gate");
    default: return QStringLiteral("Attack");
    }
}

const std::array<QString, 5> kControlNames = {QStringLiteral("Control I"), QStringLiteral("Control II"),
                                              QStringLiteral("Control III"), QStringLiteral("Control IV"),
                                              QStringLiteral("Remote Footswitch")};

// The tuning list: "No Tuning Selected" and the eight tunings.
constexpr int kTuningItems = 9;
const std::array<const char *, kTuningItems> kTuningNames = {
    "No Tuning Selected", "Standard (EADGBE)", "Drop D (DADGBE)", "DADGAD", "open D (DADF#AD)",
    "Blues G (DGDGBD)", "Open A (EAC#EAE)", "Open C (CGCGCE)", "Bass Guitar"};

// The semitones list runs from "-5" (item 0) to "+3"; "0" is item 5.
constexpr int kSemitoneZero = 5;

} // namespace

EffectModel::EffectModel(ConsoleModel &console, Clock &clock, QObject *parent)
    : QObject(parent), m_console(console), m_clock(clock)
{
}

QStringList EffectModel::tuningNames()
{
    QStringList names;
    for (const char *name : kTuningNames)
        names << QString::fromLatin1(name);
    return names;
}

QStringList EffectModel::semitoneNames()
{
    QStringList names;
    for (int s = -kSemitoneZero; s <= 3; ++s)
        names << (s > 0 ? QStringLiteral("+%1").arg(s) : QString::number(s));
    return names;
}

void EffectModel::setOutput(Output output)
{
    m_output = std::move(output);
}

void EffectModel::setRequestRunning(std::function<bool()> running)
{
    m_requestRunning = std::move(running);
}

bool EffectModel::requestRunning() const
{
    return m_readingOut || (m_requestRunning && m_requestRunning());
}

void EffectModel::write(const QString &line, const PedalMessage &message)
{
    if (!m_output)
        return;
    if (!line.isEmpty())
        m_console.ConsolePrint(line);
    if (!m_output(message))
        m_output = nullptr;
}

void EffectModel::sendParameter(int parameter, const QString &kind, std::uint32_t value)
{
    const QString message = EffectMessages::parameterWrite(EffectParameters.address(parameter), value);
    write(QStringLiteral("Send %1 string (%2 par): ").arg(EffectParameters.name(parameter), kind) + message,
          PedalMessages::parameterWrite(EffectParameters.address(parameter), value));
}

// --- the controls

void EffectModel::turnKnob(int parameter, int angle)
{
    const auto p = static_cast<std::size_t>(parameter);
    m_controls.angle[p] = angle;
    if (requestRunning()) {
        emit changed();
        return;
    }
    // Moving the knob out of the dead zone is part of this change.
    const int snapped = SnapDialAngle(angle);
    m_controls.angle[p] = snapped;
    const std::uint32_t value = DialAngleToValue(snapped);
    const QString hex = EffectMessages::parameterWrite(EffectParameters.address(parameter), value);
    const PedalMessage message = PedalMessages::parameterWrite(EffectParameters.address(parameter), value);
    // Assignable knobs are logged as standard too.
    const QString line = QStringLiteral("Send %1 string (standard par): ").arg(EffectParameters.name(parameter)) + hex;
    if (SendImmediately) {
        write(line, message);
    } else if (m_output) {
        // The newest message of this knob waits apart from the others, so
        // that another knob's message cannot replace it.
        m_console.ConsolePrint(line);
        auto pending = std::find_if(m_pendingKnobs.begin(), m_pendingKnobs.end(),
                                    [parameter](const auto &w) { return w.first == parameter; });
        if (pending != m_pendingKnobs.end())
            pending->second = message;
        else
            m_pendingKnobs.emplace_back(parameter, message);
        emit knobWriteWaiting();
    }
    EffectParameters.setValue(parameter, value);
    emit changed();
    recordChange(EffectParameters.name(parameter), parameter);
}

void EffectModel::writeWaitingKnobs()
{
    const auto pending = std::move(m_pendingKnobs);
    m_pendingKnobs.clear();
    for (const auto &[parameter, message] : pending)
        write(QString(), message);
    if (!pending.empty())
        emit knobWritten();
}

void EffectModel::setSwitch(int parameter, bool on)
{
    switch (parameter) {
    case Wave:
        // Wave and Split send even while the pedal is read.
        m_controls.wave = on;
        sendParameter(Wave, kStandard, on ? kWaveOn : kWaveOff);
        break;
    case Split:
        m_controls.split = on;
        sendParameter(Split, kStandard, on ? 1 : 0);
        break;
    case LimitRangeUp:
        m_controls.limitRange = on;
        if (!requestRunning())
            sendParameter(LimitRangeUp, kAssignable, on ? 1 : 0);
        break;
    case NoiseGateStatus:
        m_controls.noiseGate = on;
        if (!requestRunning())
            sendParameter(NoiseGateStatus, kAssignable, on ? 1 : 0);
        break;
    case Attack:
        m_controls.attackSlow = on;
        if (!requestRunning()) {
            for (int i = 0; i < 3; ++i)
                sendParameter(Attack, kAssignable, on ? kAttackSlow : kAttackFast);
            m_controls.attackCaptionSlow = on;
        }
        break;
    default:
        return;
    }
    emit changed();
    recordChange(switchName(parameter));
}

void EffectModel::setBypass(bool on)
{
    m_controls.bypass = on;
    if (!requestRunning())
        write(QString(), PedalMessages::bypass(on));
    emit changed();
    recordChange(QStringLiteral("Bypass"));
}

void EffectModel::choosePitch(int index)
{
    m_controls.pitchIndex = index;
    emit changed();
    if (requestRunning() || index < 0 || index >= int(HarmonicPitchTable.size()))
        return;
    const std::uint32_t value = HarmonicPitchTable[static_cast<std::size_t>(index)];
    const std::uint16_t address = EffectParameters.address(HarmonicPitch);
    write(QStringLiteral("Send Harmonic Pitch string: ") + EffectMessages::parameterWrite(address, value),
          PedalMessages::parameterWrite(address, value));
    EffectParameters.setValue(HarmonicPitch, value);
    recordChange(QStringLiteral("Harmonic Pitch"));
}

void EffectModel::setNoteCut(int parameter, bool on)
{
    bool &box = parameter == DominantNotesCut ? m_controls.dominantCut : m_controls.highCut;
    box = on;
    if (!requestRunning()) {
        if (m_controls.tuning == NoTuningIndex && box) {
            emit refused(QStringLiteral("Set a tuning before using this parameter"));
            box = false;
        }
        EffectParameters.setValue(parameter, box ? 1 : 0);
        const std::uint16_t address = EffectParameters.address(parameter);
        write(QStringLiteral("write to DSP msg: ") + EffectMessages::parameterWrite(address, EffectParameters.value(parameter)),
              PedalMessages::parameterWrite(address, EffectParameters.value(parameter)));
    }
    emit changed();
    recordChange(EffectParameters.name(parameter));
}

void EffectModel::chooseAssignment(int control, int index)
{
    const auto c = static_cast<std::size_t>(control);
    m_controls.assigned[c] = index;
    // Kept even while the pedal is read.
    ControlAssigned[c] = index > 0;
    emit changed();
    if ((control == 2 || control == 3) && !requestRunning() && !m_applying && index > 0
        && index <= int(kOnOffAssignable.size())) {
        const int chosen = kOnOffAssignable[static_cast<std::size_t>(index - 1)];
        if ((chosen == DominantNotesCut || chosen == HighNotesCut) && CurrentTuning == NoTuningIndex) {
            emit refused(QStringLiteral("No tuning selected, Select a tuning before assigning this parameter"));
            chooseAssignment(control, 0);
        }
    }
    recordChange(kControlNames[c]);
}

void EffectModel::chooseTuning(int index)
{
    m_controls.tuning = index;
    if (index >= 0)
        CurrentTuning = static_cast<std::uint8_t>(index);
    emit changed();
    recordChange(QStringLiteral("Tuning"));
}

void EffectModel::chooseSemitones(int index)
{
    m_controls.semitones = index;
    SemitonesVariation = static_cast<std::uint8_t>((index - kSemitoneZero) & 0xFF);
    emit changed();
    recordChange(QStringLiteral("Semitones"));
}

void EffectModel::chooseShortPress(bool changePreset)
{
    m_controls.shortPressPreset = changePreset;
    emit changed();
    recordChange(QStringLiteral("Footswitch Short Press"));
}

void EffectModel::chooseLongPress(bool bypass)
{
    m_controls.longPressBypass = bypass;
    emit changed();
    recordChange(QStringLiteral("Footswitch Long Press"));
}

// --- values to controls

void EffectModel::ApplyParametersToControls(bool sendNow, const std::array<int, Count> *angles)
{
    const QScopedValueRollback applying(m_applying, true);
    SendImmediately = sendNow;
    auto v = [this](int p) { return EffectParameters.value(p); };
    // Each control that moves runs what it runs when the player moves it;
    // one that stays sends nothing.
    auto knob = [&](int p) {
        const int angle = angles ? (*angles)[static_cast<std::size_t>(p)]
                                 : ValueToDialAngle(v(p), EffectControls::knobScale(p));
        if (angle != m_controls.angle[static_cast<std::size_t>(p)])
            turnKnob(p, angle);
    };
    auto toSwitch = [&](int p, bool shown, bool on) {
        if (shown != on)
            setSwitch(p, on);
    };
    auto twoValued = [&](int p, bool shown, std::uint32_t onValue, std::uint32_t offValue) {
        if (v(p) == onValue)
            toSwitch(p, shown, true);
        else if (v(p) == offValue)
            toSwitch(p, shown, false);
    };
    auto noteCut = [&](int p, bool shown) {
        if (shown != (v(p) == 1))
            setNoteCut(p, v(p) == 1);
    };

    knob(Dry);
    knob(SubMix);
    knob(Minus1Oct);
    knob(Minus2Oct);
    twoValued(Wave, m_controls.wave, kWaveOn, kWaveOff);
    knob(LowPass);
    knob(HighPass);
    knob(FirstHarmonic);
    twoValued(Split, m_controls.split, 1, 0);
    knob(Range);
    knob(InputLevel);
    knob(WaveClip);
    for (int i = 0; i < int(HarmonicPitchTable.size()); ++i) {
        if (HarmonicPitchTable[static_cast<std::size_t>(i)] == v(HarmonicPitch) && i != m_controls.pitchIndex)
            choosePitch(i);
    }
    noteCut(DominantNotesCut, m_controls.dominantCut);
    noteCut(HighNotesCut, m_controls.highCut);
    knob(DryHPF);
    toSwitch(LimitRangeUp, m_controls.limitRange, v(LimitRangeUp) == 1);
    toSwitch(NoiseGateStatus, m_controls.noiseGate, v(NoiseGateStatus) == 1);
    knob(NoiseGateThreshold);
    twoValued(Attack, m_controls.attackSlow, kAttackSlow, kAttackFast);
    SendImmediately = false;
}

void EffectModel::showReadout(const std::array<std::uint32_t, Count> &values)
{
    const QScopedValueRollback readingOut(m_readingOut, true);
    for (int i = 0; i < Count; ++i)
        EffectParameters.setValue(i, values[static_cast<std::size_t>(i)]);
    ApplyParametersToControls(false);
}

void EffectModel::setAssignableDefaults()
{
    for (int i = kFirstAssignable; i < Count; ++i)
        EffectParameters.setValue(i, kAssignableDefaults[static_cast<std::size_t>(i - kFirstAssignable)]);
}

// --- the pedal's answer

void EffectModel::ShowFootswitchMode(const PedalSnapshot &snapshot)
{
    FootswitchMode = snapshot.footswitchMode;
    m_console.ConsolePrint(QStringLiteral("Footswitch Mode: ") + QString::number(FootswitchMode));
    if (FootswitchMode > 3)
        return;
    // Short press: 0, 1 bypass, 2, 3 change preset; long press: 0, 2
    // change preset, 1, 3 bypass.
    m_controls.shortPressPreset = FootswitchMode >= 2;
    m_controls.longPressBypass = FootswitchMode == 1 || FootswitchMode == 3;
    emit changed();
}

void EffectModel::ReadAssignments(const PedalSnapshot &snapshot)
{
    auto choose = [this](int control, int index) {
        if (m_controls.assigned[static_cast<std::size_t>(control)] != index)
            chooseAssignment(control, index);
    };
    std::array<int, 5> codes{};
    for (int c = 0; c < 5; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (!snapshot.assigned[k]) {
            choose(c, 0);
            codes[k] = -1;
        } else {
            codes[k] = snapshot.assignedCodes[k];
        }
    }
    for (int i = kFirstAssignable; i < Count; ++i)
        EffectParameters.assignable(i).is_assigned = false;
    for (int c = 0; c < 4; ++c) {
        const int code = codes[static_cast<std::size_t>(c)];
        if (code < 0)
            continue;
        const auto &list = c < 2 ? kContinuousAssignable : kOnOffAssignable;
        for (int item = 0; item < 5; ++item) {
            if (EffectParameters.address(list[static_cast<std::size_t>(item)]) == code) {
                choose(c, item + 1);
                EffectParameters.assignable(list[static_cast<std::size_t>(item)]).is_assigned = true;
            }
        }
    }
    if (codes[4] == 0xFFFE)
        choose(4, 1);
    else if (codes[4] == 0xFFFD)
        choose(4, 2);
}

void EffectModel::getBypassStatus(const PedalSnapshot &snapshot)
{
    const std::uint8_t b = snapshot.bypass;
    if ((b == 1 || b == 0) && m_controls.bypass != (b == 1))
        setBypass(b == 1);
}

int EffectModel::ReadParameterValues(const PedalSnapshot &snapshot)
{
    static const char *const labels[Count] = {
        "Dry: \t", "Sub Mix: ", "Sub -1: \t", "Sub -2: \t", "Wave: \t", "LPF: \t", "HPF: \t", "1st Harmonic: \t",
        "Split: \t", "Range: \t", "Input Lvl: \t", "Harmonic pitch: \t", "Clip: \t", "Dominant notes cut: \t",
        "High notes cut: \t", "Dry HPF: \t", "Limit Range UP: \t", nullptr, nullptr, nullptr,
    };
    for (int i = 0; i < Count; ++i) {
        const QString label = labels[i] ? QString::fromLatin1(labels[i]) : EffectParameters.name(i) + QStringLiteral(": \t");
        m_console.ConsolePrint(label + EffectMessages::hex(snapshot.values[static_cast<std::size_t>(i)], 8));
    }
    showReadout(snapshot.values);
    pedalShown();
    return Count;
}

void EffectModel::ReadTuning(const PedalSnapshot &snapshot)
{
    CurrentTuning = snapshot.tuning;
    SemitonesVariation = snapshot.semitoneCode;
    m_console.ConsolePrint(QStringLiteral("Current Tuning: ") + QString::number(CurrentTuning));
    m_console.ConsolePrint(QStringLiteral("Semitones variation: ") + EffectMessages::hex(SemitonesVariation, 2));
    if (CurrentTuning < kTuningItems) {
        if (m_controls.tuning != CurrentTuning)
            chooseTuning(CurrentTuning);
    } else {
        // No such tuning in the list: the list stays, and so does the tuning
        // the editor will send.
        m_console.ConsolePrint(QStringLiteral("Unknown tuning %1 from the pedal; the tuning list keeps \"%2\"")
                                   .arg(CurrentTuning)
                                   .arg(QString::fromLatin1(kTuningNames[static_cast<std::size_t>(m_controls.tuning)])));
        CurrentTuning = static_cast<std::uint8_t>(m_controls.tuning);
    }
    int item = 0; // every byte not in the table shows as "-5"
    switch (SemitonesVariation) {
    case 252: item = 1; break;
    case 253: item = 2; break;
    case 254: item = 3; break;
    case 255: item = 4; break;
    case 0: item = 5; break;
    case 1: item = 6; break;
    case 2: item = 7; break;
    case 3: item = 8; break;
    default: item = 0; break;
    }
    if (m_controls.semitones != item)
        chooseSemitones(item);
}

// --- messages from the controls

EffectMessages::Assignment EffectModel::assignment() const
{
    EffectMessages::Assignment a;
    for (int c = 0; c < 4; ++c) {
        const int index = m_controls.assigned[static_cast<std::size_t>(c)];
        if (index <= 0 || index > 5)
            continue;
        const auto &list = c < 2 ? kContinuousAssignable : kOnOffAssignable;
        a.controls[static_cast<std::size_t>(c)] = list[static_cast<std::size_t>(index - 1)];
    }
    a.remote = std::max(0, m_controls.assigned[4]);
    return a;
}

QString EffectModel::BuildAssignMessage()
{
    QString text = EffectMessages::assign(assignment(), EffectParameters);
    // The flags follow ControlAssigned.
    for (int c = 0; c < 5; ++c)
        text.replace(2 + 2 * c, 2, ControlAssigned[static_cast<std::size_t>(c)] ? QStringLiteral("01") : QStringLiteral("00"));
    m_console.ConsolePrint(QStringLiteral("lenght of assign message in bytes: ") + QString::number(text.size() / 2));
    m_console.ConsolePrint(QStringLiteral("assign message: ") + text);
    return text;
}

QString EffectModel::BuildFootswitchMessage()
{
    const QString message = EffectMessages::footswitch(m_controls.shortPressPreset, m_controls.longPressBypass);
    m_console.ConsolePrint(QStringLiteral("footswitch behaviour message: ") + message);
    return message;
}

// --- history and compare

EffectSettings EffectModel::currentSettings() const
{
    EffectSettings s;
    for (int i = 0; i < Count; ++i)
        s.values[static_cast<std::size_t>(i)] = EffectParameters.value(i);
    // The switches send without keeping their value: what they show counts.
    auto follow = [&s](int p, bool on, std::uint32_t onValue, std::uint32_t offValue) {
        std::uint32_t &v = s.values[static_cast<std::size_t>(p)];
        if ((v == onValue) != on)
            v = on ? onValue : offValue;
    };
    follow(Wave, m_controls.wave, kWaveOn, kWaveOff);
    follow(Split, m_controls.split, 1, 0);
    follow(LimitRangeUp, m_controls.limitRange, 1, 0);
    follow(NoiseGateStatus, m_controls.noiseGate, 1, 0);
    follow(Attack, m_controls.attackSlow, kAttackSlow, kAttackFast);
    for (int p = 0; p < Count; ++p) {
        if (EffectControls::isKnob(p))
            s.angles[static_cast<std::size_t>(p)] = m_controls.angle[static_cast<std::size_t>(p)];
    }
    s.bypass = m_controls.bypass;
    s.tuning = m_controls.tuning;
    s.semitones = m_controls.semitones;
    s.assigned = m_controls.assigned;
    s.shortPressPreset = m_controls.shortPressPreset;
    s.longPressBypass = m_controls.longPressBypass;
    return s;
}

void EffectModel::recordChange(const QString &name, int mergeKey)
{
    if (m_applying || m_comparing || requestRunning())
        return;
    const EffectSettings now = currentSettings();
    if (now == m_recorded)
        return;
    m_history.record(name, m_recorded, now, mergeKey, m_clock.nowMs());
    m_recorded = now;
    emit edited();
}

void EffectModel::showSettings(const EffectSettings &settings)
{
    // A knob message still waiting goes first, so that what is sent now
    // has the last word.
    writeWaitingKnobs();
    const QScopedValueRollback applying(m_applying, true);
    // The lists first: a note cut shown below needs its tuning.
    if (m_controls.tuning != settings.tuning)
        chooseTuning(settings.tuning);
    if (m_controls.semitones != settings.semitones)
        chooseSemitones(settings.semitones);
    for (int c = 0; c < 5; ++c) {
        if (m_controls.assigned[static_cast<std::size_t>(c)] != settings.assigned[static_cast<std::size_t>(c)])
            chooseAssignment(c, settings.assigned[static_cast<std::size_t>(c)]);
    }
    m_controls.shortPressPreset = settings.shortPressPreset;
    m_controls.longPressBypass = settings.longPressBypass;
    for (int i = 0; i < Count; ++i)
        EffectParameters.setValue(i, settings.values[static_cast<std::size_t>(i)]);
    ApplyParametersToControls(true, &settings.angles);
    // A switch shows "off" for a value that is neither of its two; moved
    // back to such a value it goes off, as it showed then.
    auto is = [&settings](int p, std::uint32_t v) { return settings.values[static_cast<std::size_t>(p)] == v; };
    if (m_controls.wave != is(Wave, kWaveOn))
        setSwitch(Wave, is(Wave, kWaveOn));
    if (m_controls.split != is(Split, 1))
        setSwitch(Split, is(Split, 1));
    if (m_controls.attackSlow != is(Attack, kAttackSlow))
        setSwitch(Attack, is(Attack, kAttackSlow));
    if (m_controls.bypass != settings.bypass)
        setBypass(settings.bypass);
    emit changed();
}

bool EffectModel::undo()
{
    return !m_comparing && showStep(m_history.undo());
}

bool EffectModel::redo()
{
    return !m_comparing && showStep(m_history.redo());
}

bool EffectModel::showStep(const std::optional<EffectSettings> &settings)
{
    if (!settings)
        return false;
    showSettings(*settings);
    m_recorded = currentSettings();
    emit edited();
    return true;
}

void EffectModel::setComparing(bool on)
{
    if (on == m_comparing)
        return;
    if (on) {
        m_beforeCompare = currentSettings();
        EffectSettings reference = m_beforeCompare;
        reference.values = m_history.reference().values;
        reference.angles = m_history.reference().angles;
        showSettings(reference);
    } else {
        showSettings(m_beforeCompare);
    }
    m_comparing = on;
    m_history.closeStep();
    emit comparingChanged(on);
}

void EffectModel::dropComparing()
{
    if (!m_comparing)
        return;
    m_comparing = false;
    emit comparingChanged(false);
}

void EffectModel::presetApplied(const QString &name)
{
    m_history.closeStep();
    recordChange(QStringLiteral("Load Preset ") + name);
    m_history.closeStep();
    m_history.setReference(currentSettings());
}

void EffectModel::defaultsApplied()
{
    m_history.closeStep();
    recordChange(QStringLiteral("Assignable Defaults"));
    m_history.closeStep();
}

void EffectModel::pedalShown()
{
    // The pedal's own controls may have moved: a history of other values
    // no longer leads anywhere.
    // (A knob shows a value read back a hair from where it was turned: the
    // values decide, not the angles.)
    const EffectSettings now = currentSettings();
    EffectSettings held = m_recorded;
    held.angles = now.angles;
    if (now != held)
        m_history.clear();
    m_recorded = now;
    m_history.setReference(now);
}
