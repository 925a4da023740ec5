// Where the cascade data file is looked for, and loading the first that serves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "detect/cascade.hpp"

namespace plix {

// Where an installed program's cascade lies (share/plix/plix.dat under the prefix).
extern const char kInstalledCascade[];

// kCascadeFileName in the current directory, then in the folder of the running
// program, then kInstalledCascade, each place once; absolute where the folders are known.
std::vector<std::string> CascadePaths();

// The cascade of the first path that loads; null when none does, with one
// "path: reason" line per path in *failures.
std::unique_ptr<Cascade> LoadFirstCascade(const std::vector<std::string>& paths, std::vector<std::string>* failures);

}  // namespace plix
