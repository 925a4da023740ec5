/*
 * Turns an effect's catalogue index into the words shown for it: a translated title or the
 * button's label. The titles stand in a table parallel to kEffects, and a compile-time check holds
 * the two in the same order, so one index serves both. An index outside the catalogue stands for
 * the plain picture.
 */
#include "ui/effect_titles.hpp"

#include <iterator>

#include <QCoreApplication>
#include <QWidget>

#include "effects/catalogue.hpp"

namespace plix {

namespace {

// The English titles, by the catalogue's renderer names, translated when shown.
constexpr struct {
  const char* name;
  const char* title;
} kTitles[] = {
    {"convex", QT_TRANSLATE_NOOP("plix::EffectTitle", "Convex mirror")},
    {"concave", QT_TRANSLATE_NOOP("plix::EffectTitle", "Concave mirror")},
    {"squeeze", QT_TRANSLATE_NOOP("plix::EffectTitle", "Squeeze")},
    {"swirl", QT_TRANSLATE_NOOP("plix::EffectTitle", "Swirl")},
    {"sketch", QT_TRANSLATE_NOOP("plix::EffectTitle", "Sketch")},
    {"noise", QT_TRANSLATE_NOOP("plix::EffectTitle", "Noise")},
    {"blinds", QT_TRANSLATE_NOOP("plix::EffectTitle", "Blinds")},
    {"emboss", QT_TRANSLATE_NOOP("plix::EffectTitle", "Emboss")},
    {"negative", QT_TRANSLATE_NOOP("plix::EffectTitle", "Negative")},
    {"mosaic", QT_TRANSLATE_NOOP("plix::EffectTitle", "Mosaic")},
    {"privacy", QT_TRANSLATE_NOOP("plix::EffectTitle", "Private background")},
};
const char kOriginal[] = QT_TRANSLATE_NOOP("plix::EffectTitle", "Original");

// Compares the sizes first, then the names place by place, so two swapped entries stop the build
// just as a missing one does.
constexpr bool EveryEffectTitled() {
  if (std::size(kTitles) != kEffects.size()) return false;
  for (int i = 0; i < kEffectCount; ++i) {
    if (!catalogue_check::SameText(kTitles[i].name, kEffects[i].name)) return false;
  }
  return true;
}
static_assert(EveryEffectTitled(), "a title for every effect of the catalogue, in its order");

// The context must be the one the titles were marked with above; under another the lookup finds
// nothing and returns the English text.
QString Translated(const char* text) { return QCoreApplication::translate("plix::EffectTitle", text); }

}  // namespace

QString EffectTitle(int index) {
  return Translated(index >= 0 && index < kEffectCount ? kTitles[index].title : kOriginal);
}

QString EffectLabel(int index) {
  return index >= 0 && index < kEffectCount ? QString::fromUtf8(kEffects[index].label) : Translated(kOriginal);
}

void DescribeEffect(QWidget& control, int index) {
  const QString label = EffectLabel(index);
  const QString title = EffectTitle(index);
  control.setToolTip(title);
  control.setAccessibleDescription(title);
  // The plain picture has the same text for both, which would otherwise be read out twice.
  control.setAccessibleName(title == label ? label : label + QStringLiteral(" – ") + title);
}

}  // namespace plix
