// The main window's side of the firmware upgrade: Upgrade Mode by the
// current and the legacy path, and the services the firmware window uses.
#include "main.h"

#include "AppFolder.h"
#include "AppState.h"
#include "ConsoleModel.h"
#include "FirmwareUpgrade.h"
#include "Guard.h"
#include "PedalSession.h"
#include "TextFiles.h"
#include "UpgradeProcedure.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

void TformMain::connectFirmwareHandlers()
{
    Dialogs &d = m_ctx.dialogs();
    connectGuarded(menuFirmwareUpgradeMode, &QAction::triggered, this, d, [this] { menuFirmwareUpgradeModeClick(); });
    connectGuarded(menuStartFirmwareUpgrade, &QAction::triggered, this, d, [this] { menuStartFirmwareUpgradeClick(); });
    connectGuarded(chkFirmwareUpgradeMode, &QCheckBox::toggled, this, d, [this] { chkFirmwareUpgradeModeChange(); });
    connectGuarded(menuVerifyAfterWriting, &QAction::triggered, this, d, [this] { menuVerifyAfterWritingClick(); });
}

void TformMain::menuVerifyAfterWritingClick()
{
    // Takes effect at the next upgrade and is kept for the next start.
    AppState &state = m_ctx.state;
    state.VerifyAfterWriting = menuVerifyAfterWriting->isChecked();
    if (state.AppFolder.isEmpty() || !QFileInfo(state.AppFolder).isDir())
        return;
    TextFiles::write(QDir(state.AppFolder).filePath(QLatin1String(AppFolder::kVerifyAfterWritingFile)),
                     state.VerifyAfterWriting ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void TformMain::chkFirmwareUpgradeModeChange()
{
    m_ctx.session.setUpgradeMode(chkFirmwareUpgradeMode->isChecked());
}

void TformMain::menuStartFirmwareUpgradeClick()
{
    StartFirmwareUpgrade();
}

void TformMain::StartFirmwareUpgrade()
{
    setPoll(false);
    m_ctx.session.upgrade().expectBootloader();
    emit firmwareWindowWanted(QPoint(frameGeometry().left(), frameGeometry().top() + frameGeometry().height()));
    // While the bootloader runs only the firmware window works.
    if (m_ctx.session.bootloaderActive())
        EnableUSBobjects(false);
}

void TformMain::menuFirmwareUpgradeModeClick()
{
    AppState &state = m_ctx.state;
    UpgradeProcedure &upgrade = m_ctx.session.upgrade();
    // The action toggled its own mark; the mark follows the steps below.
    const bool wasMarked = !menuFirmwareUpgradeMode->isChecked();
    if (wasMarked) {
        if (m_ctx.session.bootloaderActive()) {
            // The pedal is still in its bootloader: the way out is the window.
            menuFirmwareUpgradeMode->setChecked(true);
            StartFirmwareUpgrade();
            return;
        }
        menuFirmwareUpgradeMode->setChecked(false);
        // Back to the application's line settings and its poll.
        m_ctx.session.cancelUpgradeMode();
        if (m_ctx.session.linked())
            setPoll(true);
        return;
    }
    menuFirmwareUpgradeMode->setChecked(true);
    m_keptSettings.reset();
    const bool application = m_ctx.session.linkState() == LinkState::Application;
    if (UpgradeProcedure::entersByMessage(state.DeviceFirmwareVersion) && application && !keepSettingsBeforeUpgrade()) {
        menuFirmwareUpgradeMode->setChecked(false);
        return;
    }
    m_ctx.session.setUpgradeMode(true);
    if (!UpgradeProcedure::entersByMessage(state.DeviceFirmwareVersion)) {
        state.UpgradeModeRequested = true;
        return;
    }
    const UpgradeProcedure::Entry entry = upgrade.enter(
        [this] {
            return m_ctx.dialogs().question(QStringLiteral("Keep SHIFT button on the pedal pressed and click YES."))
                == Answer::Yes;
        },
        [this] { setPoll(false); });
    if (entry == UpgradeProcedure::Entry::Declined) {
        m_ctx.session.setUpgradeMode(false);
        menuFirmwareUpgradeMode->setChecked(false);
        return;
    }
    renderGreeting(entry, QStringLiteral("Release SHIFT button and click OK."), true);
}

void TformMain::renderGreeting(UpgradeProcedure::Entry entry, const QString &greetedMessage, bool offerUpgradeMenu)
{
    switch (entry) {
    case UpgradeProcedure::Entry::Entered:
        break;
    case UpgradeProcedure::Entry::NoAnswer:
        m_ctx.dialogs().message(QStringLiteral("Connection to bootloader failed"));
        return;
    default:
        return;
    }
    m_ctx.dialogs().message(greetedMessage);
    m_ctx.session.setBootloaderLinked();
    menuStartFirmwareUpgrade->setEnabled(true);
    btnRequest->setEnabled(false);
    btnUpload->setEnabled(false);
    if (offerUpgradeMenu)
        menuFirmwareUpgrade->setEnabled(true);
    StartFirmwareUpgrade();
}

bool TformMain::requestDeviceInformation(bool quiet)
{
    const RequestResult r = RequestDeviceInfo(quiet);
    return r != RequestResult::NoAnswer && r != RequestResult::Refused;
}

void TformMain::firmwareStarted()
{
    if (m_ctx.session.upgrade().confirmRestart([this](bool quiet) { return requestDeviceInformation(quiet); }))
        offerKeptSettings();
    m_keptSettings.reset();
    setPoll(true);
}

bool TformMain::keepSettingsBeforeUpgrade()
{
    const bool polling = pollTimerOn();
    const QString folder = QDir(m_ctx.state.AppFolder).filePath(QStringLiteral("Backups"));
    const PedalSession::SettingsKept kept = m_ctx.session.keepSettings(folder, m_ctx.state.DeviceSerialNumber);
    setPoll(polling);
    if (kept.settings && !kept.error.isEmpty()) {
        m_ctx.dialogs().message(QStringLiteral("The pedal's settings could not be kept in %1: %2. The firmware upgrade "
                                               "did not start; nothing was erased.")
                                    .arg(QDir::toNativeSeparators(kept.path), kept.error));
        return false;
    }
    m_keptSettings = kept.settings;
    return true;
}

void TformMain::offerKeptSettings()
{
    ConsoleModel &log = m_ctx.console;
    const std::optional<PedalSnapshot> &now = m_ctx.session.lastAnswer();
    if (!m_keptSettings || !now)
        return;
    using Gate = RunningAlgorithm::Gate;
    const PedalSettings::Comparison before = m_keptSettings->compare(*now, Gate::Algorithm);
    if (before.differ.isEmpty()) {
        log.ConsolePrint(QStringLiteral("Settings as before the upgrade"));
        return;
    }
    const QString names = before.differ.join(QStringLiteral(", "));
    log.ConsolePrint(QStringLiteral("Settings changed by the upgrade: ") + names);
    if (m_ctx.dialogs().question(QStringLiteral("The firmware upgrade changed the pedal's settings. Put back the "
                                                "settings it had before?"))
        != Answer::Yes) {
        log.ConsolePrint(QStringLiteral("Settings left as the upgrade made them"));
        return;
    }
    PedalSettings wanted = *m_keptSettings;
    if (wanted.assignmentsKnown && !before.running.problem.isEmpty()) {
        wanted.assignmentsKnown = false;
        log.ConsolePrint(QStringLiteral("The assignments cannot be put back: the parameter addresses of the pedal's "
                                        "algorithm are not known. ") + before.running.problem);
    }
    const PedalSession::SettingsSent sent = m_ctx.session.sendSettings(wanted, before.running.parameters);
    if (sent.outcome != PedalSession::SettingsSent::Outcome::Sent) {
        log.ConsolePrint(QStringLiteral("Settings not put back: stopped at the %1 message").arg(sent.what));
        return;
    }
    // The check is the editor's own REQUEST: the windows show what the pedal holds now.
    if (!requestDeviceInformation(true) || !m_ctx.session.lastAnswer()) {
        log.ConsolePrint(QStringLiteral("Settings put back after the upgrade, not checked: the pedal did not answer"));
        return;
    }
    const QStringList still = wanted.compare(*m_ctx.session.lastAnswer(), Gate::Algorithm).differ;
    if (!still.isEmpty()) {
        log.ConsolePrint(QStringLiteral("Settings not all put back after the upgrade: %1 differ")
                             .arg(still.join(QStringLiteral(", "))));
        return;
    }
    log.ConsolePrint(QStringLiteral("Settings put back after the upgrade: ") + names);
}

bool TformMain::pollTimerOn() const
{
    return Timer_USB_Read->isEnabled();
}

void TformMain::upgradeModeEnded()
{
    menuFirmwareUpgradeMode->setChecked(false);
    menuStartFirmwareUpgrade->setEnabled(false);
    m_ctx.session.leaveUpgradeMode();
    btnRequest->setEnabled(true);
    btnUpload->setEnabled(true);
}
