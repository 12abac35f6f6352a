#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The link to the pedal, one value: not linked; linked to the pedal's
// application; linked to its bootloader, which answered the synchronisation
// and has not been told to start the firmware since; writing an image.
enum class LinkState { Unlinked, Application, Bootloader, Upgrading };

// The editor-wide values, owned by the Editor and handed to every window.
struct AppState {
    // Application folder and flags
    QString AppFolder;
    bool ShowUpdateMessageAtStartup = true;
    bool ReportUSBErrorsSetting = false;
    // Firmware upgrades read the written flash back before the pedal starts it.
    bool VerifyAfterWriting = false;

    // Versions
    QString CurrentAppVersion;
    // The server's answer to the version check (empty until it arrives).
    QString NewAppVersion;
    int LatestFirmwareVersion = 0;
    int LatestAlgorithmVersion = 0;

    // "Upgrade Mode" ticked while unlinked: it waits for the link (the legacy
    // path). The link itself and the mode are the pedal session's.
    bool UpgradeModeRequested = false;

    // Set when the main window closes: every wait for the pedal ends at once.
    bool Quitting = false;

    // Device information
    QString DeviceSerialNumber;
    QString DeviceFirmwareVersion = QStringLiteral("0");
    QString DeviceAlgorithmVersion;
    QString DeviceEffectNumber;
    int InstrumentRange = 0;

    // Catalogue
    QStringList ResourceLines;
    QString CurrentEffectName;
};
