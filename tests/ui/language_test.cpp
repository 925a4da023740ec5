// The window in Simplified Chinese and in English: the program's own texts and
// the toolkit's translated as the locale asks, the fixed texts as they are.

#include <fstream>
#include <sstream>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/about_dialog.hpp"
#include "ui/keeper.hpp"
#include "ui/language.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/photo_booth.hpp"

namespace plix {
namespace {

QStringList MenuTexts(const CMirthcamDlg& dialog) {
  QStringList texts;
  for (QAction* action : dialog.findChild<QMenu*>()->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

// The texts every language shows alike.
void ExpectFixedTexts(const CMirthcamDlg& dialog) {
  EXPECT_EQ("plix mirror", dialog.windowTitle());
  for (int i = 0; i < kButtonEffectCount; ++i) {
    EXPECT_EQ(QString::fromUtf8(kEffects[i].label), qobject_cast<QPushButton*>(dialog.GetDlgItem(EffectButtonId(i)))->text());
  }
  EXPECT_EQ("&About plix mirror...", MenuTexts(dialog).last());
  CAboutDlg about;
  EXPECT_EQ("About plix mirror", about.windowTitle());
}

// Each case runs in a process of its own (ctest): its translators stay installed to its end.
TEST(Language, EnglishIsTheTextsAsWrittenAndFindsNoTranslation) {
  EXPECT_FALSE(InstallTranslations(*QCoreApplication::instance(), QLocale(QLocale::English, QLocale::UnitedStates)));
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(nullptr, nullptr, &ui);
  EXPECT_EQ("Find faces in a &picture...", MenuTexts(dialog).first());
  EXPECT_EQ("Convex mirror", dialog.GetDlgItem(IDC_CONVEX)->toolTip());
  ExpectFixedTexts(dialog);
}

TEST(Language, ChineseTranslatesTheMenusTooltipsAndTheToolkitsDialogs) {
  ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)));
  test::FakeStillPictureUi ui;
  CMirthcamDlg dialog(nullptr, nullptr, &ui);
  const QStringList menu = MenuTexts(dialog);
  EXPECT_EQ("在图片中查找人脸(&P)...", menu.first());
  EXPECT_TRUE(menu.contains("保存图片"));
  EXPECT_TRUE(menu.contains("3 秒后拍照")) << "the count in its place";
  EXPECT_EQ("凸面镜", dialog.GetDlgItem(IDC_CONVEX)->toolTip());
  EXPECT_EQ("凸镜 – 凸面镜", dialog.GetDlgItem(IDC_CONVEX)->accessibleName());
  EXPECT_TRUE(test::Hint(dialog).startsWith("没有画面来源。")) << test::Hint(dialog).toStdString();
  ExpectFixedTexts(dialog);
  // The toolkit's own buttons, as its dialogs show them.
  EXPECT_EQ("确定", QCoreApplication::translate("QPlatformTheme", "OK"));
}

TEST(Language, EveryTextOfTheChineseTranslationIsTranslated) {
  std::ifstream file(PLIX_TRANSLATION);
  ASSERT_TRUE(file) << PLIX_TRANSLATION;
  std::stringstream text;
  text << file.rdbuf();
  const std::string ts = text.str();
  EXPECT_NE(std::string::npos, ts.find("<message"));
  EXPECT_EQ(std::string::npos, ts.find("type=\"unfinished\""));
  EXPECT_EQ(std::string::npos, ts.find("type=\"obsolete\""));
}

}  // namespace
}  // namespace plix
