/*
 * Builds the ordered list of places to look for the cascade file and tries them in turn, so an
 * earlier place wins over a later one.
 */
#include "detect/cascade_paths.hpp"

#include <algorithm>
#include <filesystem>

#include "detect/face_marker.hpp"

namespace plix {

const char kInstalledCascade[] = PLIX_INSTALLED_CASCADE;

std::vector<std::string> CascadePaths() {
  namespace fs = std::filesystem;
  // Passing an error code keeps these calls from throwing; without a current directory the bare
  // file name is used.
  std::error_code error;
  const fs::path here = fs::current_path(error);
  std::vector<std::string> paths{(error ? fs::path() : here) / kCascadeFileName};
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) paths.push_back((program.parent_path() / kCascadeFileName).string());
  paths.push_back(kInstalledCascade);
  // A program started from its own folder, or installed, looks at a place once.
  std::vector<std::string> distinct;
  for (std::string& path : paths) {
    // Keeps the first occurrence, so the order of preference survives.
    if (std::find(distinct.begin(), distinct.end(), path) == distinct.end()) distinct.push_back(std::move(path));
  }
  return distinct;
}

std::unique_ptr<Cascade> LoadFirstCascade(const std::vector<std::string>& paths, std::vector<std::string>* failures) {
  failures->clear();
  for (const std::string& path : paths) {
    std::string why;
    // On success, the failures list still holds the reasons for the paths tried before.
    if (std::unique_ptr<Cascade> cascade = LoadCascade(path, &why)) return cascade;
    failures->push_back(path + ": " + why);
  }
  return nullptr;
}

}  // namespace plix
