/*
 * Defines both names from PLIX_EFFECT, which must expand to a string literal.
 */
#include "frei0r/plugin_effect.hpp"

namespace plix {

const char kPluginEffect[] = PLIX_EFFECT;
const char kPluginName[] = "plix-" PLIX_EFFECT;

}  // namespace plix
