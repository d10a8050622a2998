#include "norrin_visual_code/visual_code_decoder.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "norrin_visual_code/visual_code_error.h"
#include "norrin_visual_code/visual_code_rounding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norrin {
namespace {

namespace stages = visual_code_stages;

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
}

// The six assignments of a triple's blobs to code markers 0, 1, 2 (odd ones read a mirror image).
constexpr int kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                     {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
// Blobs listed by name in the diagnostics.
constexpr std::size_t kSummarisedBlobs = 6;
// Scales of the code radius tried with the affine fit, in order.
constexpr double kScales[7] = {1.0, 0.96, 1.04, 0.92, 1.08, 0.88, 1.12};
// A dot's scoring square has this half side as a share of the marker triangle's mean side.
constexpr double kDotRadiusShare = 0.012;
// The fourth marker is looked for within this share of the triangle's mean side of where the
// affine fit puts it.
constexpr double kFourthSearchShare = 0.3;
// The fourth marker's centre in code units.
stages::Point fourthMarkerPoint() {
    return {VisualCodeFormat::kMarkerDistance * std::cos(VisualCodeFormat::kFourthMarkerAngle),
            VisualCodeFormat::kMarkerDistance * std::sin(VisualCodeFormat::kFourthMarkerAngle)};
}
// A dot's centre is refined over this share of one ring spacing (in pixels).
constexpr double kSearchShare = 0.45;

// The refinement radius, at most four dot radii (so a neighbouring dot cannot pull the centre
// over) and at least one.
long limitSearchRadius(long searchRadius, long dotRadius) {
    searchRadius = std::min(searchRadius, 4 * dotRadius);
    return std::max(searchRadius, dotRadius);
}

}  // namespace

VisualCodeDecoder::VisualCodeDecoder(ImageFileReader reader)
    : reader_(std::move(reader)), slots_(VisualCodeFormat::buildSlots()) {
    unitUV_.reserve(VisualCodeFormat::kDataBits);
    for (int i = 0; i < VisualCodeFormat::kDataBits; ++i) {
        const double rho = slots_[i].radius;
        const double theta = slots_[i].angle;
        unitUV_.push_back({std::cos(theta) * rho, rho * std::sin(theta)});
    }
    centres_.resize(VisualCodeFormat::kDataBits);
}

VisualCodeDecodeResult VisualCodeDecoder::decodeDetailed(std::span<const std::uint8_t> bytes) {
    const auto started = std::chrono::steady_clock::now();
    VisualCodeDecodeResult result;
    bool decoded = false;
    const bool recognised =
        reader_ && reader_(bytes, [&](const VisualCodeImageView& upright) {
            if (upright.data != nullptr && upright.width > 0 && upright.height > 0) {
                result = decodeImageDetailed(upright, started);
                decoded = true;
            }
        });
    if (!recognised || !decoded) {
        result = {};
        result.diagnostics.stage = VisualCodeStage::noImage;
        result.diagnostics.elapsedMs = millisecondsSince(started);
    }
    return result;
}

// The tile search of one decode, run by a second decoder on its own thread while the first tries
// the crops. It needs the whole frame's grey, and starts from the full crop's reduced grey (the
// tiles' coarse views), which it reduces itself unless handed it; the first decoder then copies
// that rather than reducing the frame again. Destroying it before finish() cancels the search
// and waits for it: the frame it reads is only valid during the decode.
class VisualCodeDecoder::TileSearchAhead {
  public:
    // The search's outcome: a tile's result, if one decoded, and the work it took.
    struct Outcome {
        std::optional<VisualCodeDecodeResult> found;
        Work work;
    };

    explicit TileSearchAhead(VisualCodeDecoder& searcher) : searcher_(searcher) {}
    TileSearchAhead(const TileSearchAhead&) = delete;
    TileSearchAhead& operator=(const TileSearchAhead&) = delete;
    ~TileSearchAhead() {
        cancelled_.store(true, std::memory_order_relaxed);
        if (outcome_.valid()) {
            outcome_.wait();  // an exception it stored goes with it
        }
        searcher_.cancelled_ = nullptr;
    }

    // Starts the search over `grey` (the packed grey frame, which must stay unchanged until the
    // search ends); `coarse` is the full crop's reduced grey (copied), or null to reduce it here.
    void start(const VisualCodeImageView& grey, const std::vector<std::uint8_t>* coarse,
               std::chrono::steady_clock::time_point started) {
        if (running_ || unavailable_) {
            return;
        }
        searcher_.cancelled_ = &cancelled_;
        const CropPlan plan = planCrop(VisualCodeCrop::full, grey.width, grey.height);
        searcher_.coarseWidth_ = plan.outWidth;
        searcher_.coarseHeight_ = plan.outHeight;
        if (coarse != nullptr) {
            searcher_.coarseGrey_ = *coarse;
            coarseReady_.set_value();
        }
        const bool reduce = coarse == nullptr;
        try {
            launch(grey, plan, reduce, started);
        } catch (const std::system_error&) {
            unavailable_ = true;  // no thread to spare: the decode searches the tiles in turn
            return;
        }
        running_ = true;
    }
    // True once started.
    bool running() const { return running_; }
    // The full crop's reduced grey, once the search has it.
    void copyCoarseGrey(std::vector<std::uint8_t>& out) {
        coarseReady_.get_future().get();
        out = searcher_.coarseGrey_;  // read only by the search from here on
    }
    // Waits for the search and returns its outcome (rethrowing what it threw).
    Outcome finish() { return outcome_.get(); }

