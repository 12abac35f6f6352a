// Firmware upgrades against the virtual pedal's bootloader and flash.
#include "PedalStack.h"
#include "AppState.h"
#include "D2XXUnit.h"
#include "FirmwareUpgrade.h"
#include "Story.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>

namespace {

class FirmwareStory : public Story {
protected:
    TformFirmwareUpgrade &fw() { return *editor->windows().formFirmwareUpgrade; }
    sim::Stm32Bootloader &flash() { return *bridge->pedal().flashBootloader(); }

    // A pedal running firmware 15, linked, then into its bootloader by the
    // enter-bootloader message.
    TformMain &inBootloader(sim::Faults faults = {}, bool verify = false)
    {
        sim::Config config;
        config.faults = faults;
        return inBootloader(config, [] {}, verify);
    }
    // The same with a pedal of `config`; `linked` runs between the link and Upgrade Mode.
    TformMain &inBootloader(sim::Config config, const std::function<void()> &linked, bool verify = false)
    {
        config.firmware = 15;
        config.paced = true;
        TformMain &m = start(config);
        if (verify)
            m.menuVerifyAfterWriting->trigger();
        m.menuScan->trigger();
        linked();
        EXPECT_EQ(m.lblFirmwareVersion->text(), QStringLiteral("Device Firmware: 15"));
        m.menuFirmwareUpgradeMode->trigger();
        EXPECT_TRUE(bridge->pedal().inBootloader());
        EXPECT_TRUE(fw().isVisible());
        return m;
    }
    void expectRunning16(TformMain &m)
    {
        EXPECT_FALSE(bridge->pedal().inBootloader());
        EXPECT_EQ(m.lblFirmwareVersion->text(), QStringLiteral("Device Firmware: 16"));
        EXPECT_EQ(bridge->parity(), 0);
        EXPECT_FALSE(fw().isVisible());
        EXPECT_FALSE(m.menuFirmwareUpgradeMode->isChecked());
        EXPECT_TRUE(m.btnRequest->isEnabled());
        EXPECT_TRUE(m.Timer_USB_Read->isEnabled());
        EXPECT_EQ(flash().versionRecord(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 16}));
    }
    bool claimedSuccess() const
    {
        return fakes.dialogs.messages.contains(QStringLiteral("Firmware Upgrade Complete, device will now restart"));
    }
};

} // namespace

TEST_F(FirmwareStory, CurrentPathWritesTheImageAndThePedalStartsIt)
{
    TformMain &m = inBootloader();
    EXPECT_EQ(bridge->parity(), 2); // even
    fw().btnUpgradeFirmware->click();
    EXPECT_TRUE(claimedSuccess());
    expectRunning16(m);
    // The first request after Go meets the firmware still starting; the
    // second, half a second later, is answered; the first one's silence
    // is only logged.
    EXPECT_GE(std::count(fakes.clock.pauses.begin(), fakes.clock.pauses.end(), 500), 1);
    EXPECT_TRUE(log().contains("REQUEST stopped: 0 of 107"));
    EXPECT_FALSE(fakes.dialogs.messages.contains("The pedal did not answer the request."));
}

TEST_F(FirmwareStory, LegacyPathUpgradesAPedalThatStartsInItsBootloader)
{
    sim::Config config;
    config.startInBootloader = true;
    config.paced = true;
    TformMain &m = start(config);
    m.menuFirmwareUpgradeMode->trigger(); // remembered until the link
    m.menuScan->trigger();
    ASSERT_TRUE(fw().isVisible()) << log().toStdString();
    fw().btnUpgradeFirmware->click();
    EXPECT_TRUE(claimedSuccess());
    expectRunning16(m);
    EXPECT_TRUE(log().contains("its settings cannot be read, so none are kept"));
}

