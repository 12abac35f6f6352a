// The effect model without any window: what each control sends when it
// moves, what showing values sends, and what it never sends.
#include "ConsoleModel.h"
#include "EffectModel.h"
#include "Fakes.h"
#include "PedalSnapshot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class EffectModelTest : public ::testing::Test {
protected:
    EffectModelTest()
    {
        for (int p = 0; p < param::Count; ++p)
            model.EffectParameters.setAddress(p, static_cast<std::uint16_t>(0x0010 + p));
        model.setOutput([this](const PedalMessage &m) {
            sent.push_back(m.bytes.toHex().toUpper());
            return true;
        });
    }
    QString log() const { return console.text(0, console.lineCount()); }
    static QByteArray write(int parameter, std::uint32_t value)
    {
        return QStringLiteral("01%1%2")
            .arg(0x0010 + parameter, 4, 16, QLatin1Char('0'))
            .arg(value, 8, 16, QLatin1Char('0'))
            .toUpper()
            .toLatin1();
    }

    ConsoleModel console;
    FakeClock clock;
    EffectModel model{console, clock};
    std::vector<QByteArray> sent;
};

} // namespace

TEST_F(EffectModelTest, EachControlSendsItsOwnMessage)
{
    using namespace param;
    struct Case {
        const char *what;
        std::function<void(EffectModel &)> move;
        std::vector<QByteArray> messages;
        const char *line;
    };
    const Case cases[] = {
        {"a knob snapped out of the dead zone", [](EffectModel &m) { m.SendImmediately = true; m.turnKnob(Dry, -60); },
         {write(Dry, 0x007FE000)}, "Send Dry string (standard par): 010010007FE000"},
        {"an assignable knob is logged as standard", [](EffectModel &m) { m.SendImmediately = true; m.turnKnob(InputLevel, 90); },
         {write(InputLevel, 0x003FC000)}, "Send Input Level string (standard par): "},
        {"Wave", [](EffectModel &m) { m.setSwitch(Wave, true); }, {write(Wave, kWaveOn)}, "Send Wave string (standard par): "},
        {"Limit Range", [](EffectModel &m) { m.setSwitch(LimitRangeUp, true); }, {write(LimitRangeUp, 1)},
         "Send Limit Range UP string (assignable par): "},
        {"Attack, three times", [](EffectModel &m) { m.setSwitch(Attack, true); },
         {write(Attack, kAttackSlow), write(Attack, kAttackSlow), write(Attack, kAttackSlow)}, "Send Attack string (assignable par): "},
        {"bypass", [](EffectModel &m) { m.setBypass(true); }, {"0D01"}, ""},
        {"harmonic pitch", [](EffectModel &m) { m.choosePitch(0); }, {write(HarmonicPitch, 0x200000)}, "Send Harmonic Pitch string: "},
        {"a note cut with a tuning", [](EffectModel &m) { m.chooseTuning(1); m.setNoteCut(HighNotesCut, true); },
         {write(HighNotesCut, 1)}, "write to DSP msg: "},
        {"lists and the footswitch send nothing", [](EffectModel &m) {
             m.chooseTuning(2);
             m.chooseSemitones(0);
             m.chooseAssignment(0, 1);
             m.chooseShortPress(true);
         }, {}, ""},
    };
    for (const Case &c : cases) {
        EffectModel m(console, clock);
        for (int p = 0; p < Count; ++p)
            m.EffectParameters.setAddress(p, static_cast<std::uint16_t>(0x0010 + p));
        sent.clear();
        console.clear();
        m.setOutput([this](const PedalMessage &message) {
            sent.push_back(message.bytes.toHex().toUpper());
            return true;
        });
        c.move(m);
        EXPECT_EQ(sent, c.messages) << c.what;
        EXPECT_TRUE(log().contains(QString::fromLatin1(c.line))) << c.what << ": " << log().toStdString();
    }
}

TEST_F(EffectModelTest, AKnobWaitsForTheTickUnlessSentNow)
{
    QSignalSpy waiting(&model, &EffectModel::knobWriteWaiting);
    model.turnKnob(param::Dry, 0);
    model.turnKnob(param::SubMix, 0);
    model.turnKnob(param::Dry, 90); // replaces Dry's waiting message, keeps its place
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(waiting.count(), 3);
    ASSERT_TRUE(model.knobWritePending());
    model.writeWaitingKnobs();
    EXPECT_EQ(sent, (std::vector<QByteArray>{write(param::Dry, 0x003FC000), write(param::SubMix, model.EffectParameters.value(param::SubMix))}));
    EXPECT_FALSE(model.knobWritePending());
}

