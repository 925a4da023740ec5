// Files written whole or not at all, whatever the output already is, and new
// files that take free names and never overwrite.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/whole_file.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

namespace fs = std::filesystem;

// Exercises WriteWhole, PendingFile, WriteNewFile, CreateNewFile and GrowingFile on real files,
// links, FIFOs and child processes. The fixture gives each test an empty folder, and the tests
// then compare content, permissions and often the complete folder listing, so that a forgotten
// temporary file fails them. A pending file is created beside nothing visible at the output path,
// written, and only then committed; several tests step in between these calls. Signal and crash
// cases run in a child process, and the parent looks at what was left on disk.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists direct entries only, subfolders and names starting with a dot included, so a leftover
// temporary shows up in a comparison. The set makes the order of the directory irrelevant.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Follows symbolic links, so for a link this is the mode of its target. The mask drops the file
// type and keeps the permission, set-id and sticky bits.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

// The folder is named after the running test, so tests do not see each other's files. dir_ ends in
// a slash, and names are appended to it directly.
class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::ScratchPath(std::string("whole-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "/");
    // An earlier run may have left files here, and they would upset the tests that compare the
    // whole listing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string dir_;
};

const std::vector<unsigned char> kBytes = {'n', 'e', 'w'};

// The umask can only be read by setting it, so it is set and put back at once. With a umask of 022
// a new file gets 0666 & ~022 = 0644.
mode_t NewFileMode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

TEST_F(WholeFile, ReplacesWhatThePathNamesAndKeepsItsPermissions) {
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
      // Set by chmod because the mode of a file just created depends on the umask. With a umask of
      // 022 a new file would get 0644, so 0640 afterwards shows that the old permissions were
      // carried over.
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
    EXPECT_EQ(c.exists ? 0640 : NewFileMode(), Mode(target)) << c.what;
    if (c.link != nullptr) {
      // The bytes must go to the target while the link stays a link; a rename onto the link's own
      // path would have put a regular file in its place.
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
  // This link points to itself, so following it never reaches a file.
  ASSERT_EQ(0, symlink("loop.png", (dir_ + "loop.png").c_str()));
  const char* paths[] = {"folder.png", "fifo.png", "loop.png", "missing/out.png"};
  for (const char* name : paths) {
    std::string why;
    EXPECT_FALSE(WriteWhole(dir_ + name, kBytes, &why)) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
  // The missing folder is absent from this list too: a failed write neither creates folders nor
  // leaves a temporary file.
  EXPECT_EQ((std::set<std::string>{"folder.png", "fifo.png", "loop.png"}), Names(dir_));
  EXPECT_TRUE(fs::is_empty(dir_ + "folder.png"));
}

// A file of the program's own (its settings, a cached thumbnail) is never
// written through a link, nor over a special file, also one that appears
// between making the pending file and committing it.
TEST_F(WholeFile, AFileOfItsOwnIsNotWrittenThroughALinkNorOverASpecialFile) {
  std::ofstream(dir_ + "target") << "old";
  ASSERT_EQ(0, symlink("target", (dir_ + "link").c_str()));
  ASSERT_EQ(0, symlink("absent", (dir_ + "dangling").c_str()));
  // Making a device node usually needs privileges. Where the call fails, the device case is
  // skipped and the rest of the test still runs.
  const bool device = mknod((dir_ + "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  for (const char* name : {"link", "dangling", "null"}) {
    if (std::string(name) == "null" && !device) continue;
    std::string why;
    EXPECT_FALSE(WriteWhole(dir_ + name, kBytes, &why, Links::kRefuse)) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
  EXPECT_EQ("old", Contents(dir_ + "target"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "dangling"));
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dir_ + "absent"));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(dir_ + "null"));
  }

  // What the path has become by the time of the commit counts.
  const struct {
    const char* what;
    // Puts something at the path while the pending file waits. Returns 0 on success, as the system
    // calls inside do.
    int (*make)(const std::string& path);
  } meanwhile[] = {
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600); }},
      {"link", [](const std::string& path) { return symlink("target", path.c_str()); }},
  };
  for (const auto& m : meanwhile) {
    const std::string path = dir_ + "own-" + m.what;
    std::string why;
    // The path is still free here, so Create succeeds; only the check made by Commit can notice
    // what arrives later.
    const auto file = PendingFile::Create(path, &why, Links::kRefuse);
    ASSERT_TRUE(file) << why;
    ASSERT_TRUE(file->Write(kBytes, &why)) << why;
    ASSERT_EQ(0, m.make(path)) << m.what;
    EXPECT_FALSE(file->Commit(&why)) << m.what;
    // symlink_status looks at the link itself. Plain status would follow it to "target", a regular
    // file, and fail the link case although nothing was replaced.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path))) << m.what;
  }
  EXPECT_EQ("old", Contents(dir_ + "target"));

  // A new file of its own with the bits asked for.
  std::string why;
  const auto own = PendingFile::Create(dir_ + "private", &why, Links::kRefuse);
  ASSERT_TRUE(own) << why;
  // The mode is asked for before the commit, so the file already has it when it appears under its
  // final name.
  own->SetMode(0600);
  ASSERT_TRUE(own->Write(kBytes, &why) && own->Commit(&why)) << why;
  EXPECT_EQ(0600u, Mode(dir_ + "private"));
  EXPECT_EQ("new", Contents(dir_ + "private"));
}

