#pragma once

#include "Services.h"

struct AppState;
class ConsoleModel;
class EffectModel;
class PedalSession;

// What every window is handed: the seams, the state, the console, the
// pedal and the effect. No window is handed another: the editor joins the windows that
// work together.
struct Context {
    Services services;
    AppState &state;
    ConsoleModel &console;
    PedalSession &session;
    // The effect's values and controls, its history and compare.
    EffectModel &effect;

    Dialogs &dialogs() const { return services.dialogs; }
    Clock &clock() const { return services.clock; }
};
