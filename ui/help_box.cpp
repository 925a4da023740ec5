/*
 * Builds the help as rich text in two tables, one of keys and one of effect buttons, and shows it
 * in a modal box. KeyRows walks the actions and their submenus, so a shortcut changed there shows
 * up here by itself; the fixed rows cover input that is not read from an action.
 */
#include "ui/help_box.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>

#include "effects/catalogue.hpp"
#include "ui/effect_titles.hpp"

namespace plix {

namespace {

// The context of the help's texts.
struct HelpBox {
  Q_DECLARE_TR_FUNCTIONS(plix::HelpBox)
};

// Takes plain text and escapes it here; both values go in with one arg call, so a "%2" inside a
// key is not taken for a place marker.
QString Row(const QString& key, const QString& what) {
  return QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;%2</td></tr>").arg(key.toHtmlEscaped(), what.toHtmlEscaped());
}

// The actions with a key, those of submenus too, each once.
void KeyRows(const QList<QAction*>& actions, QString* rows) {
  for (const QAction* action : actions) {
    // Comes before the shortcut test, since an entry that opens a submenu may have no key itself.
    if (action->menu() != nullptr) KeyRows(action->menu()->actions(), rows);
    if (action->shortcut().isEmpty()) continue;
    QStringList keys;
    for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::NativeText);
    keys.removeDuplicates();  // Enter and Return may have one name
    *rows += Row(keys.join(QStringLiteral(", ")), action->iconText());
  }
}

}  // namespace

QString HelpText(const QList<QAction*>& actions) {
  QString keys;
  KeyRows(actions, &keys);
  keys += Row(HelpBox::tr("Double click"), HelpBox::tr("Full screen, and back"));
  keys += Row(HelpBox::tr("Right click"), HelpBox::tr("The menu with everything the mirror does"));
  keys += Row(HelpBox::tr("Tab, Space"), HelpBox::tr("Move between the buttons, press the one with the focus"));
  keys += Row(HelpBox::tr("Escape"), HelpBox::tr("Closes what is open over the picture, leaves full screen, else ends the program"));
  QString buttons;
  for (int i = 0; i < kButtonEffectCount; ++i) buttons += Row(EffectLabel(i), EffectTitle(i));
  // keys and buttons are already markup, so only the two headings are escaped.
  return QStringLiteral("<p>%1</p><table>%2</table><p>%3</p><table>%4</table>")
      .arg(HelpBox::tr("Keys").toHtmlEscaped(), keys, HelpBox::tr("The buttons on the right choose the effect:").toHtmlEscaped(),
           buttons);
}

void ShowHelp(QWidget* parent, const QList<QAction*>& actions) {
  QMessageBox box(QMessageBox::NoIcon, HelpBox::tr("plix mirror help"), HelpText(actions), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::RichText);
  box.exec();
}

}  // namespace plix
