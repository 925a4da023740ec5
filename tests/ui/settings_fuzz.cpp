// plix-settings-fuzz --seed N --seconds S: settings files of hostile contents
// (every key with absurd, empty, huge, non-UTF-8 and wrong-typed values, bytes
// mutated at random) and hostile kinds (FIFOs, devices, folders, links), read
// and written as the mirror does. Every value read must be one of its key's
// own or its default, what is remembered in a file must come back, nothing
// that is no file of the mirror's own may be replaced, and nothing may wait.
// Fails with the seed and playing that broke it.
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "effects/catalogue.hpp"
#include "ui/settings.hpp"

namespace fs = std::filesystem;
using namespace plix;

namespace {

// The round being played, for the watchdog's message.
volatile sig_atomic_t playing = 0;

extern "C" void Hung(int) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "plix-settings-fuzz: round %d waited 10 s\n", static_cast<int>(playing));
  if (n > 0) (void)!write(2, line, static_cast<size_t>(n));
  _exit(1);
}

[[noreturn]] void Fail(unsigned seed, const std::string& what) {
  std::fprintf(stderr, "plix-settings-fuzz: seed %u, round %d: %s\n", seed, static_cast<int>(playing), what.c_str());
  std::exit(1);
}

const char* const kKeys[] = {"source", "effect", "mirror", "followFace", "saveDir", "sound"};

std::string Value(std::mt19937& random) {
  static const char* const kValues[] = {
      "", "0", "-1", "9", "10", "2147483648", "-2147483649", "99999999999999999999999", "1e308", "nan", "inf",
      "0x10", "true", "false", "TRUE", "1", "yes", "banana", "/", "/tmp", "relative/dir", "/dev/zero",
      "\xff\xfe\xfd", "\xc3\x28", "\xed\xa0\x80", "@ByteArray()", "@ByteArray(\\0/x)", "@Variant(\\0\\0\\0\\x7f)",
      "@Variant(\\0\\0\\0\\n\\0\\0\\0\\x2)", "@Size(1 2)", "@Rect(1 2 3 4)", "a, b, c", "\"unterminated",
      "\\x41\\u0000", "%2F%25", "640x480@30", "0x0@0", "-640x-480@-30", "640x480@nan", "65536x65536@1e300",
      "x@", "@", "\\", ";comment", "[group]"};
  std::string value;
  switch (random() % 4) {
    case 0:
      value = std::string(1 + random() % 200000, static_cast<char>('a' + random() % 26));
      break;
    case 1:
      for (size_t n = random() % 64; n > 0; --n) value += static_cast<char>(random() % 256);
      break;
    default:
      value = kValues[random() % std::size(kValues)];
  }
  // A line break ends the value; the rest is a line of its own.
  return value;
}

std::string Contents(std::mt19937& random) {
  std::string text;
  for (size_t lines = random() % 24; lines > 0; --lines) {
    switch (random() % 6) {
      case 0:
        text += random() % 2 ? "[General]\n" : "[cameraFormats]\n";
        break;
      case 1:
        text += "[chooser]\n";
        break;
      case 2:
        text += "v4l2%3A%2Fdev%2Fvideo0=" + Value(random) + "\n";
        break;
      default:
        text += std::string(random() % 8 == 0 ? Value(random) : kKeys[random() % std::size(kKeys)]) + "=" +
                Value(random) + "\n";
    }
  }
  // Bytes changed, dropped or doubled at random.
  for (size_t n = text.empty() ? 0 : random() % 4; n > 0; --n) {
    const size_t at = random() % text.size();
    if (random() % 2) {
      text[at] = static_cast<char>(random() % 256);
    } else {
      text.insert(at, text.substr(at, random() % 16));
    }
  }
  return text;
}

// What a special file at path is, to see that it stays so: 0 for a regular file or nothing.
mode_t Kind(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return 0;
  return st.st_mode & S_IFMT;
}

// Puts a settings file of a hostile kind at path; false when it is an ordinary one.
bool MakeHostileKind(std::mt19937& random, const std::string& path, const std::string& aside) {
  switch (random() % 10) {
    case 0:
      return mkfifo(path.c_str(), 0600) == 0;
    case 1:
      return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, random() % 2 ? 3 : 5)) == 0;
    case 2:
      return fs::create_directory(path);
    case 3:
      return mkfifo(aside.c_str(), 0600) == 0 && symlink(aside.c_str(), path.c_str()) == 0;
    case 4:
      std::ofstream(aside, std::ios::binary) << "[General]\neffect=1\n";
      return symlink(aside.c_str(), path.c_str()) == 0;
    case 5:
      return symlink(path.c_str(), path.c_str()) == 0;
    default:
      return false;
  }
}

