/*
 * Recolours blocks of a frame in place: bars, cells, or all that lies away from the faces. Each
 * block takes the colour of its top left pixel, read before the block is written. Privacy runs
 * Mosaic on a copy and takes pixels from there. Band and cell must be positive, or the loops never
 * advance.
 */
#include <cstdint>

#include "effects/pixel.hpp"
#include "tests/reference/reference.hpp"

namespace plix::reference {

void Blinds(cv::Mat& frame, int band) {
  const int w = frame.cols, h = frame.rows;
  if (w == 0) return;  // no column 0 to take a colour from
  for (int y = 0; y < h; y += 2 * band) {
    // A stripe that does not fit whole ends the routine, even where its bar would fit.
    if (y + 2 * band > h) return;
    const cv::Scalar colour = ReadPixel(frame, y, 0);
    for (int i = y; i < y + band; ++i) {
      for (int x = 0; x < w; ++x) WritePixel(frame, i, x, colour);
    }
  }
}

void Mosaic(cv::Mat& frame, int cell) {
  const int w = frame.cols, h = frame.rows;
  for (int y = 0; y < h; y += cell) {
    for (int x = 0; x < w; x += cell) {
      if (y + cell > h || x + cell > w) break;
      const cv::Scalar colour = ReadPixel(frame, y, x);
      for (int i = y; i < y + cell; ++i) {
        for (int j = x; j < x + cell; ++j) {
          // The cell's first row and column keep their own pixels: a cell of 3 recolours 4 of 9.
          if (i != y && j != x) WritePixel(frame, i, j, colour);
        }
      }
    }
  }
}

void Privacy(cv::Mat& frame, int cell, const Circles& circles) {
  cv::Mat mosaic = frame.clone();
  Mosaic(mosaic, cell);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      bool face = false;
      for (const Circle& c : circles) {
        // A radius of 10 spares pixels up to distance 12; 64 bits keep the squares from
        // overflowing.
        const int64_t dx = x - c.centre.x, dy = y - c.centre.y, reach = int64_t{c.radius} + 2;
        face = face || dx * dx + dy * dy <= reach * reach;
      }
      if (!face) WritePixel(frame, y, x, ReadPixel(mosaic, y, x));
    }
  }
}

}  // namespace plix::reference