  private:
    // Runs the search on a thread of its own (throws std::system_error when none can start).
    void launch(const VisualCodeImageView& grey, const CropPlan& plan, bool reduce,
                std::chrono::steady_clock::time_point started) {
        outcome_ = std::async(std::launch::async, [this, grey, plan, reduce, started] {
            VisualCodeDecoder& s = searcher_;
            s.attemptsMade_ = 0;
            s.imagesAnalysed_ = 0;
            if (reduce) {
                try {
                    stages::greyCropScaled(grey.data, grey.width, grey.width, grey.height,
                                           plan.outWidth, plan.outHeight, s.coarseGrey_);
                } catch (...) {
                    coarseReady_.set_exception(std::current_exception());
                    throw;
                }
                coarseReady_.set_value();
            }
            Outcome outcome;
            outcome.found = s.searchTiles(grey, started);
            outcome.work = s.lastWork();
            return outcome;
        });
    }

    VisualCodeDecoder& searcher_;
    std::atomic<bool> cancelled_{false};
    std::promise<void> coarseReady_;
    std::future<Outcome> outcome_;
    bool running_ = false;
    bool unavailable_ = false;  // no thread could be started for it
};

VisualCodeDecoder::CropPlan VisualCodeDecoder::planCrop(VisualCodeCrop crop, int width,
                                                        int height) {
    CropPlan plan{{0, 0, width, height}, width, height};
    Rect& r = plan.rect;
    if (crop == VisualCodeCrop::center) {
        const int side = static_cast<int>(
            std::max(64L, roundHalfAway(0.72 * static_cast<double>(std::min(width, height)))));
        // A frame smaller than the 64-pixel minimum is cropped to what it has.
        r.left = std::max(0, (width - side) / 2);
        r.top = std::max(0, (height - side) / 2);
        r.width = std::min(side, width);
        r.height = std::min(side, height);
    }
    plan.outWidth = r.width;
    plan.outHeight = r.height;
    if (r.width > kMaxSide || r.height > kMaxSide) {
        if (r.height > r.width) {
            plan.outHeight = kMaxSide;
            plan.outWidth = static_cast<int>(
                std::max(1L, roundHalfAway(static_cast<double>(r.width) * kMaxSide / r.height)));
        } else {
            plan.outWidth = kMaxSide;
            plan.outHeight = static_cast<int>(
                std::max(1L, roundHalfAway(static_cast<double>(r.height) * kMaxSide / r.width)));
        }
    }
    return plan;
}

