#pragma once

#include <vector>

#include "norrin_visual_code/visual_code_image.h"

namespace norrin {

// Draws the circular code: dots of two sizes on the slot geometry plus the four marker discs,
// ink on paper, without anti-aliasing. PNG encoding lives in the image I/O adapter.
class VisualCodeRaster {
  public:
    // Side of the code radius in an image of side S: R = 0.45·S.
    static double codeRadius(int size) { return 0.45 * static_cast<double>(size); }
    // Radius in pixels of a 0-bit dot for an image of the given side.
    static int smallDotRadius(int size);
    // Radius in pixels of a 1-bit dot for an image of the given side.
    static int largeDotRadius(int size);
    // Radius in pixels of a marker disc of the given size factor.
    static int markerRadius(int size, double factor);

    // A size × size RGB image of the code for the given bit stream (bits past 807 are not read;
    // missing bits count as 0). Sizes below 1 give an empty image.
    static VisualCodeRgbImage render(const std::vector<bool>& bits, int size);
    // The same, drawing into `image` and reusing its buffer.
    static void renderInto(const std::vector<bool>& bits, int size, VisualCodeRgbImage& image);
};

}  // namespace norrin