// Before the upgrade the pedal's stored settings are kept in Backups; after
// it, settings the new firmware reset are offered back.
TEST_F(FirmwareStory, SettingsAreKeptBeforeAnUpgradeAndOfferedBackWhenItResetThem)
{
    const QString question =
        QStringLiteral("The firmware upgrade changed the pedal's settings. Put back the settings it had before?");
    struct Case {
        const char *name;
        bool reset;    // the new firmware starts with the factory settings
        Answer answer; // to the question, when asked
        bool putBack;
    };
    const Case cases[] = {
        {"settings that survive", false, Answer::Yes, true},
        {"reset, put back", true, Answer::Yes, true},
        {"reset, left", true, Answer::No, false},
    };
    for (const Case &c : cases) {
        fakes.dialogs.questions.clear();
        fakes.dialogs.answers = {Answer::Yes, c.answer}; // SHIFT held, then the settings
        sim::Config config;
        config.resetSettingsOnNewFirmware = c.reset;
        std::uint16_t waveClip = 0;
        TformMain &m = inBootloader(config, [&] {
            QDir(editor->state().AppFolder + QStringLiteral("/Backups")).removeRecursively(); // an earlier case's
            // Firmware 15 leaves the effect window's addresses unread: the running algorithm's.
            const RunningAlgorithm running =
                RunningAlgorithm::of(*editor->context().session.lastAnswer(), RunningAlgorithm::Gate::Algorithm);
            waveClip = running.parameters.address(parameterIndexOf(QStringLiteral("Wave Clip"), running.parameters));
            sim::PedalState &s = bridge->pedal().state();
            s.tuning = 2;
            s.midiChannel = 7;
            s.assigned[0] = true;
            s.assignedAddress[0] = waveClip;
        });
        const QDir backups(editor->state().AppFolder + QStringLiteral("/Backups"));
        const QStringList files = backups.entryList({QStringLiteral("*.json")}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << c.name;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^THV00001-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.json$")).match(files[0]).hasMatch())
            << files[0].toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("Settings kept in ") + QDir::toNativeSeparators(backups.filePath(files[0]))));
        QFile file(backups.filePath(files[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<PedalSettings> kept = PedalSettings::fromJson(file.readAll(), nullptr);
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->tuning, 2);
        EXPECT_EQ(kept->controls[0], parameterIndexOf(QStringLiteral("Wave Clip"), EffectParameterSet()));

        fw().btnUpgradeFirmware->click();
        expectRunning16(m);
        EXPECT_EQ(fakes.dialogs.questions.contains(question), c.reset) << c.name;
        EXPECT_EQ(log().contains("Restore "), c.reset && c.putBack) << c.name;
        const sim::PedalState &s = bridge->pedal().state();
        EXPECT_EQ(s.tuning, c.putBack ? 2 : 0) << c.name;
        EXPECT_EQ(s.midiChannel, c.putBack ? 7 : 0) << c.name;
        EXPECT_EQ(s.assigned[0], c.putBack) << c.name;
        if (c.putBack)
            EXPECT_EQ(s.assignedAddress[0], waveClip) << c.name;
        if (c.reset && c.putBack)
            EXPECT_TRUE(log().contains("Settings put back after the upgrade: assignments, tuning, MIDI channel"))
                << log().toStdString();
    }
}

TEST_F(FirmwareStory, SettingsThatCannotBeKeptStopTheUpgradeBeforeAnythingIsErased)
{
    TformMain &m = start(sim::Config{});
    m.menuScan->trigger();
    // A file where the Backups folder should be.
    QFile blocker(editor->state().AppFolder + QStringLiteral("/Backups"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m.menuFirmwareUpgradeMode->trigger();
    ASSERT_FALSE(fakes.dialogs.messages.isEmpty());
    EXPECT_TRUE(fakes.dialogs.messages.last().contains("could not be kept")) << fakes.dialogs.messages.last().toStdString();
    EXPECT_FALSE(bridge->pedal().inBootloader());
    EXPECT_FALSE(fw().isVisible());
    EXPECT_FALSE(m.menuFirmwareUpgradeMode->isChecked());
    EXPECT_TRUE(fakes.dialogs.questions.isEmpty()); // SHIFT was never asked for
}

TEST_F(FirmwareStory, AFailedStepStopsAndTryingAgainSucceeds)
{
    // Steps count the bootloader's answers: 1 the synchronisation, 2 and 3
    // the erase, then three for each chunk (command, address, data; the
    // editor counts chunks from 0).
    struct Case {
        const char *name;
        sim::Faults faults;
        const char *step;
    };
    auto nackAt = [](int step) { sim::Faults f; f.bootNackAt = step; return f; };
    auto silentAt = [](int step) { sim::Faults f; f.bootSilentAt = step; return f; };
    auto garbageAt = [](int step) { sim::Faults f; f.bootGarbageAt = step; return f; };
    const Case cases[] = {
        {"NACK to the erase", nackAt(3), "the global erase"},
        {"silence after an address frame", silentAt(5), "the write address"},
        {"NACK to a data frame half-way", nackAt(3 * 100 + 3), "the data of chunk"},
        {"garbage to a data frame", garbageAt(3 * 7 + 3), "the data of chunk"},
        {"silence after the version record", silentAt(3 * 211 + 6), "the version record"},
    };
    for (const Case &c : cases) {
        fakes.dialogs.messages.clear();
        TformMain &m = inBootloader(c.faults);
        fw().btnUpgradeFirmware->click();
        EXPECT_FALSE(claimedSuccess()) << c.name;
        ASSERT_FALSE(fakes.dialogs.messages.isEmpty()) << c.name;
        EXPECT_TRUE(fakes.dialogs.messages.last().contains(QLatin1String(c.step)))
            << c.name << ": " << fakes.dialogs.messages.last().toStdString();
        EXPECT_TRUE(bridge->pedal().inBootloader()) << c.name; // no jump into the incomplete image
        EXPECT_TRUE(fw().isVisible()) << c.name;
        // The fault happened once; the whole sequence again succeeds.
        fw().btnUpgradeFirmware->click();
        EXPECT_TRUE(claimedSuccess()) << c.name;
        expectRunning16(m);
    }
}

TEST_F(FirmwareStory, ClosingAfterAFailureLeavesThePedalInItsBootloaderForTheLegacyPath)
{
    sim::Faults faults;
    faults.bootNackAt = 3 * 50 + 3;
    TformMain &m = inBootloader(faults);
    fw().btnUpgradeFirmware->click();
    fw().close();
    EXPECT_TRUE(bridge->pedal().inBootloader());
    EXPECT_TRUE(fakes.dialogs.messages.last().startsWith("The pedal stays in its bootloader"));
    EXPECT_TRUE(editor->pedal().usb().FtErrorReporting); // what fails from now on is said
    // Upgrade Mode brings the window back and the upgrade completes.
    m.menuFirmwareUpgradeMode->trigger();
    ASSERT_TRUE(fw().isVisible());
    fw().btnUpgradeFirmware->click();
    expectRunning16(m);
}

TEST_F(FirmwareStory, HangUpMidWriteIsAFailureNotASuccess)
{
    sim::Faults faults;
    faults.bootHangUpAfterChunks = 40;
    TformMain &m = inBootloader(faults);
    fw().btnUpgradeFirmware->click();
    EXPECT_FALSE(claimedSuccess());
    // The line drops at the next command after chunk 40's data.
    EXPECT_TRUE(fakes.dialogs.messages.last().contains("the write command at address 0x08002800"))
        << fakes.dialogs.messages.last().toStdString();
    EXPECT_TRUE(bridge->pedal().inBootloader());
    EXPECT_FALSE(fw().writing());
    EXPECT_TRUE(fw().btnUpgradeFirmware->isEnabled());
    // The line is gone: unlinking still works and leaves the editor usable.
    fw().close();
    m.menuDisconnect->trigger();
    EXPECT_FALSE(editor->session().linked());
    EXPECT_TRUE(m.menuScan->isEnabled());
}

TEST_F(FirmwareStory, ARefusedGoLeavesTheWrittenPedalInItsBootloaderAndSaysSo)
{
    for (int goStep : {3 * 211 + 7, 3 * 211 + 8}) { // the command, then its address
        sim::Faults faults;
        faults.bootNackAt = goStep;
        TformMain &m = inBootloader(faults);
        fw().btnUpgradeFirmware->click();
        EXPECT_TRUE(fakes.dialogs.messages.last().startsWith("The pedal did not start its firmware")) << goStep;
        EXPECT_TRUE(bridge->pedal().inBootloader()) << goStep;
        EXPECT_TRUE(fw().isVisible()) << goStep;
        EXPECT_TRUE(editor->session().bootloaderActive()) << goStep;
        // Closing the window now sends Go again: the image is complete.
        fw().close();
        expectRunning16(m);
    }
}

TEST_F(FirmwareStory, VerifyingFindsACellThatDidNotTakeAndTheNextUpgradeTakesIt)
{
    sim::Faults faults;
    faults.bootWeakCell = 0x08001234;
    TformMain &m = inBootloader(faults, true);
    ASSERT_TRUE(m.menuVerifyAfterWriting->isChecked());
    fw().btnUpgradeFirmware->click();
    EXPECT_FALSE(claimedSuccess());
    const QString shown = fakes.dialogs.messages.last();
    EXPECT_TRUE(shown.contains("at address 0x08001234 (written 7C, read back FF)")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("the pedal stays in its bootloader")) << shown.toStdString();
    EXPECT_TRUE(bridge->pedal().inBootloader()); // no Go
    EXPECT_EQ(flash().flash()[0x1234], 0xFF);
    EXPECT_TRUE(log().contains("VERIFY FAILED: at 08001234 the flash holds FF, 7C was written"));
    EXPECT_TRUE(fw().isVisible());
    // Closing the window leaves it so; Upgrade Mode reopens it, and a new
    // erase and write take the cell.
    fw().close();
    EXPECT_TRUE(bridge->pedal().inBootloader());
    m.menuFirmwareUpgradeMode->trigger();
    ASSERT_TRUE(fw().isVisible());
    fw().btnUpgradeFirmware->click();
    EXPECT_TRUE(claimedSuccess());
    EXPECT_TRUE(editor->session().upgrade().verification().verified);
    EXPECT_TRUE(log().contains("VERIFIED: 53888 bytes read back as written"));
    expectRunning16(m);
}

TEST_F(FirmwareStory, AReadProtectedPedalIsUpgradedAndSaidNotVerified)
{
    sim::Faults faults;
    faults.bootReadProtected = true;
    TformMain &m = inBootloader(faults, true);
    fw().btnUpgradeFirmware->click();
    EXPECT_TRUE(fakes.dialogs.messages.contains(
        "The firmware was written but not verified: the pedal refuses to be read (read protection)."));
    EXPECT_TRUE(claimedSuccess());
    expectRunning16(m);
}