VisualCodeDecodeResult VisualCodeDecoder::decodeImageDetailed(
    const VisualCodeImageView& upright, std::chrono::steady_clock::time_point started) {
    attemptsMade_ = 0;
    imagesAnalysed_ = 0;
    VisualCodeDecodeResult last;
    const int width = upright.width;
    const int height = upright.height;
    greyDone_ = {};
    // The tile search runs ahead only where it cannot change the outcome: with an attempt limit
    // its budget depends on the crops' attempts.
    const bool searchAhead =
        searchAhead_ && attemptLimit_ == 0 && std::thread::hardware_concurrency() > 1;
    if (searchAhead && !tileSearcher_) {
        tileSearcher_ = std::make_unique<VisualCodeDecoder>();
    }
    std::optional<TileSearchAhead> ahead;
    if (searchAhead) {
        tileSearcher_->tileLimit_ = tileLimit_;
        ahead.emplace(*tileSearcher_);
    }
    // The whole frame's grey, once it is at hand (a grey frame is its own).
    const std::uint8_t* wholeGrey = stages::isPackedGrey(upright) ? upright.data : nullptr;
    // The search starts after the first attempt that fails with the frame's grey whole: a code
    // that reads at once pays nothing for it.
    const auto startSearchAhead = [&](VisualCodeCrop crop) {
        if (ahead && !ahead->running() && wholeGrey != nullptr) {
            // Before the full crop, the search reduces the frame itself and the full crop takes
            // the reduction from there.
            ahead->start(VisualCodeImageView::gray(wholeGrey, width, height),
                         crop == VisualCodeCrop::full ? &cropGrey_ : nullptr, started);
        }
    };
    for (const VisualCodeCrop crop : {VisualCodeCrop::center, VisualCodeCrop::full}) {
        const CropPlan plan = planCrop(crop, width, height);
        const Rect& r = plan.rect;
        const int outWidth = plan.outWidth;
        const int outHeight = plan.outHeight;
        if (crop == VisualCodeCrop::full && ahead && ahead->running()) {
            ahead->copyCoarseGrey(cropGrey_);  // the same reduction, done by the search
        } else {
            const std::uint8_t* grey = frameGrey(upright, r.left, r.top, r.width, r.height);
            stages::greyCropScaled(grey + static_cast<std::ptrdiff_t>(r.top) * width + r.left,
                                   width, r.width, r.height, outWidth, outHeight, cropGrey_);
            if (crop == VisualCodeCrop::full) {
                wholeGrey = grey;  // whole now, and no longer written during this decode
            }
        }
        Analysis upright;  // the analysis of this crop's turn 0
        for (int rotation = 0; rotation < 4; ++rotation) {
            // The turns' blobs follow from turn 0's components (turnedAnalysis); a turned image
            // is made only for a turn that is sampled.
            const Analysis analysis = rotation == 0
                                          ? analyseTurnable(cropGrey_, outWidth, outHeight)
                                          : turnedAnalysis(upright, rotation);
            // A turn whose blobs are turn 0's, carried along, fits the same triples to the same
            // pixels and repeats turn 0's samplings: it is skipped. The full frame's last turn is
            // the reported attempt and always runs.
            const bool reported = crop == VisualCodeCrop::full && rotation == 3;
            if (rotation == 0) {
                upright = analysis;
            } else if (!reported && sameBlobsTurned(upright.blobs, outWidth, outHeight, rotation,
                                                    analysis.blobs)) {
                continue;
            }
            int turnedWidth = outWidth;
            int turnedHeight = outHeight;
            std::span<const std::uint8_t> turned = cropGrey_;
            if (rotation != 0) {  // the crop itself is the unturned image
                stages::rotateQuarter(cropGrey_, outWidth, outHeight, rotation, turnedGrey_,
                                      turnedWidth, turnedHeight);
                turned = turnedGrey_;
            }
            VisualCodeDecodeResult attempt =
                decodeLuminance(turned, turnedWidth, turnedHeight, started, &analysis);
            attempt.diagnostics.crop = crop;
            attempt.diagnostics.rotationIndex = rotation;
            attempt.diagnostics.imageWidth = turnedWidth;
            attempt.diagnostics.imageHeight = turnedHeight;
            attempt.diagnostics.elapsedMs = millisecondsSince(started);
            if (attempt.payload) {
                attempt.diagnostics.stage = VisualCodeStage::ok;
                return attempt;
            }
            const bool tooFewBlobs = attempt.diagnostics.stage == VisualCodeStage::blobs;
            last = std::move(attempt);
            if (outOfAttempts()) {
                return last;
            }
            startSearchAhead(crop);
            // Quarter turns map dark components onto themselves (same areas, fills, swapped
            // boxes) and keep the histogram, so with fewer than three blobs at one turn every turn
            // ends the same way. Only the full frame's last turn is reported, so that one still
            // runs for its diagnostics; the turns in between are skipped.
            if (tooFewBlobs && rotation < 3) {
                if (crop == VisualCodeCrop::center) {
                    break;
                }
                rotation = 2;
            }
        }
        if (crop == VisualCodeCrop::full) {
            // Kept for the tiles' pre-check; the buffer's next use is the tiles' own grey.
            std::swap(coarseGrey_, cropGrey_);
            coarseWidth_ = outWidth;
            coarseHeight_ = outHeight;
        }
    }
    if (ahead && ahead->running()) {
        TileSearchAhead::Outcome outcome = ahead->finish();
        attemptsMade_ += outcome.work.rsAttempts;
        imagesAnalysed_ += outcome.work.images;
        if (outcome.found) {
            outcome.found->diagnostics.elapsedMs = millisecondsSince(started);
            return std::move(*outcome.found);
        }
        return last;
    }
    if (auto found = searchTiles(upright, started)) {
        return std::move(*found);
    }
    return last;
}

const std::uint8_t* VisualCodeDecoder::frameGrey(const VisualCodeImageView& upright, int left,
                                                 int top, int width, int height) {
    if (stages::isPackedGrey(upright)) {
        return upright.data;  // a grey frame (a JPEG read straight to grey): nothing to convert
    }
    const int frameWidth = upright.width;
    const int frameHeight = upright.height;
    const std::ptrdiff_t stride = frameWidth;
    const std::size_t size = static_cast<std::size_t>(frameWidth) * frameHeight;
    if (frameGreySize_ < size) {
        // Left uninitialised: every byte is written before it is read.
        frameGrey_.reset(new std::uint8_t[size]);
        frameGreySize_ = size;
    }
    std::uint8_t* grey = frameGrey_.get();
    const Rect& done = greyDone_;
    if (left >= done.left && top >= done.top && left + width <= done.left + done.width &&
        top + height <= done.top + done.height) {
        return grey;
    }
    const bool whole = left == 0 && top == 0 && width == frameWidth && height == frameHeight;
    if (done.width == 0 || done.height == 0) {
        // Nothing converted yet: just the rectangle (the centre crop often decodes alone).
        if (whole) {
            stages::grayInto(upright, 0, 0, frameWidth, frameHeight, grey, stride);
        } else {
            stages::grayInto(upright, left, top, width, height, grey + top * stride + left, stride);
        }
        greyDone_ = whole ? Rect{0, 0, frameWidth, frameHeight} : Rect{left, top, width, height};
        return grey;
    }
    // The rest of the frame around what is converted.
    const int right = done.left + done.width;
    const int bottom = done.top + done.height;
    stages::grayInto(upright, 0, 0, frameWidth, done.top, grey, stride);
    stages::grayInto(upright, 0, done.top, done.left, done.height, grey + done.top * stride,
                     stride);
    stages::grayInto(upright, right, done.top, frameWidth - right, done.height,
                     grey + done.top * stride + right, stride);
    stages::grayInto(upright, 0, bottom, frameWidth, frameHeight - bottom, grey + bottom * stride,
                     stride);
    greyDone_ = Rect{0, 0, frameWidth, frameHeight};
    return grey;
}

