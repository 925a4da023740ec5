// The About box headless: "Reset settings" asks before it forgets.

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/window_support.hpp"
#include "ui/about_dialog.hpp"
#include "ui/settings.hpp"

namespace plix {
namespace {

using test::ModalHandler;

// Each answer gets a fresh round. The handler is set up before the click because handled() is
// checked as soon as mouseClick returns, so the box has to be answered during the click itself.
TEST(AboutDialog, ResetSettingsAsksFirstAndForgetsOnlyWhenTold) {
  for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Reset}) {
    // Written again each round, as the Reset answer clears it. The test can tell kept from
    // forgotten only while 5 differs from kDefaultEffect.
    Remember({"", 5, true, false, "", true});
    CAboutDlg about;
    about.show();
    // Relies on the reset button being the last one created; the text check catches a change of
    // order.
    QPushButton* reset = about.findChildren<QPushButton*>().last();
    ASSERT_EQ("&Reset settings", reset->text());
    QString question;
    ModalHandler<QMessageBox> box([&](QMessageBox* asked) {
      question = asked->text();
      asked->button(answer)->click();
    });
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_TRUE(box.handled());
    EXPECT_TRUE(question.startsWith("Forget")) << question.toStdString();
    const bool forgotten = answer == QMessageBox::Reset;
    EXPECT_EQ(forgotten ? kDefaultEffect : 5, Recall().effect);
    EXPECT_EQ(forgotten, !reset->isEnabled());
    EXPECT_EQ(forgotten ? "Settings reset" : "&Reset settings", reset->text());
  }
}

}  // namespace
}  // namespace plix
