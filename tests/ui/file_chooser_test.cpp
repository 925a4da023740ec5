// The mirror's file chooser, headless: its filters and the folder and filter it remembers.

#include <string>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/test_support.hpp"
#include "tests/support/window_support.hpp"
#include "ui/desktop_still_picture_ui.hpp"

namespace plix {
namespace {

using test::ModalHandler;

TEST(FileChooser, TheChooserKeepsItsFiltersAndOpensWithTheOneLastUsed) {
  const QString folder = QString::fromStdString(test::ScratchPath("chooser"));
  QDir().mkpath(folder);
  ASSERT_TRUE(cv::imwrite((folder + "/a.png").toStdString(), test::StructuredPicture(8, 8)));
  struct Seen {
    QStringList filters;
    QString filter;
    QString folder;
  };
  // One run of the mirror: the chooser is opened, the PNG filter and the picture chosen.
  auto run = [&] {
    Seen seen;
    ModalHandler<QFileDialog> chooser([&](QFileDialog* dialog) {
      seen = {dialog->nameFilters(), dialog->selectedNameFilter(), dialog->directory().absolutePath()};
      dialog->selectNameFilter("PNG (*.png)");
      dialog->setDirectory(folder);
      // Typed by its name, as a user would: the folder's listing may still be loading.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_TRUE(name);
      name->setText("a.png");
      static_cast<QDialog*>(dialog)->accept();
    });
    DesktopStillPictureUi ui(nullptr);
    std::string path;
    EXPECT_TRUE(ui.ChoosePicture(&path));
    EXPECT_EQ((folder + "/a.png").toStdString(), path);
    return seen;
  };
  const Seen firstRun = run();
  EXPECT_EQ(PictureFilters(), firstRun.filters);
  EXPECT_EQ(PictureFilters().first(), firstRun.filter);
  const Seen nextRun = run();
  EXPECT_EQ(PictureFilters(), nextRun.filters) << "the list and its order stay";
  EXPECT_EQ("PNG (*.png)", nextRun.filter);
  EXPECT_EQ(folder, nextRun.folder);
}

}  // namespace
}  // namespace plix
