#pragma once

#include "EffectModel.h"
#include "Parameters.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

struct Context;
class ClockTimer;
class KnobControl;
class SwitchControl;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QRadioButton;

// The effect settings window: one control per effect parameter, the
// assignment of parameters to the pedal's spare controls, the footswitch
// behaviour and the tuning. Shown beside the main window.
class TformFXsettings : public QWidget {
    Q_OBJECT
public:
    explicit TformFXsettings(Context &context);
    ~TformFXsettings() override;

    // The effect this window shows and changes.
    EffectModel &model() { return m_model; }
    // The model's twenty parameters.
    EffectParameterSet &EffectParameters;

    // --- controls
    KnobControl *dialDry, *dialMinus1Oct, *dialSubMix, *dialMinus2Oct, *dialLowPass, *dialHighPass, *dialRange,
        *dialDryHPF, *dialInputLevel, *dialClipWave, *dial1stHarmonic, *dialNoiseGateThreshold;
    SwitchControl *swtWave, *swtSplit, *swtBypass, *swtLimitRange, *swtAttack, *swtNoiseGateStatus;
    QLabel *lblAttack;
    QComboBox *cmbGuitarTuning, *cmbSemitonesVariation, *cmbVariableWavePitch;
    QCheckBox *chkDominantNoteCut, *chkHighNoteCut;
    QComboBox *cmbAssignCtrlUNO, *cmbAssignCtrlDUE, *cmbAssignCtrlTRE, *cmbAssignCtrlQUATTRO, *cmbAssignRemote;
    QRadioButton *chkChangePresetLongPress, *chkBypassLongPress, *chkBypassShortPress, *chkChangePresetShortPress;
    QButtonGroup *FtswLongPress, *FtswShortPress;
    QFrame *Rectangle1, *Rectangle2, *Rectangle3, *Line1, *Line2;
    ClockTimer *Timer1;

    // --- operations
    void FormShow();
    bool ReadParameterAddresses(const QString &firstLine);
    void EnableEffectControls(bool enabled);
    // The assignable parameters to their defaults, written to the pedal.
    void setDefaultAssignableParameterValues();
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

    // The knob of a knob-driven parameter, or nullptr.
    KnobControl *knobOf(int parameter) const;

signals:
    // Knob messages that waited for Timer1 were written.
    void knobWritten();
    // Ctrl+Shift+P: the debug console.
    void consoleWanted();
    // Ctrl+Z, Ctrl+Y, Ctrl+B: the main window's Edit menu.
    void undoWanted();
    void redoWanted();
    void compareWanted();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Knob {
        KnobControl *control;
        int parameter;
        std::uint32_t fullScale;
    };
    void createControls();
    void layoutControls();
    void setUpKnobs();
    void setTabOrderByLayout();
    void connectHandlers();
    // Every control shows what the model says, without running its handler.
    void render();
    void comparingChanged(bool on);

    Context &m_ctx;
    EffectModel &m_model;
    std::vector<Knob> m_knobs;
    std::array<QComboBox *, 5> m_assignBoxes{};
    QLabel *lblComparing = nullptr;
};
