// Files written whole or not at all, whatever the output already is.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/whole_file.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::ScratchPath(std::string("whole-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "/");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string dir_;
};

const std::vector<unsigned char> kBytes = {'n', 'e', 'w'};

TEST_F(WholeFile, ReplacesWhatThePathNamesAndKeepsItsPermissions) {
  const mode_t mask = umask(022);
  umask(mask);
  struct Case {
    const char* what;
    const char* link;    // the path written, a symbolic link to `target` when not null
    const char* target;  // the file that gets the bytes
    bool exists;         // the target is there before, with mode 0640
  };
  const Case cases[] = {
      {"new file", nullptr, "new.png", false},
      {"existing file", nullptr, "old.png", true},
      {"link to a file", "link.png", "linked.png", true},
      {"link to a file not there yet", "dangling.png", "later.png", false},
      {"link into a subfolder", "deep.png", "sub/deep-target.png", true},
  };
  fs::create_directories(dir_ + "sub");
  for (const Case& c : cases) {
    const std::string target = dir_ + c.target;
    if (c.exists) {
      std::ofstream(target) << "old";
      chmod(target.c_str(), 0640);
    }
    std::string path = target;
    if (c.link != nullptr) {
      path = dir_ + c.link;
      ASSERT_EQ(0, symlink(c.target, path.c_str())) << c.what;  // relative to the link's folder
    }
    std::string why;
    ASSERT_TRUE(WriteWhole(path, kBytes, &why)) << c.what << ": " << why;
    EXPECT_EQ("new", Contents(target)) << c.what;
    EXPECT_EQ(c.exists ? 0640 : (0666 & ~mask), Mode(target)) << c.what;
    if (c.link != nullptr) {
      EXPECT_TRUE(fs::is_symlink(path)) << c.what;
    }
  }
  // No temporary file is left behind.
  EXPECT_EQ((std::set<std::string>{"new.png", "old.png", "link.png", "linked.png", "dangling.png", "later.png",
                                   "deep.png", "sub"}),
            Names(dir_));
  EXPECT_EQ(std::set<std::string>{"deep-target.png"}, Names(dir_ + "sub"));
}

TEST_F(WholeFile, RefusesWhatCannotBeReplacedAndLeavesItAlone) {
  fs::create_directories(dir_ + "folder.png");
  ASSERT_EQ(0, mkfifo((dir_ + "fifo.png").c_str(), 0600));
  ASSERT_EQ(0, symlink("loop.png", (dir_ + "loop.png").c_str()));
  const char* paths[] = {"folder.png", "fifo.png", "loop.png", "missing/out.png"};
  for (const char* name : paths) {
    std::string why;
    EXPECT_FALSE(WriteWhole(dir_ + name, kBytes, &why)) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
  EXPECT_EQ((std::set<std::string>{"folder.png", "fifo.png", "loop.png"}), Names(dir_));
  EXPECT_TRUE(fs::is_empty(dir_ + "folder.png"));
}

TEST_F(WholeFile, TemporaryNameIsShortWhateverTheOutputsName) {
  const std::string name = std::string(250, 'x') + ".png";
  std::string why;
  ASSERT_TRUE(WriteWhole(dir_ + name, kBytes, &why)) << why;
  EXPECT_EQ("new", Contents(dir_ + name));
  const auto pending = PendingFile::Create(dir_ + name, &why);
  ASSERT_TRUE(pending) << why;
  const std::string temporary = fs::path(pending->temporary()).filename();
  EXPECT_EQ('.', temporary[0]);
  EXPECT_EQ(".png", fs::path(temporary).extension());
  EXPECT_LE(temporary.size(), 12u);
}

TEST_F(WholeFile, PendingFileGoesAwayUnlessCommitted) {
  const std::string out = dir_ + "out.mkv";
  std::string temporary;
  {
    std::string why;
    const auto pending = PendingFile::Create(out, &why);
    ASSERT_TRUE(pending) << why;
    temporary = pending->temporary();
    EXPECT_TRUE(fs::exists(temporary));
  }
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(WholeFile, InterruptedProcessLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const std::string out = dir_ + "out.mp4";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveTemporariesOnSignal();
      std::string why;
      const auto pending = PendingFile::Create(out, &why);
      if (!pending) _exit(2);
      const std::string& name = pending->temporary();
      if (write(ready[1], name.c_str(), name.size() + 1) < 0) _exit(2);
      for (;;) pause();
    }
    close(ready[1]);
    char name[4096] = {};
    ASSERT_GT(read(ready[0], name, sizeof name), 1);
    close(ready[0]);
    EXPECT_TRUE(fs::exists(name));
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(128 + signal, WEXITSTATUS(status));
    EXPECT_FALSE(fs::exists(name)) << signal;
    EXPECT_TRUE(fs::is_empty(dir_)) << signal;
  }
}

}  // namespace
}  // namespace plix
