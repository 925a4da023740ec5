// F1's help headless: every key the window has and every effect button, from the window's own entries.

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/help_box.hpp"
#include "ui/mirror_dialog.hpp"

namespace plix {
namespace {

using test::ModalHandler;

TEST(HelpBox, NamesEveryKeyAndWhatEachButtonDoes) {
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(nullptr, nullptr, &ui);
  QString text;
  ModalHandler<QMessageBox> box([&](QMessageBox* help) {
    text = help->text();
    help->close();
  });
  // F1 from the window, as a user presses it.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(dialog.GetDlgItem(IDC_CONVEX), Qt::Key_F1);
  ASSERT_TRUE(box.handled());
  for (const char* key : {"Enter", "Ctrl+S", "Ctrl+T", "Ctrl+R", "Ctrl+C", "Ctrl+E", "Ctrl+G", "Ctrl+Shift+V", "F11",
                          "F1", "Shift+F10", "Escape", "Double click", "Right click"}) {
    EXPECT_TRUE(text.contains(QStringLiteral("<b>") + key)) << key;
  }
  EXPECT_EQ(1, text.count("Enter")) << "Enter and Return are one key";
  for (int i = 0; i < kButtonEffectCount; ++i) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(kEffects[i].label))) << kEffects[i].name;
  }
  EXPECT_TRUE(text.contains("Convex mirror"));
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace plix