std::optional<VisualCodeDecodeResult> VisualCodeDecoder::searchTiles(
    const VisualCodeImageView& upright, std::chrono::steady_clock::time_point started) {
    const int width = upright.width;
    const int height = upright.height;
    const int longer = std::max(width, height);
    // A tile worth searching and how code-like its coarse view is.
    struct Candidate {
        double error = 0;  // best triangle error of the coarse view's triples
        int left = 0;      // the tile in the frame
        int top = 0;
        int width = 0;
        int height = 0;
        int outWidth = 0;  // its side after reduction
        int outHeight = 0;
    };
    std::vector<Candidate> candidates;
    if (outOfAttempts()) {
        return std::nullopt;
    }
    int tiles = 0;
    for (const double share : kTileShares) {
        if (outOfAttempts()) {
            return std::nullopt;  // a search ahead was cancelled (no attempt is run before here)
        }
        const int side = static_cast<int>(roundHalfAway(share * longer));
        const int tileWidth = std::min(side, width);
        const int tileHeight = std::min(side, height);
        if ((tileWidth == width && tileHeight == height) ||
            std::max(tileWidth, tileHeight) < kMinTileSide) {
            continue;  // the whole frame again, or too few pixels to hold a readable code
        }
        int outWidth = tileWidth;
        int outHeight = tileHeight;
        if (std::max(tileWidth, tileHeight) > kMaxTileSide) {
            const double reduce =
                static_cast<double>(kMaxTileSide) / std::max(tileWidth, tileHeight);
            outWidth = static_cast<int>(std::max(1L, roundHalfAway(tileWidth * reduce)));
            outHeight = static_cast<int>(std::max(1L, roundHalfAway(tileHeight * reduce)));
        }
        // The coarse views of this share's tiles, their light evened out as the tiles' is, and
        // searched for marker blobs once, with a tile's size limits.
        if (!coarseGrey_.empty() && (tileLimit_ == 0 || tiles < tileLimit_)) {
            const double scale = static_cast<double>(coarseWidth_) / width;
            const int coarseSide =
                static_cast<int>(std::ceil(std::max(tileWidth, tileHeight) * scale));
            coarseFlat_.assign(coarseGrey_.begin(), coarseGrey_.end());
            stages::flattenLight(coarseFlat_, coarseWidth_, coarseHeight_,
                                 std::max(1, coarseSide / kLightBlocks));
            ++imagesAnalysed_;
            const auto histogram = stages::histogramOf(coarseFlat_);
            const double sy = static_cast<double>(coarseHeight_) / height;
            coarseSearch_ = stages::searchMarkersForWindows(
                coarseFlat_, coarseWidth_, coarseHeight_, stages::otsuOfHistogram(histogram),
                scratch_, &histogram, (tileWidth * scale) * (tileHeight * sy));
        }
        for (const int top : tileStarts(height, tileHeight)) {
            for (const int left : tileStarts(width, tileWidth)) {
                if (tileLimit_ > 0 && tiles >= tileLimit_) {
                    break;
                }
                ++tiles;
                if (const auto error =
                        coarseTileError(width, height, left, top, tileWidth, tileHeight)) {
                    candidates.push_back(
                        {*error, left, top, tileWidth, tileHeight, outWidth, outHeight});
                }
            }
        }
    }
    // The most code-like tiles first (in scan order among equals), and only the first few.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.error < b.error; });
    if (candidates.size() > kSearchedTiles) {
        candidates.resize(kSearchedTiles);
    }
    int attempts = 0;
    for (const Candidate& c : candidates) {
        if (attempts >= kTileAttemptBudget || outOfAttempts()) {
            return std::nullopt;
        }
        stages::greyCropScaled(frameGrey(upright, c.left, c.top, c.width, c.height) +
                                   static_cast<std::ptrdiff_t>(c.top) * width + c.left,
                               width, c.width, c.height, c.outWidth, c.outHeight, cropGrey_);
        stages::flattenLight(cropGrey_, c.outWidth, c.outHeight,
                             std::max(c.outWidth, c.outHeight) / kLightBlocks);
        VisualCodeDecodeResult attempt = decodeTile(cropGrey_, c.outWidth, c.outHeight);
        attempts += attempt.diagnostics.rsAttempts;
        if (attempt.payload) {
            attempt.diagnostics.stage = VisualCodeStage::ok;
            attempt.diagnostics.crop = VisualCodeCrop::tile;
            attempt.diagnostics.rotationIndex = 0;
            attempt.diagnostics.imageWidth = c.outWidth;
            attempt.diagnostics.imageHeight = c.outHeight;
            attempt.diagnostics.elapsedMs = millisecondsSince(started);
            return attempt;
        }
    }
    return std::nullopt;
}