TEST_F(WholeFile, TemporaryNameIsShortWhateverTheOutputsName) {
  // The name is 250 + 4 = 254 characters long, just under the usual limit of 255 bytes. A
  // temporary name built by adding to it would soon be too long to create.
  const std::string name = std::string(250, 'x') + ".png";
  std::string why;
  ASSERT_TRUE(WriteWhole(dir_ + name, kBytes, &why)) << why;
  EXPECT_EQ("new", Contents(dir_ + name));
  // Left uncommitted so that its temporary name can be examined; the finished file of the same
  // name is already there.
  const auto pending = PendingFile::Create(dir_ + name, &why);
  ASSERT_TRUE(pending) << why;
  const std::string temporary = fs::path(pending->temporary()).filename();
  EXPECT_EQ('.', temporary[0]);
  EXPECT_EQ(".png", fs::path(temporary).extension());
  // The leading dot and ".png" take 5 of the 12 characters, which leaves at most 7 for the part
  // between them.
  EXPECT_LE(temporary.size(), 12u);
}

TEST_F(WholeFile, PendingFileGoesAwayUnlessCommitted) {
  const std::string out = dir_ + "out.mkv";
  std::string temporary;
  {
    std::string why;
    const auto pending = PendingFile::Create(out, &why);
    ASSERT_TRUE(pending) << why;
    // Copied out, because the pending file is destroyed at the end of this block and the name is
    // needed to check that its file went too.
    temporary = pending->temporary();
    EXPECT_TRUE(fs::exists(temporary));
  }
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(WholeFile, InterruptedProcessLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    UniqueFd readyRead, readyWrite;
    // The pipe carries the temporary's name from child to parent and also serves as the ready
    // signal: once the name arrives, the handlers are installed and the file exists.
    ASSERT_TRUE(OpenPipe(&readyRead, &readyWrite));
    const std::string out = dir_ + "out.mp4";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveTemporariesOnSignal();
      std::string why;
      const auto pending = PendingFile::Create(out, &why);
      // _exit ends the child at once, so it never returns into the test runner as a second copy of
      // it.
      if (!pending) _exit(2);
      const std::string& name = pending->temporary();
      // The extra byte is the terminating zero, so the parent can use what it reads as a C string.
      if (write(readyWrite.get(), name.c_str(), name.size() + 1) < 0) _exit(2);
      for (;;) pause();
    }
    // The parent must drop its own write end. Otherwise a child that died early would leave the
    // read below waiting forever instead of returning 0.
    readyWrite.reset();
    char name[4096] = {};
    ASSERT_GT(read(readyRead.get(), name, sizeof name), 1);
    readyRead.reset();
    EXPECT_TRUE(fs::exists(name));
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The child must leave through an exit, not be killed by the signal. The status follows the
    // shell's convention: 130 for SIGINT (2) and 143 for SIGTERM (15).
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(128 + signal, WEXITSTATUS(status));
    EXPECT_FALSE(fs::exists(name)) << signal;
    EXPECT_TRUE(fs::is_empty(dir_)) << signal;
  }
}

// The two ways to make a new file: empty for a writer that fills it as it goes,
// or whole with its content; each returns the path, empty on failure.
struct NewFileMaker {
  const char* name;
  std::string (*make)(const std::string& folder, const std::string& stem, const std::string& extension,
                      std::string* error);
  std::string content;  // what the made file holds
};
// Both entries fit a plain function pointer: the lambda captures nothing, since kBytes is at
// namespace scope.
const NewFileMaker kNewFileMakers[] = {
    {"CreateNewFile", CreateNewFile, ""},
    {"WriteNewFile",
     [](const std::string& folder, const std::string& stem, const std::string& extension, std::string* error) {
       return WriteNewFile(folder, stem, extension, kBytes, error);
     },
     "new"},
};

