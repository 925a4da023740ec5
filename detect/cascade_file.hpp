// Reading a boosted Haar cascade from the library's persistence format, with
// every number checked before any detector sees it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace plix {

// What a checked cascade holds, in the shape the detectors evaluate it.
struct CascadeData {
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    float weight = 0.f;
  };
  // Up to three weighted rectangles; the unused ones stay empty with weight 0.
  struct Feature {
    std::array<Rect, 3> rects;
    bool tilted = false;
  };
  // Goes left when the feature's value is below the threshold. A child above 0
  // is a node of the same tree, one of 0 or below is leaf -child.
  struct Node {
    int feature = 0;
    float threshold = 0.f;
    int left = 0, right = 0;
  };
  struct Tree {
    int firstNode = 0, nodeCount = 0;
    int firstLeaf = 0;  // nodeCount + 1 leaves
  };
  struct Stage {
    int firstTree = 0, treeCount = 0;
    // Already lowered by the library's 1e-5 in float, as the windows are compared with it.
    float threshold = 0.f;
  };

  cv::Size window;
  std::vector<Feature> features;
  std::vector<Node> nodes;
  std::vector<float> leaves;
  std::vector<Tree> trees;
  std::vector<Stage> stages;

  // Every tree a single node, and no feature tilted.
  bool UprightStumps() const;
};

// Reads the cascade at root (the first top-level node of the file) and checks
// it whole; false with the first problem found, in one line, in *problem.
bool ReadCascadeData(const cv::FileNode& root, CascadeData* data, std::string* problem);

}  // namespace plix