std::optional<double> VisualCodeDecoder::coarseTileError(int frameWidth, int frameHeight, int left,
                                                         int top, int width, int height) {
    if (coarseGrey_.empty() || coarseWidth_ <= 0 || coarseHeight_ <= 0) {
        return 0.0;
    }
    const double sx = static_cast<double>(coarseWidth_) / frameWidth;
    const double sy = static_cast<double>(coarseHeight_) / frameHeight;
    const int x0 = std::clamp(static_cast<int>(std::floor(left * sx)), 0, coarseWidth_);
    const int y0 = std::clamp(static_cast<int>(std::floor(top * sy)), 0, coarseHeight_);
    const int x1 = std::clamp(static_cast<int>(std::ceil((left + width) * sx)), x0, coarseWidth_);
    const int y1 = std::clamp(static_cast<int>(std::ceil((top + height) * sy)), y0, coarseHeight_);
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (std::max(w, h) < kMinCoarseTileSide) {
        return 0.0;  // too few pixels to judge: the tile itself is searched
    }
    const std::vector<Blob> blobs =
        stages::markerCandidatesWithin(coarseSearch_, x0, y0, w, h, kCoarseTileBlobs);
    for (const auto& [error, triple] : stages::choosePlausibleTriples(blobs, kTileTripleError)) {
        if (fourthMarkerOf(blobs, triple)) {
            return error;  // the triples come best first
        }
    }
    return std::nullopt;
}

std::optional<VisualCodeDecoder::Blob> VisualCodeDecoder::fourthMarkerOf(
    const std::vector<Blob>& blobs, const Triple& t) {
    const auto m = stages::codeMarkers();
    const double meanSide =
        (stages::dist(t[0], t[1]) + stages::dist(t[1], t[2]) + stages::dist(t[2], t[0])) / 3.0;
    for (const auto& p : kPermutations) {
        const std::array<Blob, 3> ordered = {t[p[0]], t[p[1]], t[p[2]]};
        const auto affine =
            stages::solveAffine(m, {ordered[0].centre(), ordered[1].centre(), ordered[2].centre()});
        if (!affine) {
            continue;
        }
        const auto& a = *affine;
        const stages::Point q = fourthMarkerPoint();
        auto fourth =
            stages::nearestBlob(blobs, ordered, a[0] * q.x + a[1] * q.y + a[2],
                                a[3] * q.x + a[4] * q.y + a[5], kFourthSearchShare * meanSide);
        if (fourth) {
            return fourth;
        }
    }
    return std::nullopt;
}

bool VisualCodeDecoder::showsDots(const Triple& t) {
    const auto m = stages::codeMarkers();
    const double meanSide =
        (stages::dist(t[0], t[1]) + stages::dist(t[1], t[2]) + stages::dist(t[2], t[0])) / 3.0;
    const long dotRadius = std::max(1L, safeRound(kDotRadiusShare * meanSide));
    for (const auto& p : kPermutations) {
        const auto affine =
            stages::solveAffine(m, {t[p[0]].centre(), t[p[1]].centre(), t[p[2]].centre()});
        if (!affine) {
            continue;
        }
        if (sampleAffine(*affine, kScales[0], dotRadius, codeLikeLimits(unitUV_.size()))) {
            return true;
        }
    }
    return false;
}

visual_code_stages::SlotLimits VisualCodeDecoder::codeLikeLimits(std::size_t slots) {
    // At most share · slots of either kind: the whole part of it, as the counts are whole.
    const double count = static_cast<double>(slots);
    visual_code_stages::SlotLimits limits;
    limits.maxEmpty = static_cast<std::size_t>(std::floor(kMaxEmptySlotShare * count));
    limits.maxSolid = static_cast<std::size_t>(std::floor(kMaxSolidSlotShare * count));
    return limits;
}

