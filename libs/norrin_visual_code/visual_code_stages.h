#pragma once

// The decoder's narrow stages, one unit each: grey conversion, thresholds (binarizer), marker
// components, the detector (triangle choice, fourth marker, re-crop), the geometric fits and
// the sampler. They are the decoder's private parts, kept apart so each can be tested alone;
// they are pure functions of their arguments apart from the scratch buffers the caller lends.

#include "norrin_visual_code/visual_code_binarizer.h"
#include "norrin_visual_code/visual_code_components.h"
#include "norrin_visual_code/visual_code_detector.h"
#include "norrin_visual_code/visual_code_geometry.h"
#include "norrin_visual_code/visual_code_grey.h"
#include "norrin_visual_code/visual_code_point.h"
#include "norrin_visual_code/visual_code_sampler.h"
