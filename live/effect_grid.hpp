// Every effect at a glance: one small picture per effect, made from the same frame.
#pragma once

#include <algorithm>
#include <array>

#include <opencv2/core.hpp>

#include "effects/catalogue.hpp"
#include "effects/remap.hpp"
#include "pipeline/render_frame.hpp"

namespace plix {

// Tile 0 holds the plain picture, tile 1 + i the effect of index i.
constexpr int kGridTiles = kEffectCount + 1;
// Laid out four to a row, in three rows.
constexpr int kGridColumns = 4, kGridRows = 3;

class EffectGrid {
 public:
  // Makes each effect's picture of the whole frame, its faces circled already,
  // as choosing the effect would show it (the faces the effects are handed,
  // followed or not, as the live picture's), and scales it down to the tile
  // size; the plain picture is the frame scaled down. The buffers and the geometric effects' tables are
  // kept from one frame to the next.
  void Update(const cv::Mat& frame, const Faces& faces, cv::Size tile);

  const cv::Mat& tile(int i) const { return tiles_[i]; }

  // The size the tiles are made at to fill a cell: the cell's own, but never
  // more than the frame's, which larger cells stretch.
  static cv::Size TileSize(cv::Size frame, cv::Size cell) {
    return cv::Size(std::max(1, std::min(cell.width, frame.width)), std::max(1, std::min(cell.height, frame.height)));
  }

  // The effect index a tile shows; -1 for the plain picture.
  static int EffectOfTile(int tile) { return tile - 1; }

 private:
  std::array<cv::Mat, kGridTiles> tiles_;
  cv::Mat full_;  // one effect's picture at the frame's size
  RemapTables tables_;  // of the geometric effects at the frame's size
};

}  // namespace plix
