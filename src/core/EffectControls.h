#pragma once

#include "Parameters.h"

#include <array>
#include <cstdint>

// What the effect window's controls show, without the window: each knob's
// angle, each switch, list and box. The effect model keeps it; the window
// draws it.
struct EffectControls {
    std::array<int, param::Count> angle{}; // knob parameters only, 0 for the others
    bool wave = false, split = false, limitRange = false, noiseGate = false, attackSlow = false;
    bool dominantCut = false, highCut = false;
    int pitchIndex = 0; // in the harmonic pitch list, 0 = "-12"
    bool bypass = false;
    int tuning = 0;                // in the tuning list, 0 = "No Tuning Selected"
    int semitones = 5;             // in the semitones list, 5 = "0"
    std::array<int, 5> assigned{}; // in each assignment list, 0 = "Not Assigned"
    bool shortPressPreset = false; // footswitch: a short press changes the preset (else bypass)
    bool longPressBypass = false;  // footswitch: a long press switches bypass (else changes the preset)
    // What the Attack switch's label says: it changes only when the switch
    // sends, so it can lag behind the switch after a readout.
    bool attackCaptionSlow = false;

    // As the window is made.
    static EffectControls initial();
    static bool isKnob(int parameter);
    static std::uint32_t knobScale(int parameter);

    bool operator==(const EffectControls &) const = default;
};
