// What the mirror remembers from one run to the next: the window's own state,
// the reset, and the whole program started again with and without options.

#include <filesystem>
#include <memory>
#include <string>

#include <QAction>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "effects/catalogue.hpp"
#include "tests/support/still_picture_support.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/keeper.hpp"
#include "ui/mirror_dialog.hpp"
#include "ui/settings.hpp"

namespace plix {
namespace {

using test::TestHome;

TEST(Settings, TheWindowsStateIsRememberedWhenItClosesAndResetForgetsIt) {
  TestHome home;
  const cv::Mat picture = test::StructuredPicture(40, 30);
  const std::string saveDir = home.path + "/my pictures";
  {
    test::FakeStillPictureUi ui;
    CMirthcamDlg dialog(test::Playing(picture), nullptr, &ui);
    dialog.SetEffect(FindEffect("mosaic"));
    dialog.SetMirrored(true);
    dialog.SetFollowFace(true);
    dialog.keeper().SetSaveDir(saveDir);
    dialog.keeper().soundAction()->setChecked(false);
    dialog.reject();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path + "/config/plix/plix mirror.conf"));
  const Remembered remembered = Recall();
  EXPECT_EQ("picture.png", remembered.source);
  EXPECT_EQ(FindEffect("mosaic"), remembered.effect);
  EXPECT_TRUE(remembered.mirror);
  EXPECT_TRUE(remembered.followFace);
  EXPECT_EQ(saveDir, remembered.saveDir);
  EXPECT_FALSE(remembered.sound);
  {
    // The next window comes up as the last one closed, its button pressed.
    test::FakeStillPictureUi ui;
    const CMirthcamDlg next(test::Playing(picture), nullptr, &ui);
    EXPECT_EQ(FindEffect("mosaic"), next.effect());
    EXPECT_TRUE(qobject_cast<QPushButton*>(next.GetDlgItem(IDC_MOSAIC))->isChecked());
    EXPECT_TRUE(next.mirrored());
    EXPECT_TRUE(next.followsFace());
    EXPECT_EQ(saveDir, next.keeper().saveDir());
    EXPECT_FALSE(next.keeper().soundAction()->isChecked());
  }
  // An effect without a button is remembered like the others, and comes back with no button pressed.
  {
    test::FakeStillPictureUi ui;
    CMirthcamDlg dialog(test::Playing(picture), nullptr, &ui);
    dialog.SetEffect(FindEffect("privacy"));
    dialog.SetFollowFace(false);
    dialog.reject();
  }
  EXPECT_EQ(FindEffect("privacy"), Recall().effect);
  EXPECT_FALSE(Recall().followFace);
  {
    test::FakeStillPictureUi ui;
    const CMirthcamDlg next(test::Playing(picture), nullptr, &ui);
    EXPECT_EQ(FindEffect("privacy"), next.effect());
    for (int id = IDC_CONVEX; id < kEffectButtonsEnd; ++id) {
      EXPECT_FALSE(qobject_cast<QPushButton*>(next.GetDlgItem(id))->isChecked()) << id;
    }
  }

  // Nonsense in the file gives the defaults, never an effect the catalogue lacks.
  {
    const std::unique_ptr<QSettings> store = MirrorSettings();
    QSettings& settings = *store;
    settings.setValue(QStringLiteral("effect"), kEffectCount);
  }
  EXPECT_EQ(kDefaultEffect, Recall().effect);

  // "Reset settings": forgotten, and this run is not remembered either.
  test::FakeStillPictureUi ui;
  CMirthcamDlg again(test::Playing(picture), nullptr, &ui);
  ForgetRemembered(true);
  again.reject();
  const Remembered fresh = Recall();
  EXPECT_EQ("", fresh.source);
  EXPECT_EQ(kDefaultEffect, fresh.effect);
  EXPECT_FALSE(fresh.mirror);
  EXPECT_FALSE(fresh.followFace);
  EXPECT_EQ("", fresh.saveDir);
  EXPECT_TRUE(fresh.sound);
}

// The program itself, started and ended (SIGTERM) in a test home: what the
// last run left comes back, what the command line gives wins and is remembered.
TEST(Settings, SurviveARestartAndTheCommandLineWins) {
  TestHome home;
  const std::string picture = test::DataPath("coffee.png");
  const auto run = [&](const QStringList& args) {
    // Ended before its window is up, the program has nothing to remember yet:
    // on a busy machine it is given longer and started again.
    for (int wait = 2000; wait <= 16000; wait *= 2) {
      QProcess mirror;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      mirror.setProcessEnvironment(environment);
      mirror.start(QStringLiteral(PLIX_MIRROR), args);
      EXPECT_TRUE(mirror.waitForStarted());
      QTest::qWait(wait);
      mirror.terminate();
      EXPECT_TRUE(mirror.waitForFinished(20000));
      if (mirror.exitStatus() == QProcess::CrashExit) continue;
      EXPECT_EQ(143, mirror.exitCode()) << mirror.readAllStandardError().toStdString();
      break;
    }
    return Recall();
  };
  const std::string first = home.path + "/first", second = home.path + "/second";
  Remembered left = run({"--source", QString::fromStdString(picture), "--mirror", "--save-dir",
                         QString::fromStdString(first)});
  EXPECT_EQ(picture, left.source);
  EXPECT_TRUE(left.mirror);
  EXPECT_EQ(first, left.saveDir);
  EXPECT_EQ(kDefaultEffect, left.effect);
  // As if mosaic had been chosen: it comes back only if the window takes it.
  MirrorSettings()->setValue(QStringLiteral("effect"), FindEffect("mosaic"));
  left = run({"--save-dir", QString::fromStdString(second)});
  EXPECT_EQ(picture, left.source) << "remembered, opened, and remembered again";
  EXPECT_TRUE(left.mirror);
  EXPECT_EQ(second, left.saveDir);
  EXPECT_EQ(FindEffect("mosaic"), left.effect);
  left = run({"--reset", "--source", QString::fromStdString(picture)});
  EXPECT_EQ(picture, left.source);
  EXPECT_FALSE(left.mirror);
  EXPECT_EQ("", left.saveDir);
  EXPECT_EQ(kDefaultEffect, left.effect);
}

}  // namespace
}  // namespace plix
