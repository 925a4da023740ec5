// New files take free names and never overwrite.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/new_file.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

// Checks CreateNewFile in scratch folders on the real file system: the path it returns, the empty
// file it leaves there and the error it reports when a folder cannot take one. The first test
// fills taken files with their own names, so reading them back through Contents shows any
// overwrite as changed text.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CreateNewFile, TakesTheFirstFreeNameAndLeavesTakenOnesAlone) {
  struct Case {
    std::vector<std::string> taken;
    std::string made;
  };
  // Numbering starts at 2 and the first gap wins: with shot.png and shot-3.png taken the answer is
  // shot-2.png, not shot-4.png. Only the full name counts as taken, so shot.jpg does not block
  // shot.png.
  const Case cases[] = {
      {{}, "shot.png"},
      {{"shot.png"}, "shot-2.png"},
      {{"shot.png", "shot-2.png"}, "shot-3.png"},
      {{"shot.png", "shot-3.png"}, "shot-2.png"},
      {{"shot.jpg", "shot"}, "shot.png"},
  };
  int round = 0;
  for (const Case& c : cases) {
    // The round number gives each case its own folder, so files made for one case take no names in
    // the next.
    const std::string folder = test::ScratchPath("names-" + std::to_string(++round));
    std::filesystem::create_directories(folder);
    for (const std::string& name : c.taken) std::ofstream(folder + "/" + name) << name;
    std::string error;
    EXPECT_EQ(folder + "/" + c.made, CreateNewFile(folder, "shot", ".png", &error)) << error;
    EXPECT_EQ(0u, std::filesystem::file_size(folder + "/" + c.made));
    for (const std::string& name : c.taken) EXPECT_EQ(name, Contents(folder + "/" + name));
  }
}

TEST(CreateNewFile, EveryCallGetsAFileOfItsOwn) {
  const std::string folder = test::ScratchPath("many");
  std::filesystem::create_directories(folder);
  std::vector<std::string> made;
  std::string error;
  for (int i = 0; i < 5; ++i) made.push_back(CreateNewFile(folder, "clip", ".mp4", &error));
  EXPECT_EQ((std::vector<std::string>{folder + "/clip.mp4", folder + "/clip-2.mp4", folder + "/clip-3.mp4",
                                      folder + "/clip-4.mp4", folder + "/clip-5.mp4"}),
            made);
}

TEST(CreateNewFile, AFolderThatCannotTakeFilesIsReportedWithThePath) {
  const std::string notAFolder = test::ScratchPath("plain-file");
  std::ofstream(notAFolder) << "x";
  struct Case {
    std::string folder;
    std::string error;
  };
  // The message names the first path tried, shot.png inside the folder, followed by the system's
  // error text.
  const Case cases[] = {
      {notAFolder, notAFolder + "/shot.png: Not a directory"},
      {notAFolder + "-missing", notAFolder + "-missing/shot.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ("", CreateNewFile(c.folder, "shot", ".png", &error));
    EXPECT_EQ(c.error, error);
  }
}

}  // namespace
}  // namespace plix
