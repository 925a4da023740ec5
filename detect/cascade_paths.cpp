/*
 * Builds an ordered list of candidate files and tries them in turn, so the order decides which
 * cascade wins.
 */
#include "detect/cascade_paths.hpp"

#include <filesystem>

#include "detect/face_marker.hpp"

namespace plix {

std::vector<std::string> CascadePaths() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  std::vector<std::string> paths{(error ? fs::path() : here) / kCascadeFileName};
  // Success clears error, so a failed current_path above does not rule out this second path.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::string beside = (program.parent_path() / kCascadeFileName).string();
    if (beside != paths.front()) paths.push_back(beside);
  }
  return paths;
}

std::unique_ptr<Cascade> LoadFirstCascade(const std::vector<std::string>& paths, std::vector<std::string>* failures) {
  failures->clear();
  for (const std::string& path : paths) {
    std::string why;
    if (std::unique_ptr<Cascade> cascade = LoadCascade(path, &why)) return cascade;
    // These reasons stay in *failures even when a later path loads.
    failures->push_back(path + ": " + why);
  }
  return nullptr;
}

}  // namespace plix
