// F1: what the keys and the buttons do, in a few lines.
#pragma once

#include <QList>
#include <QString>

class QAction;
class QWidget;

namespace plix {

// The help's text (rich text): every action with a key among actions, the
// keys of the window that no entry has, and what each effect button does.
QString HelpText(const QList<QAction*>& actions);

// Shows HelpText in a box over parent and returns when it is closed.
void ShowHelp(QWidget* parent, const QList<QAction*>& actions);

}  // namespace plix
