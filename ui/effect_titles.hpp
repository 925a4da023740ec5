// What each effect is called in the user's language, beside its button's fixed label.
#pragma once

#include <QString>

class QWidget;

namespace plix {

// The effect's name in the user's language ("Convex mirror"); the plain
// picture's ("Original") for any index outside the catalogue.
QString EffectTitle(int index);

// The label shown for the effect: the button's own, or "Original" for the plain picture.
QString EffectLabel(int index);

// Gives a control that stands for an effect its tooltip and accessible
// description (the effect's name) and an accessible name that starts with its label.
void DescribeEffect(QWidget& control, int index);

}  // namespace plix
