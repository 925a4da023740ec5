// What the mirror remembers from one run to the next: the window's own state,
// the reset, and the whole program started again with and without options.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

std::string SettingsFile(const TestHome& home) { return home.path + "/config/plix/plix mirror.conf"; }

// Settings files of every kind that is not one: a window comes up with the
// defaults without waiting, and closing it writes nothing through the link
// and replaces nothing that is not a file of its own.
TEST(Settings, ASettingsFileThatIsNoFileIsNeitherWaitedOnNorReplaced) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool (*make)(const std::string& path, const std::string& aside);
    bool (*intact)(const std::string& path, const std::string& aside);
    int effect;  // what is read: a link to a file is read, never written through
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600) == 0; },
       [](const std::string& p, const std::string&) { return fs::is_fifo(p); }, kDefaultEffect},
      {"device", [](const std::string& p, const std::string&) {
         return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
       },
       [](const std::string& p, const std::string&) { return fs::is_character_file(p); }, kDefaultEffect},
      {"link to a file", [](const std::string& p, const std::string& aside) {
         std::ofstream(aside) << "[General]\neffect=3\n";
         return symlink(aside.c_str(), p.c_str()) == 0;
       },
       [](const std::string& p, const std::string& aside) {
         std::ifstream in(aside);
         return fs::is_symlink(p) && std::string(std::istreambuf_iterator<char>(in), {}) == "[General]\neffect=3\n";
       },
       3},
      {"link to a FIFO", [](const std::string& p, const std::string& aside) {
         return mkfifo(aside.c_str(), 0600) == 0 && symlink(aside.c_str(), p.c_str()) == 0;
       },
       [](const std::string& p, const std::string& aside) { return fs::is_symlink(p) && fs::is_fifo(aside); },
       kDefaultEffect},
      {"folder", [](const std::string& p, const std::string&) { return fs::create_directory(p); },
       [](const std::string& p, const std::string&) { return fs::is_directory(p) && fs::is_empty(p); },
       kDefaultEffect},
  };
  const cv::Mat picture = test::StructuredPicture(40, 30);
  for (const Case& c : cases) {
    TestHome home;
    fs::create_directories(home.path + "/config/plix");
    const std::string path = SettingsFile(home), aside = home.path + "/aside";
    if (!c.make(path, aside)) {
      ASSERT_STREQ("device", c.what) << "only a device needs the right to make one";
      continue;
    }
    const Remembered remembered = Recall();
    EXPECT_EQ(c.effect, remembered.effect) << c.what;
    EXPECT_EQ("", remembered.source) << c.what;
    {
      test::FakeStillPictureUi ui;
      CMirthcamDlg dialog(test::Playing(picture), nullptr, &ui);
      dialog.SetEffect(FindEffect("mosaic"));
      dialog.reject();
    }
    ForgetRemembered(false);
    EXPECT_TRUE(c.intact(path, aside)) << c.what;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.path + "/config/plix")) left.push_back(entry.path().filename());
    EXPECT_EQ(std::vector<std::string>{"plix mirror.conf"}, left) << c.what << ": no temporary left";
  }
}

// The program itself with its settings file a FIFO: its window comes up and SIGTERM ends it.
TEST(Settings, TheMirrorStartsWithItsSettingsFileAFifo) {
  TestHome home;
  std::filesystem::create_directories(home.path + "/config/plix");
  ASSERT_EQ(0, mkfifo(SettingsFile(home).c_str(), 0600));
  QProcess mirror;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  mirror.setProcessEnvironment(environment);
  mirror.start(QStringLiteral(PLIX_MIRROR), {"--source", QString::fromStdString(test::DataPath("coffee.png"))});
  ASSERT_TRUE(mirror.waitForStarted());
  // A writer can open the FIFO without waiting only while a reader has it open.
  QTest::qWait(3000);
  const int writer = open(SettingsFile(home).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_EQ(-1, writer) << "the mirror waits on its settings";
  if (writer >= 0) close(writer);
  mirror.terminate();
  ASSERT_TRUE(mirror.waitForFinished(10000)) << "still waiting on the FIFO";
  EXPECT_EQ(QProcess::NormalExit, mirror.exitStatus());
  EXPECT_EQ(143, mirror.exitCode()) << mirror.readAllStandardError().toStdString();
  EXPECT_TRUE(std::filesystem::is_fifo(SettingsFile(home)));
}

// Every key with a value that is none of its own gives that key's default.
TEST(Settings, EveryKeyFallsBackToItsDefaultOnAValueThatIsNotOne) {
  TestHome home;
  const std::string tooLong(5000, 'a');
  const char* const junk[] = {"", "banana", "-1", "99999999999999999999", "1e308", "nan", "\xff\xfe",
                              "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)", "@ByteArray(\\0)", "a\\0b",
                              "relative/dir", "true false", "(1, 2)"};
  for (const char* value : junk) {
    std::filesystem::create_directories(home.path + "/config/plix");
    std::ofstream file(SettingsFile(home), std::ios::binary | std::ios::trunc);
    for (const char* key : {"source", "effect", "mirror", "followFace", "saveDir", "sound"}) {
      file << key << "=" << value << "\n";
    }
    file << "[cameraFormats]\nv4l2%3A%2Fdev%2Fvideo0=" << value << "\n[chooser]\nfolder=" << value
         << "\nfilter=" << value << "\n";
    file.close();
    const Remembered r = Recall();
    EXPECT_EQ(kDefaultEffect, r.effect) << value;
    EXPECT_FALSE(r.mirror) << value;
    EXPECT_FALSE(r.followFace) << value;
    EXPECT_TRUE(r.sound) << value;
    EXPECT_TRUE(r.saveDir.empty() || r.saveDir[0] == '/') << value;
    EXPECT_EQ(std::string::npos, r.source.find('\0')) << value;
    Camera camera;
    camera.key = "v4l2:/dev/video0";
    camera.formats = {{640, 480, 30}, {320, 240, 30}};
    EXPECT_EQ(DefaultCameraFormat(camera.formats), CameraFormatFor(camera)) << value;
    const ChooserPlace place = RecallChooser(QStringLiteral("chooser"), {QStringLiteral("Pictures (*.png)")});
    EXPECT_EQ(QString(), place.folder) << value;
    EXPECT_EQ(QString(), place.filter) << value;
  }
  // And too long a path, the file too large to be the mirror's.
  {
    std::ofstream file(SettingsFile(home), std::ios::binary | std::ios::trunc);
    file << "saveDir=/" << tooLong << "\nsource=/" << tooLong << "\nmirror=true\n" << std::string(2 << 20, '#');
  }
  EXPECT_EQ("", Recall().saveDir);
  EXPECT_FALSE(Recall().mirror);
  {
    std::ofstream file(SettingsFile(home), std::ios::binary | std::ios::trunc);
    file << "saveDir=/" << tooLong << "\nsource=/" << tooLong << "\n";
  }
  EXPECT_EQ("", Recall().saveDir);
  EXPECT_EQ("", Recall().source);
}

}  // namespace
}  // namespace plix
