// What tells the ten plugins apart: each is the one wrapper linked with its own
// plugin_effect.cpp, built with PLIX_EFFECT set to a catalogue name.
#pragma once

namespace plix {

extern const char kPluginEffect[];  // the effect's name in the catalogue
extern const char kPluginName[];    // "plix-" and that name: the plugin's name in every host

}  // namespace plix
