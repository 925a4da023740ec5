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
  // Scales the frame down to the tile size once (nearest neighbour), then
  // applies every effect to a copy of the small picture; the buffers and the
  // geometric effects' tables are kept from one frame to the next.
  void Update(const cv::Mat& frame, cv::Size tile);

  const cv::Mat& tile(int i) const { return tiles_[i]; }

  // The size the tiles are made at to fill a cell: the cell's own, but never
  // more than a quarter of the frame's side, so that the grid's cost stays a
  // small share of the frame's whatever the screen; larger cells stretch them.
  static cv::Size TileSize(cv::Size frame, cv::Size cell) {
    return cv::Size(std::min(cell.width, std::max(1, frame.width / kGridColumns)),
                    std::min(cell.height, std::max(1, frame.height / kGridColumns)));
  }

  // The effect index a tile shows; -1 for the plain picture.
  static int EffectOfTile(int tile) { return tile - 1; }

 private:
  std::array<cv::Mat, kGridTiles> tiles_;
  RemapTables tables_;  // of the geometric effects at the tile size
};

}  // namespace plix