TEST_F(EffectModelTest, AReadoutMovesTheControlsAndSendsOnlyWaveAndSplit)
{
    PedalSnapshot pedal;
    pedal.values[param::Dry] = 0x00400000;
    pedal.values[param::Wave] = param::kWaveOn;
    pedal.values[param::Split] = 1;
    pedal.values[param::LimitRangeUp] = 1;
    pedal.values[param::Attack] = param::kAttackSlow;
    pedal.values[param::DominantNotesCut] = 1; // no tuning: shown, not refused
    QSignalSpy refused(&model, &EffectModel::refused);
    model.ReadParameterValues(pedal);
    EXPECT_EQ(sent, (std::vector<QByteArray>{write(param::Wave, param::kWaveOn), write(param::Split, 1)}));
    const EffectControls &shown = model.controls();
    EXPECT_EQ(shown.angle[param::Dry], 89);
    EXPECT_TRUE(shown.limitRange && shown.attackSlow && shown.dominantCut);
    EXPECT_FALSE(shown.attackCaptionSlow); // the label changes only when Attack sends
    EXPECT_EQ(refused.count(), 0);
    EXPECT_FALSE(model.history().canUndo());

    // Without an output (a tool before it writes) not even those two go out.
    EffectModel quiet(console, clock);
    quiet.showReadout(pedal.values);
    EXPECT_TRUE(quiet.controls().wave);
}

TEST_F(EffectModelTest, ShowingValuesSendsWhatMovedInTheWindowsOrder)
{
    using namespace param;
    model.showReadout({}); // every knob where a value of 0 shows it
    model.chooseTuning(1);
    sent.clear();
    model.EffectParameters.setValue(HighPass, 16);
    model.EffectParameters.setValue(Dry, 0x00400000);
    model.EffectParameters.setValue(Wave, kWaveOff); // the switch is off already: nothing
    model.EffectParameters.setValue(HighNotesCut, 1);
    model.EffectParameters.setValue(Attack, 0x5); // neither of its values: the switch stays
    model.ApplyParametersToControls(true);
    // The knob sends its own step, not the value it was given.
    EXPECT_EQ(sent, (std::vector<QByteArray>{write(Dry, 0x00402000), write(HighPass, 0x007FE000), write(HighNotesCut, 1)}));
    EXPECT_EQ(model.EffectParameters.value(Dry), 0x00402000u);
    EXPECT_EQ(model.EffectParameters.value(HighPass), 0x007FE000u);
    EXPECT_FALSE(model.controls().attackSlow);
    EXPECT_FALSE(model.SendImmediately);
}

TEST_F(EffectModelTest, ANoteCutWithoutATuningIsRefusedAndWrittenOff)
{
    QSignalSpy refused(&model, &EffectModel::refused);
    model.setNoteCut(param::DominantNotesCut, true);
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("Set a tuning before using this parameter"));
    EXPECT_FALSE(model.controls().dominantCut);
    EXPECT_EQ(sent, (std::vector<QByteArray>{write(param::DominantNotesCut, 0)}));

    model.chooseAssignment(2, 1); // Control III: Dominant Notes Cut, no tuning
    EXPECT_EQ(refused.count(), 2);
    EXPECT_EQ(model.controls().assigned[2], 0);
    EXPECT_FALSE(model.ControlAssigned[2]);
}

TEST_F(EffectModelTest, AnOutputThatFailsTakesNothingMore)
{
    int calls = 0;
    model.setOutput([&calls](const PedalMessage &) {
        ++calls;
        return false;
    });
    model.setSwitch(param::Attack, true); // three messages: the first fails
    model.setBypass(true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log().count(QStringLiteral("Send Attack")), 1);
}

TEST_F(EffectModelTest, UndoAndCompareSendWhatTheyShow)
{
    model.ReadParameterValues(PedalSnapshot{}); // the reference: all zero
    model.SendImmediately = true;
    model.turnKnob(param::Dry, 90);
    model.SendImmediately = false;
    ASSERT_TRUE(model.history().canUndo());
    sent.clear();
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(sent, (std::vector<QByteArray>{write(param::Dry, 0)}));
    EXPECT_EQ(model.controls().angle[param::Dry], -135);

    // The reference is what was read: compare plays it, then the edit comes back.
    ASSERT_TRUE(model.redo());
    sent.clear();
    QSignalSpy comparing(&model, &EffectModel::comparingChanged);
    model.setComparing(true);
    EXPECT_EQ(sent, (std::vector<QByteArray>{write(param::Dry, 0)}));
    EXPECT_FALSE(model.undo());
    model.setComparing(false);
    EXPECT_EQ(sent.back(), write(param::Dry, 0x003FC000));
    EXPECT_EQ(comparing.count(), 2);
}