bool VisualCodeDecoder::sameBlobsTurned(const std::vector<Blob>& upright, int width, int height,
                                        int quarter, const std::vector<Blob>& turned) {
    if (upright.size() != turned.size()) {
        return false;
    }
    // Where a pixel centre (x, y) of the upright image lands after the turn (rotateQuarter).
    const auto carry = [&](const Blob& b) {
        switch (quarter & 3) {
            case 1:
                return stages::Point{height - 1 - b.y, b.x};
            case 2:
                return stages::Point{width - 1 - b.x, height - 1 - b.y};
            case 3:
                return stages::Point{b.y, width - 1 - b.x};
            default:
                return b.centre();
        }
    };
    constexpr double kSamePlace = 1e-6;  // pixels; centres are exact means of whole coordinates
    std::vector<bool> used(turned.size(), false);
    for (const Blob& b : upright) {
        const stages::Point p = carry(b);
        bool found = false;
        for (std::size_t i = 0; i < turned.size() && !found; ++i) {
            if (!used[i] && turned[i].area == b.area && std::fabs(turned[i].x - p.x) < kSamePlace &&
                std::fabs(turned[i].y - p.y) < kSamePlace) {
                used[i] = true;
                found = true;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

std::vector<int> VisualCodeDecoder::tileStarts(int length, int tile) {
    if (tile >= length) {
        return {0};
    }
    const int span = length - tile;
    const int steps = static_cast<int>(std::ceil(static_cast<double>(span) / (kTileStride * tile)));
    std::vector<int> starts;
    for (int i = 0; i <= steps; ++i) {
        starts.push_back(static_cast<int>(
            roundHalfAway(static_cast<double>(i) * span / static_cast<double>(steps))));
    }
    return starts;
}

VisualCodeDecodeResult VisualCodeDecoder::decodeTile(std::span<const std::uint8_t> grey, int width,
                                                     int height) {
    VisualCodeDecodeResult result;
    const Analysis analysis = analyse(grey, width, height, nullptr, kTileBlobs);
    describe(analysis, result.diagnostics);
    std::vector<Triple> triples;
    for (auto& record : stages::choosePlausibleTriples(analysis.blobs, kTileTripleError)) {
        triples.push_back(record.second);
    }
    result.diagnostics.tripleCount = static_cast<int>(triples.size());
    if (triples.empty()) {
        return result;
    }
    std::optional<double> bestError;
    int attempts = 0;
    // Unlike a whole frame, a tile often holds clutter beside the code, and the code's triple
    // need not rank first: the first plausible triples get their own re-crops.
    bool darkIsTile = false;  // dark_ describes the tile at its threshold (not a re-crop)
    for (std::size_t i = 0; i < triples.size() && i < kTileRecrops && !outOfAttempts(); ++i) {
        const Triple& triple = triples[i];
        // Each triple's dot check samples the tile itself, also after an earlier triple's
        // re-crop has taken dark_ over.
        if (!darkIsTile) {
            dark_.reset(grey, width, height, analysis.threshold);
            darkIsTile = true;
        }
        if (!showsDots(triple)) {
            continue;  // texture where the code's dots would be: no re-crop
        }
        stages::Histogram recropHistogram;
        if (!stages::normalizeFromMarkers(grey, width, height, triple, normalized_,
                                          &recropHistogram)) {
            continue;
        }
        constexpr int side = stages::kNormalizedSide;
        const Analysis recrop = analyse(normalized_, side, side, &recropHistogram);
        darkIsTile = false;  // the re-crop's samplings set dark_ up for the re-crop
        Attempt attempt = decodeBitsFromGray(normalized_, side, side, recrop, result.diagnostics,
                                             bestError, attempts, nullptr, true);
        if (attempt.payload) {
            result.payload = std::move(attempt.payload);
            result.diagnostics = std::move(attempt.diagnostics);
            return result;
        }
        bestError = attempt.bestError;
        attempts = attempt.attempts;
    }
    Attempt attempt = decodeBitsFromGray(grey, width, height, analysis, result.diagnostics,
                                         bestError, attempts, &triples, true, darkIsTile);
    result.payload = std::move(attempt.payload);
    result.diagnostics = std::move(attempt.diagnostics);
    return result;
}

void VisualCodeDecoder::describe(const Analysis& analysis, VisualCodeDecodeDiagnostics& diag) {
    diag.threshold = analysis.threshold;
    diag.blobCount = static_cast<int>(analysis.blobs.size());
    for (std::size_t i = 0; i < analysis.blobs.size() && i < kSummarisedBlobs; ++i) {
        const Blob& b = analysis.blobs[i];
        diag.blobSummaries.push_back("a=" + std::to_string(b.area) + " @" +
                                     std::to_string(roundHalfAway(b.x)) + "," +
                                     std::to_string(roundHalfAway(b.y)));
    }
    diag.stage = VisualCodeStage::blobs;
}

VisualCodeDecodeResult VisualCodeDecoder::decodeLuminanceDetailed(
    std::span<const std::uint8_t> grey, int width, int height) {
    const auto started = std::chrono::steady_clock::now();
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > grey.size() ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > 0x7FFFFFFFULL) {
        throw VisualCodeArgumentError("Grey image of " + std::to_string(width) + "x" +
                                      std::to_string(height) + " needs more than " +
                                      std::to_string(grey.size()) + " bytes");
    }
    attemptsMade_ = 0;
    imagesAnalysed_ = 0;
    return decodeLuminance(grey, width, height, started);
}

VisualCodeDecoder::Analysis VisualCodeDecoder::analyse(std::span<const std::uint8_t> grey,
                                                       int width, int height,
                                                       const stages::Histogram* known,
                                                       std::size_t keep) {
    ++imagesAnalysed_;
    Analysis analysis;
    const auto histogram =
        known != nullptr
            ? *known
            : stages::histogramOf(grey.first(static_cast<std::size_t>(width) * height));
    analysis.threshold = stages::otsuOfHistogram(histogram);
    analysis.blobs = stages::markerCandidatesRobust(grey, width, height, analysis.threshold,
                                                    scratch_, &histogram, keep);
    return analysis;
}

VisualCodeDecoder::Analysis VisualCodeDecoder::analyseTurnable(std::span<const std::uint8_t> grey,
                                                               int width, int height) {
    ++imagesAnalysed_;
    Analysis analysis;
    const auto histogram =
        stages::histogramOf(grey.first(static_cast<std::size_t>(width) * height));
    analysis.threshold = stages::otsuOfHistogram(histogram);
    turnSearch_ =
        stages::searchMarkers(grey, width, height, analysis.threshold, scratch_, &histogram);
    analysis.blobs = stages::markerCandidatesTurned(turnSearch_, 0);
    return analysis;
}

VisualCodeDecoder::Analysis VisualCodeDecoder::turnedAnalysis(const Analysis& upright,
                                                              int quarter) {
    ++imagesAnalysed_;
    Analysis analysis;
    analysis.threshold = upright.threshold;
    analysis.blobs = stages::markerCandidatesTurned(turnSearch_, quarter);
    return analysis;
}

VisualCodeDecodeResult VisualCodeDecoder::decodeLuminance(
    std::span<const std::uint8_t> grey, int width, int height,
    std::chrono::steady_clock::time_point started, const Analysis* known) {
    VisualCodeDecodeResult result;
    VisualCodeDecodeDiagnostics& diag = result.diagnostics;
    const Analysis analysis = known != nullptr ? *known : analyse(grey, width, height);
    describe(analysis, diag);
    if (analysis.blobs.size() < 3) {
        diag.elapsedMs = millisecondsSince(started);
        return result;
    }
    std::vector<Triple> triples;
    for (auto& record : stages::chooseTriples(analysis.blobs)) {
        triples.push_back(record.second);
    }
    diag.tripleCount = static_cast<int>(triples.size());
    diag.stage = VisualCodeStage::rsFail;

    std::optional<double> bestError;
    int attempts = 0;
    stages::Histogram recropHistogram;
    if (!triples.empty() && !outOfAttempts() &&
        stages::normalizeFromMarkers(grey, width, height, triples.front(), normalized_,
                                     &recropHistogram)) {
        constexpr int side = stages::kNormalizedSide;
        const Analysis recrop = analyse(normalized_, side, side, &recropHistogram);
        Attempt attempt =
            decodeBitsFromGray(normalized_, side, side, recrop, diag, std::nullopt, 0, nullptr);
        if (attempt.payload) {
            result.payload = std::move(attempt.payload);
            result.diagnostics = std::move(attempt.diagnostics);
            result.diagnostics.stage = VisualCodeStage::ok;
            result.diagnostics.elapsedMs = millisecondsSince(started);
            return result;
        }
        bestError = attempt.bestError;
        attempts = attempt.attempts;
    }
    Attempt attempt =
        decodeBitsFromGray(grey, width, height, analysis, diag, bestError, attempts, &triples);
    result.payload = std::move(attempt.payload);
    result.diagnostics = std::move(attempt.diagnostics);
    result.diagnostics.stage = result.payload ? VisualCodeStage::ok : VisualCodeStage::rsFail;
    result.diagnostics.elapsedMs = millisecondsSince(started);
    return result;
}

VisualCodeDecoder::Attempt VisualCodeDecoder::decodeBitsFromGray(
    std::span<const std::uint8_t> grey, int width, int height, const Analysis& analysis,
    const VisualCodeDecodeDiagnostics& diag, std::optional<double> bestError, int attempts,
    const std::vector<Triple>* triples, bool needFourth, bool darkReady) {
    Attempt out{bestError, std::nullopt, diag, attempts};
    // Counts one Reed-Solomon attempt; false when the decode's limit is used up.
    const auto spend = [&] {
        if (outOfAttempts()) {
            return false;
        }
        ++attemptsMade_;
        ++out.attempts;
        return true;
    };
    out.diagnostics.threshold = analysis.threshold;
    std::vector<Triple> chosen;
    if (triples == nullptr) {
        for (auto& record : stages::chooseTriples(analysis.blobs)) {
            chosen.push_back(record.second);
        }
        triples = &chosen;
    }
    if (triples->empty()) {
        return out;
    }
    if (!darkReady) {
        dark_.reset(grey, width, height, analysis.threshold);
    }
    const auto m = stages::codeMarkers();
    const auto reference = stages::sortedSides(m[0], m[1], m[2]);
    const stages::Point q = fourthMarkerPoint();
    const auto succeed = [&](std::vector<std::uint8_t> payload) {
        out.payload = std::move(payload);
        out.diagnostics.rsAttempts = out.attempts;
        out.diagnostics.bestTripleError = out.bestError;
        return out;
    };
    for (const Triple& t : *triples) {
        if (outOfAttempts()) {
            break;
        }
        const double meanSide =
            (stages::dist(t[0], t[1]) + stages::dist(t[1], t[2]) + stages::dist(t[2], t[0])) / 3.0;
        const long dotRadius = std::max(1L, safeRound(kDotRadiusShare * meanSide));
        for (const auto& p : kPermutations) {
            const std::array<Blob, 3> ordered = {t[p[0]], t[p[1]], t[p[2]]};
            const std::array<stages::Point, 3> centres = {ordered[0].centre(), ordered[1].centre(),
                                                          ordered[2].centre()};
            const auto affine = stages::solveAffine(m, centres);
            if (!affine) {
                continue;
            }
            const auto& a = *affine;
            const double px = a[0] * q.x + a[1] * q.y + a[2];
            const double py = a[3] * q.x + a[4] * q.y + a[5];
            const auto fourth =
                stages::nearestBlob(analysis.blobs, ordered, px, py, kFourthSearchShare * meanSide);
            if (!fourth && needFourth) {
                continue;
            }
            if (fourth) {
                const auto h = stages::solveHomography(
                    {m[0], m[1], m[2], q}, {centres[0], centres[1], centres[2], fourth->centre()});
                if (h && spend()) {
                    if (auto payload = sampleHomography(*h, dotRadius)) {
                        return succeed(std::move(*payload));
                    }
                }
            }
            for (std::size_t k = 0; k < std::size(kScales); ++k) {
                if (outOfAttempts()) {
                    break;
                }
                // Slots that show texture instead of dots at the first scale are no code at any
                // scale: the assignment's samplings end before Reed-Solomon.
                if (!sampleAffine(a, kScales[k], dotRadius,
                                  k == 0 ? codeLikeLimits(unitUV_.size())
                                         : visual_code_stages::SlotLimits{})) {
                    break;
                }
                if (!spend()) {
                    break;
                }
                if (auto payload = encoder_.decodeFromBits(std::span<const std::uint8_t>(bits_))) {
                    return succeed(std::move(*payload));
                }
            }
        }
        const auto sides = stages::sortedSides(t[0].centre(), t[1].centre(), t[2].centre());
        const double error = std::fabs(sides[0] - reference[0]) +
                             std::fabs(sides[1] - reference[1]) +
                             std::fabs(sides[2] - reference[2]);
        out.bestError = out.bestError ? std::min(*out.bestError, error) : error;
    }
    out.diagnostics.rsAttempts = out.attempts;
    out.diagnostics.bestTripleError = out.bestError;
    return out;
}

bool VisualCodeDecoder::sampleAffine(const visual_code_stages::Affine& a, double scale,
                                     long dotRadius, visual_code_stages::SlotLimits limits) {
    const long searchRadius = limitSearchRadius(
        safeRound(((std::sqrt(a[0] * a[0] + a[3] * a[3]) + std::sqrt(a[1] * a[1] + a[4] * a[4])) *
                   VisualCodeFormat::kRingSpacing / 2) *
                  kSearchShare),
        dotRadius);
    const std::size_t count = unitUV_.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two slots at a time with the same products and sums; safeRound's clamp (NaN to the low
    // end), then half-away rounding from the truncated value, exact below 2^31.
    const __m128d s = _mm_set1_pd(scale);
    const __m128d low = _mm_set1_pd(-1e9);
    const __m128d high = _mm_set1_pd(1e9);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d minusHalf = _mm_set1_pd(-0.5);
    const auto rounded = [&](__m128d value, long* out, std::size_t stride) {
        value = _mm_min_pd(_mm_max_pd(value, low), high);  // maxpd gives `low` for NaN
        const __m128i whole = _mm_cvttpd_epi32(value);
        const __m128d fraction = _mm_sub_pd(value, _mm_cvtepi32_pd(whole));
        const __m128d up = _mm_cmpge_pd(fraction, half);
        const __m128d down = _mm_cmple_pd(fraction, minusHalf);
        const int upMask = _mm_movemask_pd(up);
        const int downMask = _mm_movemask_pd(down);
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), whole);
        out[0] = lanes[0] + (upMask & 1) - (downMask & 1);
        out[stride] = lanes[1] + ((upMask >> 1) & 1) - ((downMask >> 1) & 1);
    };
    const __m128d a0 = _mm_set1_pd(a[0]);
    const __m128d a1 = _mm_set1_pd(a[1]);
    const __m128d a2 = _mm_set1_pd(a[2]);
    const __m128d a3 = _mm_set1_pd(a[3]);
    const __m128d a4 = _mm_set1_pd(a[4]);
    const __m128d a5 = _mm_set1_pd(a[5]);
    for (; i + 2 <= count; i += 2) {
        const __m128d first = _mm_loadu_pd(&unitUV_[i].x);       // u0, v0
        const __m128d second = _mm_loadu_pd(&unitUV_[i + 1].x);  // u1, v1
        const __m128d u = _mm_mul_pd(_mm_unpacklo_pd(first, second), s);
        const __m128d v = _mm_mul_pd(_mm_unpackhi_pd(first, second), s);
        const __m128d x = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, u), _mm_mul_pd(a1, v)), a2);
        const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a3, u), _mm_mul_pd(a4, v)), a5);
        rounded(x, &centres_[i][0], 2);
        rounded(y, &centres_[i][1], 2);
    }