void CheckRemembered(unsigned seed, const Remembered& r) {
  if (r.effect < 0 || r.effect >= kEffectCount) Fail(seed, "effect " + std::to_string(r.effect));
  for (const std::string* path : {&r.source, &r.saveDir}) {
    if (path->size() >= PATH_MAX || path->find('\0') != std::string::npos) Fail(seed, "a path that is none");
  }
  if (!r.saveDir.empty() && r.saveDir[0] != '/') Fail(seed, "a save folder that is not absolute: " + r.saveDir);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned seed = 1;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--seconds") {
      seconds = std::strtod(argv[i + 1], nullptr);
    } else {
      std::fprintf(stderr, "usage: plix-settings-fuzz [--seed N] [--seconds S]\n");
      return 2;
    }
  }
  char scratch[] = "/tmp/plix-settings-fuzz-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  const std::string home = scratch;
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  QCoreApplication app(argc, argv);
  std::signal(SIGALRM, Hung);
  const std::string folder = home + "/config/plix", path = folder + "/plix mirror.conf", aside = home + "/aside";
  const QStringList filters = {QStringLiteral("Pictures (*.png *.jpg)"), QStringLiteral("Videos (*.mp4)")};
  Camera camera;
  camera.key = "v4l2:/dev/video0";
  camera.formats = {{320, 240, 30}, {640, 480, 30}, {640, 480, 30000.0 / 1001}};
  std::mt19937 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    playing = ++rounds;
    alarm(10);
    fs::remove_all(folder);
    fs::remove(aside);
    fs::create_directories(folder);
    const bool hostileKind = MakeHostileKind(random, path, aside);
    if (!hostileKind) std::ofstream(path, std::ios::binary) << Contents(random);
    const mode_t kind = Kind(path);

    CheckRemembered(seed, Recall());
    const CameraFormat format = CameraFormatFor(camera);
    if (std::find(camera.formats.begin(), camera.formats.end(), format) == camera.formats.end()) {
      Fail(seed, "a camera format the camera does not offer");
    }
    const ChooserPlace place = RecallChooser(QStringLiteral("chooser"), filters);
    if (!place.folder.isEmpty() && !QFileInfo(place.folder).isDir()) Fail(seed, "a chooser folder that is none");
    if (!place.filter.isEmpty() && !filters.contains(place.filter)) Fail(seed, "a filter the chooser lacks");

    // Remembered, then read back: the same where the file is one, and a special file left as it was.
    Remembered kept;
    kept.source = random() % 2 ? "/tmp/picture \xff.png" : "0";
    kept.effect = static_cast<int>(random() % kEffectCount);
    kept.mirror = random() % 2;
    kept.followFace = random() % 2;
    kept.saveDir = random() % 2 ? "" : "/tmp/plix \xfe";
    kept.sound = random() % 2;
    Remember(kept);
    RememberCameraFormat(camera, camera.formats[random() % camera.formats.size()]);
    RememberChooser(QStringLiteral("chooser"), {QString::fromStdString(home), filters[random() % 2]});
    const Remembered back = Recall();
    CheckRemembered(seed, back);
    if (Kind(path) != kind) Fail(seed, "the settings file's kind changed");
    if (!hostileKind && (back.source != kept.source || back.effect != kept.effect || back.mirror != kept.mirror ||
                         back.followFace != kept.followFace || back.saveDir != kept.saveDir ||
                         back.sound != kept.sound)) {
      Fail(seed, "what was remembered did not come back");
    }
    if (aside.size() && fs::is_regular_file(aside)) {
      std::ifstream in(aside);
      if (std::string(std::istreambuf_iterator<char>(in), {}) != "[General]\neffect=1\n") {
        Fail(seed, "written through a link");
      }
    }
    alarm(0);
  }
  fs::remove_all(home);
  std::printf("plix-settings-fuzz: seed %u, %d settings files in %.0f s\n", seed, rounds, seconds);
  return 0;
}
