/*
 * Gives every reference routine the same call shape, frame and int, with lambdas that drop the int
 * where an effect takes no parameter.
 */
#include "tests/reference/reference.hpp"

namespace plix::reference {

const std::array<void (*)(cv::Mat&, int), kEffectCount> kReferences = {{
    [](cv::Mat& f, int) { ConvexMirror(f); },
    [](cv::Mat& f, int) { ConcaveMirror(f); },
    Squeeze,
    [](cv::Mat& f, int) { Swirl(f); },
    [](cv::Mat& f, int) { Sketch(f); },
    AddNoise,
    Blinds,
    [](cv::Mat& f, int) { Emboss(f); },
    [](cv::Mat& f, int) { Negative(f); },
    Mosaic,
}};

}  // namespace plix::reference
