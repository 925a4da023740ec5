// Snapshots: whole PNG files under free names, and nothing under a name when writing is cut short.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "live/snapshot.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

// Exercises SaveSnapshot through the files it leaves in a scratch folder, listed sorted because
// directory iteration has no set order. One test saves twice around a planted file; the other has
// a forked child killed in mid-write, and the parent then inspects the folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveSnapshot, WritesThePictureUnderAFreeNameInAFolderMadeForIt) {
  const std::string folder = test::ScratchPath("shots/new");
  const cv::Mat picture = test::StructuredPicture(31, 17);
  std::string error;
  EXPECT_EQ(folder + "/shot.png", SaveSnapshot(picture, folder, "shot", &error)) << error;
  // Takes the next numbered name, so the second save finds both shot.png and shot-2.png in use and
  // must move on to shot-3.png.
  std::ofstream(folder + "/shot-2.png") << "taken";
  EXPECT_EQ(folder + "/shot-3.png", SaveSnapshot(picture, folder, "shot", &error)) << error;
  // '-' sorts before '.', which puts shot.png last.
  EXPECT_EQ((std::vector<std::string>{"shot-2.png", "shot-3.png", "shot.png"}), Names(folder));
  std::ifstream taken(folder + "/shot-2.png");
  EXPECT_EQ("taken", std::string(std::istreambuf_iterator<char>(taken), {}));
  for (const char* name : {"/shot.png", "/shot-3.png"}) {
    EXPECT_TRUE(test::SamePixels(picture, cv::imread(folder + name, cv::IMREAD_UNCHANGED))) << name;
  }
}

TEST(SaveSnapshot, ACrashWhileWritingLeavesNothingUnderTheName) {
  const std::string folder = test::ScratchPath("crash");
  std::filesystem::create_directories(folder);
  const cv::Mat picture = test::StructuredPicture(64, 48);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The process dies in the middle of the write, as at a crash or a power cut.
    const rlimit noCore{0, 0}, small{1000, 1000};
    setrlimit(RLIMIT_CORE, &noCore);
    // Writing past 1000 bytes of a file now raises SIGXFSZ, whose default action ends the process.
    // Set in the child only, since the limit covers the whole process.
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    SaveSnapshot(picture, folder, "shot", &error);
    // Reached only if the save returns; the parent then sees a normal exit and its signal check
    // fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was cut short";
  // Hidden leftovers are accepted, as is an empty folder.
  for (const std::string& name : Names(folder)) EXPECT_EQ('.', name[0]) << name << " left behind";
}

}  // namespace
}  // namespace plix