#endif
    for (; i < count; ++i) {
        const double u = unitUV_[i].x * scale;
        const double v = unitUV_[i].y * scale;
        centres_[i] = {safeRound(a[0] * u + a[1] * v + a[2]),
                       safeRound(a[3] * u + a[4] * v + a[5])};
    }
    return stages::sampleAtCentres(dark_, centres_, searchRadius, dotRadius, scores_, bits_,
                                   limits);
}

std::optional<std::vector<std::uint8_t>> VisualCodeDecoder::sampleHomography(
    const visual_code_stages::Homography& h, long dotRadius) {
    const auto origin = stages::mapHomography(h, 0, 0);
    const auto step = stages::mapHomography(h, VisualCodeFormat::kRingSpacing, 0);
    const long searchRadius =
        limitSearchRadius(safeRound(kSearchShare * stages::distXY(origin, step)), dotRadius);
    for (std::size_t i = 0; i < unitUV_.size(); ++i) {
        const auto p = stages::mapHomography(h, unitUV_[i].x, unitUV_[i].y);
        centres_[i] = {safeRound(p.x), safeRound(p.y)};
    }
    stages::sampleAtCentres(dark_, centres_, searchRadius, dotRadius, scores_, bits_);
    return encoder_.decodeFromBits(std::span<const std::uint8_t>(bits_));
}

}  // namespace norrin
