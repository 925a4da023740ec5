/*
 * Turns a parsed cascade into flat tables, refusing the input at the first value that breaks a
 * rule. ReadCascadeData clears the output and calls Read, which takes the window, then the
 * features, then the stages with their trees, since each step is checked against the one before.
 * The small helpers fetch and convert values, and Fail throws a Problem from any depth. Only
 * ReadCascadeData catches it, turning it into a message and emptying the tables again, so a
 * refused cascade leaves nothing half filled.
 */
#include "detect/cascade_file.hpp"

#include <cmath>
#include <string>

#include "base/one_line.hpp"

namespace plix {

namespace {

// Windows outside this range are not faces a cascade was trained on, and keep
// every sum of a window well inside 32 bits.
constexpr int kMinWindow = 3, kMaxWindow = 1000;

// The first problem found; the reader stops there.
struct Problem {
  std::string text;
};

// Callers use values straight after their checks, so this must never return.
[[noreturn]] void Fail(const std::string& text) { throw Problem{text}; }

// A short, escaped quotation of text taken from the file.
std::string Quote(const std::string& text) {
  constexpr size_t kLongest = 40;
  // The text is cut before it is escaped, so no escape sequence is split; the result can therefore
  // be longer than 40 characters.
  return "'" + EscapeForLine(text.size() > kLongest ? text.substr(0, kLongest) + "..." : text) + "'";
}

cv::FileNode Child(const cv::FileNode& node, const char* key, const std::string& where) {
  // The map check comes before the lookup by name, so a list or a plain number in this place gets
  // a message that says where it is.
  if (!node.isMap()) Fail(where + ": not a map of named values");
  const cv::FileNode child = node[key];
  if (child.empty()) Fail(where + ": no " + key);
  return child;
}

std::string Text(const cv::FileNode& node, const char* key, const std::string& where) {
  const cv::FileNode child = Child(node, key, where);
  if (!child.isString()) Fail(where + ": " + key + " is not text");
  return child.string();
}

int Int(const cv::FileNode& node, const std::string& what) {
  // A real number is refused even when whole: 20.0 is not rounded to 20.
  if (!node.isInt()) Fail(what + " is not an integer");
  return static_cast<int>(node);
}

// A number as the library reads it into a float; finite or refused.
float Finite(const cv::FileNode& node, const std::string& what) {
  if (!node.isInt() && !node.isReal()) Fail(what + " is not a number");
  const float value = static_cast<float>(static_cast<double>(node));
  // Tested after narrowing, so a double too large for a float, such as 1e39, is refused as well as
  // an infinity or NaN in the file.
  if (!std::isfinite(value)) Fail(what + " is not a finite number");
  return value;
}

// The elements of a sequence (a single value counts as a sequence of one).
std::vector<cv::FileNode> Elements(const cv::FileNode& node) {
  std::vector<cv::FileNode> out;
  // The elements are handles into the open storage, not copies of its values, so they must not
  // outlive it.
  out.reserve(node.size());
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it) out.push_back(*it);
  return out;
}

// Needs a count of at least 1; 24 gives "(0..23)".
std::string Range(int count) { return "(0.." + std::to_string(count - 1) + ")"; }

void ReadFeature(const cv::FileNode& node, cv::Size window, const std::string& where, CascadeData::Feature* f) {
  // An absent flag means upright. A node that is not a map passes here as upright and is refused
  // by the Child call for its rectangles.
  const cv::FileNode tilted = node.isMap() ? node["tilted"] : cv::FileNode();
  f->tilted = !tilted.empty() && Int(tilted, where + ": tilted flag") != 0;
  const std::vector<cv::FileNode> rects = Elements(Child(node, "rects", where));
  // This bound must hold before the loop, which writes into an array of fixed size.
  if (rects.empty() || rects.size() > f->rects.size()) {
    Fail(where + ": " + std::to_string(rects.size()) + " rectangles, expected 1 to 3");
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    const std::string at = where + ", rectangle " + std::to_string(i);
    const std::vector<cv::FileNode> v = Elements(rects[i]);
    if (v.size() != 5) Fail(at + ": " + std::to_string(v.size()) + " values, expected x y width height weight");
    CascadeData::Rect& r = f->rects[i];
    r.x = Int(v[0], at + ": x");
    r.y = Int(v[1], at + ": y");
    r.width = Int(v[2], at + ": width");
    r.height = Int(v[3], at + ": height");
    r.weight = Finite(v[4], at + ": weight");
    // Corners as the detectors address them: a tilted rectangle leans left by
    // its height and goes down by its width plus its height.
    const int64_t x = r.x, y = r.y, w = r.width, h = r.height;
    // Summed in 64 bits, because x and width come unchecked from the file and could overflow an
    // int. In a 20x20 window an upright x 14 with width 6 just fits (20), while a tilted x 2 with
    // height 3 reaches -1 and is refused.
    const bool inside = w > 0 && h > 0 &&
                        (f->tilted ? x - h >= 0 && y >= 0 && x + w <= window.width && y + w + h <= window.height
                                   : x >= 0 && y >= 0 && x + w <= window.width && y + h <= window.height);
    if (!inside) {
      Fail(at + ": " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
           std::to_string(h) + (f->tilted ? " tilted" : "") + " is not inside the " +
           std::to_string(window.width) + "x" + std::to_string(window.height) + " window");
    }
  }
}

void ReadTree(const cv::FileNode& node, int featureCount, const std::string& where, CascadeData* data) {
  const std::vector<cv::FileNode> values = Elements(Child(node, "internalNodes", where));
  const std::vector<cv::FileNode> leaves = Elements(Child(node, "leafValues", where));
  // Each node is: left child, right child, feature index, threshold.
  if (values.empty() || values.size() % 4 != 0) {
    Fail(where + ": " + std::to_string(values.size()) + " internal node values, expected groups of 4");
  }
  const int nodeCount = static_cast<int>(values.size() / 4);
  // A binary tree has one more leaf than it has nodes: 8 values make 2 nodes, which need 3 leaves.
  if (leaves.size() != static_cast<size_t>(nodeCount) + 1) {
    Fail(where + ": " + std::to_string(leaves.size()) + " leaves for " + std::to_string(nodeCount) +
         " nodes, expected " + std::to_string(nodeCount + 1));
  }
  CascadeData::Tree tree;
  // Offsets into the arrays shared by all trees, so they are taken before this tree appends
  // anything. Child numbers in the nodes stay relative to the tree.
  tree.firstNode = static_cast<int>(data->nodes.size());
  tree.nodeCount = nodeCount;
  tree.firstLeaf = static_cast<int>(data->leaves.size());
  for (int i = 0; i < nodeCount; ++i) {
    const std::string at = nodeCount == 1 ? where : where + ", node " + std::to_string(i);
    CascadeData::Node n;
    n.left = Int(values[4 * i], at + ": left child");
    n.right = Int(values[4 * i + 1], at + ": right child");
    n.feature = Int(values[4 * i + 2], at + ": feature index");
    n.threshold = Finite(values[4 * i + 3], at + ": threshold");
    if (n.feature < 0 || n.feature >= featureCount) {
      Fail(at + ": feature index " + std::to_string(n.feature) + " out of range " + Range(featureCount));
    }
    // Children point forward to a later node or to a leaf, so every walk ends.
    for (const int child : {n.left, n.right}) {
      // With 2 nodes, node 0 may name node 1 or leaves 0, -1 and -2, but not 2 or -3. Zero is leaf
      // 0, as no child can lead back to the root. The negation is done in 64 bits because the
      // lowest int has no positive counterpart.
      const bool ok = child > 0 ? child > i && child < nodeCount : -static_cast<int64_t>(child) <= nodeCount;
      if (!ok) Fail(at + ": child " + std::to_string(child) + " is neither a later node nor a leaf");
    }
    data->nodes.push_back(n);
  }
  for (size_t i = 0; i < leaves.size(); ++i) {
    data->leaves.push_back(Finite(leaves[i], where + ": leaf " + std::to_string(i)));
  }
  data->trees.push_back(tree);
}

void Read(const cv::FileNode& root, CascadeData* data) {
  if (root.empty()) Fail("the file holds nothing");
  // The order matters: the key is looked up only once the root is known to be a map.
  if (!root.isMap() || root["stageType"].empty()) {
    Fail("not a cascade in the library's current format (no stage type)");
  }
  const std::string stageType = Text(root, "stageType", "cascade");
  if (stageType != "BOOST") Fail("stage type " + Quote(stageType) + " is not BOOST");
  const std::string featureType = Text(root, "featureType", "cascade");
  if (featureType != "HAAR") Fail("feature type " + Quote(featureType) + " is not HAAR");

  data->window.width = Int(Child(root, "width", "cascade"), "window width");
  data->window.height = Int(Child(root, "height", "cascade"), "window height");
  const cv::Size w = data->window;
  if (w.width < kMinWindow || w.width > kMaxWindow || w.height < kMinWindow || w.height > kMaxWindow) {
    Fail("window size " + std::to_string(w.width) + "x" + std::to_string(w.height) + " out of range (" +
         std::to_string(kMinWindow) + ".." + std::to_string(kMaxWindow) + ")");
  }
  const int categories = Int(Child(Child(root, "featureParams", "cascade"), "maxCatCount", "feature parameters"),
                             "category count");
  if (categories != 0) Fail("category count " + std::to_string(categories) + ", Haar features have none");

  const std::vector<cv::FileNode> features = Elements(Child(root, "features", "cascade"));
  if (features.empty()) Fail("no features");
  // Sized once and filled in place; rectangles a feature does not give keep their zero weight.
  data->features.resize(features.size());
  for (size_t i = 0; i < features.size(); ++i) {
    ReadFeature(features[i], w, "feature " + std::to_string(i), &data->features[i]);
  }
  const int featureCount = static_cast<int>(features.size());

  const std::vector<cv::FileNode> stages = Elements(Child(root, "stages", "cascade"));
  const int stageNum = Int(Child(root, "stageNum", "cascade"), "stage count");
  // A negative count becomes a huge unsigned value, so it fails the comparison too.
  if (stages.empty() || static_cast<size_t>(stageNum) != stages.size()) {
    Fail("stage count " + std::to_string(stageNum) + " but " + std::to_string(stages.size()) + " stages follow");
  }
  for (size_t s = 0; s < stages.size(); ++s) {
    const std::string where = "stage " + std::to_string(s);
    const std::vector<cv::FileNode> weak = Elements(Child(stages[s], "weakClassifiers", where));
    const int announced = Int(Child(stages[s], "maxWeakCount", where), where + ": classifier count");
    if (weak.empty() || static_cast<size_t>(announced) != weak.size()) {
      Fail(where + ": classifier count " + std::to_string(announced) + " but " + std::to_string(weak.size()) +
           " classifiers follow");
    }
    CascadeData::Stage stage;
    // The trees of a stage lie next to each other, so the first index and the count are enough to
    // find them.
    stage.firstTree = static_cast<int>(data->trees.size());
    stage.treeCount = static_cast<int>(weak.size());
    // The library lowers every stage threshold a little, in float.
    stage.threshold = Finite(Child(stages[s], "stageThreshold", where), where + ": threshold") - 1e-5f;
    for (size_t t = 0; t < weak.size(); ++t) {
      ReadTree(weak[t], featureCount, where + ", classifier " + std::to_string(t), data);
    }
    data->stages.push_back(stage);
  }
}

}  // namespace

// One tilted feature is enough for false, even if no tree uses it. LoadCascade chooses the
// detector by this answer.
bool CascadeData::UprightStumps() const {
  for (const Tree& t : trees) {
    if (t.nodeCount != 1) return false;
  }
  for (const Feature& f : features) {
    if (f.tilted) return false;
  }
  return true;
}

bool ReadCascadeData(const cv::FileNode& root, CascadeData* data, std::string* problem) {
  *data = CascadeData();
  try {
    // Only a Problem is caught here. An exception from the library itself passes to the caller,
    // with the tables possibly part filled.
    Read(root, data);
  } catch (const Problem& p) {
    *problem = p.text;
    *data = CascadeData();
    return false;
  }
  return true;
}

}  // namespace plix