TEST_F(WholeFile, NewFilesTakeTheFirstFreeNameAndLeaveTakenOnesAlone) {
  struct Case {
    std::set<std::string> taken;
    std::string made;
  };
  const Case cases[] = {
      {{}, "shot.png"},
      {{"shot.png"}, "shot-2.png"},
      {{"shot.png", "shot-2.png"}, "shot-3.png"},
      {{"shot.png", "shot-3.png"}, "shot-2.png"},
      {{"shot.jpg", "shot"}, "shot.png"},
  };
  // Counts on across both makers, so the second one does not find the first one's files: five
  // cases each give names-1 to names-10.
  int round = 0;
  for (const NewFileMaker& maker : kNewFileMakers) {
    for (const Case& c : cases) {
      const std::string folder = dir_ + "names-" + std::to_string(++round);
      fs::create_directories(folder);
      for (const std::string& name : c.taken) std::ofstream(folder + "/" + name) << name;
      std::string error;
      EXPECT_EQ(folder + "/" + c.made, maker.make(folder, "shot", ".png", &error)) << maker.name << ": " << error;
      EXPECT_EQ(maker.content, Contents(folder + "/" + c.made)) << maker.name;
      EXPECT_EQ(NewFileMode(), Mode(folder + "/" + c.made)) << maker.name;
      for (const std::string& name : c.taken) EXPECT_EQ(name, Contents(folder + "/" + name)) << maker.name;
      // The expected listing is the taken names plus the one made, which also catches temporary
      // files.
      std::set<std::string> names = c.taken;
      names.insert(c.made);
      EXPECT_EQ(names, Names(folder)) << maker.name << ": nothing else is left behind";
    }
  }
}

TEST_F(WholeFile, EveryNewFileIsOneOfItsOwn) {
  for (const NewFileMaker& maker : kNewFileMakers) {
    // A folder for each maker, so both start counting from clip.mp4.
    const std::string folder = dir_ + maker.name;
    fs::create_directories(folder);
    std::vector<std::string> made;
    std::string error;
    for (int i = 0; i < 5; ++i) made.push_back(maker.make(folder, "clip", ".mp4", &error));
    EXPECT_EQ((std::vector<std::string>{folder + "/clip.mp4", folder + "/clip-2.mp4", folder + "/clip-3.mp4",
                                        folder + "/clip-4.mp4", folder + "/clip-5.mp4"}),
              made)
        << maker.name;
  }
}

TEST_F(WholeFile, AFolderThatCannotTakeNewFilesIsReportedWithThePath) {
  const std::string notAFolder = dir_ + "plain-file";
  std::ofstream(notAFolder) << "x";
  struct Case {
    std::string folder;
    std::string error;
  };
  const Case cases[] = {
      {notAFolder, notAFolder + "/shot.png: Not a directory"},
      {notAFolder + "-missing", notAFolder + "-missing/shot.png: No such file or directory"},
  };
  for (const NewFileMaker& maker : kNewFileMakers) {
    for (const Case& c : cases) {
      std::string error;
      EXPECT_EQ("", maker.make(c.folder, "shot", ".png", &error)) << maker.name;
      EXPECT_EQ(c.error, error) << maker.name;
    }
  }
}

// A growing file ends on its last whole piece after a failed write and after
// a crash, and one whose folder is removed is made again with what it held.
TEST_F(WholeFile, AGrowingFileStaysWholeAndNamed) {
  // Writes straight to the descriptor, so the file object learns what is whole only from
  // MarkWhole. The descriptor is asked for anew on each call, as it need not be the same after
  // KeepNamed.
  auto write = [](const GrowingFile& file, const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(file.fd(), bytes.data(), bytes.size()));
  };
  std::string error;
  const std::string path = dir_ + "sub/growing.mp4";
  fs::create_directories(dir_ + "sub");
  std::unique_ptr<GrowingFile> file = GrowingFile::Open(path, &error);
  ASSERT_TRUE(file) << error;
  write(*file, "whole");
  file->MarkWhole();
  write(*file, "half");
  // Back from 9 bytes to the 5 marked whole. The next write must land at offset 5 as well; at 9 it
  // would leave a gap of zeros.
  file->CutToWhole();
  write(*file, "+more");
  file->MarkWhole();
  // Removes the name while the descriptor stays open, so KeepNamed has to make the folder and file
  // again with the 10 bytes of "whole+more".
  fs::remove_all(dir_ + "sub");
  ASSERT_TRUE(file->KeepNamed(&error)) << error;
  write(*file, "+after");
  ASSERT_TRUE(file->Close(&error)) << error;
  EXPECT_EQ("whole+more+after", Contents(path));

  for (const int signal : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(signal, test::SignalEndingChild([&] {
      // The path still holds the finished file from above, and later the previous round's; the
      // content expected below leaves no room for that old text.
      std::unique_ptr<GrowingFile> crashing = GrowingFile::Open(path, &error);
      if (!crashing || ::write(crashing->fd(), "whole", 5) != 5) return;
      crashing->MarkWhole();
      if (::write(crashing->fd(), "half", 4) != 4) return;
      // At this point 9 bytes are written and 5 marked whole. No destructor gets to run, so the
      // cut to "whole" has to happen on the way out of the crash.
      raise(signal);
    }));
    EXPECT_EQ("whole", Contents(path));
  }
}

}  // namespace
}  // namespace plix
