#include "EffectControls.h"

#include <algorithm>

namespace {

using namespace param;

constexpr std::array<int, 12> kKnobs = {Dry, SubMix, Minus1Oct, Minus2Oct, LowPass, HighPass, FirstHarmonic, Range,
                                        InputLevel, WaveClip, DryHPF, NoiseGateThreshold};

} // namespace

EffectControls EffectControls::initial()
{
    EffectControls c;
    for (int p : kKnobs)
        c.angle[static_cast<std::size_t>(p)] = -135;
    c.angle[LowPass] = -138;
    c.angle[HighPass] = -128;
    c.angle[Range] = -126;
    c.angle[DryHPF] = -126;
    return c;
}

bool EffectControls::isKnob(int parameter)
{
    return std::find(kKnobs.begin(), kKnobs.end(), parameter) != kKnobs.end();
}

std::uint32_t EffectControls::knobScale(int parameter)
{
    switch (parameter) {
    case LowPass:
        return kLowPassScale;
    case HighPass:
        return kHighPassScale;
    case Range:
        return kRangeScale;
    default:
        return kKnobScale;
    }
}
