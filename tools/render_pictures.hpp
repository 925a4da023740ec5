// The renderer's pictures: one picture file into another, and every picture of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/render_frame.hpp"
#include "tools/progress.hpp"

namespace plix {

// The extensions of the picture formats a render writes.
const std::vector<std::string>& PictureExtensions();

// Renders the picture at input into output, whose extension chooses the
// format; pictures of more than maxPixels pixels are refused. False, with the
// one-line message, on failure; output is then untouched.
[[nodiscard]] bool RenderPicture(const FrameStyle& style, int64_t maxPixels, const std::string& input,
                                 const std::string& output, std::string* message);

// A folder's render: every picture directly inside input, into the folder output.
struct FolderRender {
  std::string input, output;
  unsigned jobs = 0;  // pictures rendered at once; 0: one per core
  int64_t maxPixels = 0;
  bool verbose = false;  // name the files passed over
};

// Renders every picture file of the folder under the same name, `jobs` at a
// time; each picture that fails is one line on progress. Other files are
// passed over. False when any picture failed (message empty) or the folders
// cannot be read or made (message set).
[[nodiscard]] bool RenderFolder(const FolderRender& folder, const FrameStyle& style, Progress& progress,
                                std::string* message);

}  // namespace plix
