// The mirror's Source menu as a test reads and uses it.
#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

#include <gtest/gtest.h>

#include "ui/mirror_dialog.hpp"

namespace plix::test {

// The Source menu as it opens: each entry's text, with "*" in front of the checked one.
inline QStringList SourceEntries(const CMirthcamDlg& dialog) {
  for (QMenu* menu : dialog.findChildren<QMenu*>()) {
    if (menu->title() != "Source") continue;
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isChecked() ? "*" : "") + action->text();
    return texts;
  }
  return {};
}

// Triggers the Source menu's entry with the given text.
inline void ChooseSource(const CMirthcamDlg& dialog, const QString& text) {
  SourceEntries(dialog);
  for (QMenu* menu : dialog.findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) {
      if (menu->title() == "Source" && action->text() == text) return action->trigger();
    }
  }
  ADD_FAILURE() << "no entry " << text.toStdString();
}

}  // namespace plix::test
