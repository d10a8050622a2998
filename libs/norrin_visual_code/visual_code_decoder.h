#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "norrin_visual_code/visual_code_decode_diagnostics.h"
#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_format.h"
#include "norrin_visual_code/visual_code_image.h"
#include "norrin_visual_code/visual_code_stages.h"

namespace norrin {

// Reads the circular code in a photo or image file: crops, scales and quarter turns (then, for a
// smaller code, overlapping tiles), finds the marker blobs, fits the code geometry to candidate
// marker triples, samples the 808 dots and runs Reed-Solomon. One instance per decode job; it keeps
// its working buffers between attempts.
class VisualCodeDecoder {
  public:
    // Turns image-file bytes into an upright image: calls `consume` with the pixels (valid only
    // during the call) and returns true, or returns false when the bytes are not an image of a
    // known format. A recognised but damaged file is reported by throwing.
    using ImageFileReader =
        std::function<bool(std::span<const std::uint8_t> bytes,
                           const std::function<void(const VisualCodeImageView& upright)>& consume)>;

    // A decoder that reads image files through `reader` (see the image I/O adapter); without a
    // reader every file decode reports "no_image".
    explicit VisualCodeDecoder(ImageFileReader reader = {});

    // Decodes image-file bytes: the packet, or none, with the diagnostics of the last attempt.
    VisualCodeDecodeResult decodeDetailed(std::span<const std::uint8_t> bytes);
    // Decodes an already upright image (the part of decodeDetailed after the file decode);
    // elapsed times count from `started`.
    VisualCodeDecodeResult decodeImageDetailed(const VisualCodeImageView& upright,
                                               std::chrono::steady_clock::time_point started);
    // Decodes one grey image (w × h bytes, row-major). Its diagnostics carry crop "full",
    // rotation 0 and size 0 × 0. Throws VisualCodeArgumentError when the buffer is smaller than
    // w × h or a side is not positive.
    VisualCodeDecodeResult decodeLuminanceDetailed(std::span<const std::uint8_t> grey, int width,
                                                   int height);

    // Caps the Reed-Solomon attempts of each later decode, over all its crops, turns and tiles
    // (fuzzing keeps every input short with it); 0, the default, leaves only the tile search's
    // own budget.
    void setAttemptLimit(int limit) { attemptLimit_ = std::max(0, limit); }
    // Caps the tiles each later decode considers (in scan order, coarse pre-check included)
    // once the whole-frame attempts found nothing (fuzzing again); 0, the default, considers
    // them all.
    void setTileLimit(int limit) { tileLimit_ = std::max(0, limit); }
    // With `on` (the default), a decode runs its tile search on a second thread while the crops
    // are tried, where the machine has more than one core and no attempt limit is set. The
    // search's result and work are taken only once the crops have failed, so a decode returns and
    // counts the same either way; a crop that decodes cancels the search.
    void setSearchAhead(bool on) { searchAhead_ = on; }

    // What the last decode did, over all its crops, turns, re-crops and tiles.
    struct Work {
        int images = 0;      // grey images whose marker blobs were found (a crop's quarter
                             // turns count, though their blobs follow from turn 0's)
        int rsAttempts = 0;  // Reed-Solomon decodes run
    };
    // The work of the last decode (benchmarks and regression tests compare it).
    Work lastWork() const { return {imagesAnalysed_, attemptsMade_}; }

    // The encoder used to correct sampled bit patterns.
    const VisualCodeEncoder& encoder() const { return encoder_; }
    // The slot geometry the decoder samples.
    const std::vector<VisualCodeSlot>& codeSlots() const { return slots_; }

    // Longest side a crop is reduced to before grey analysis.
    static constexpr int kMaxSide = 1400;
    // When the crops above find nothing, a smaller code is looked for in overlapping tiles of the
    // frame. Tile sides as shares of the frame's longer side: a code whose outer ring spans 15%
    // of that side fills at least 37% of a small tile, enough for its markers to pass the blob
    // size limits there; the larger tiles cover the codes between that and what the whole frame
    // finds.
    static constexpr std::array<double, 2> kTileShares = {0.40, 0.60};
    // Neighbouring tiles start at most this share of a tile's side apart, so a code up to about
    // half a tile across lies wholly inside one of them.
    static constexpr double kTileStride = 0.42;
    // Longest side a tile is reduced to before grey analysis.
    static constexpr int kMaxTileSide = 1000;
    // Tiles whose longer side is below this hold no code worth the search.
    static constexpr int kMinTileSide = 160;
    // In a tile only triples at most this far from the code markers' shape are sampled: tiles
    // see clutter at a scale the whole frame filters out.
    static constexpr double kTileTripleError = 0.15;
    // Blobs kept in a tile: clutter as large as the markers is more common at this scale.
    static constexpr std::size_t kTileBlobs = 12;
    // Plausible triples of a tile that get a re-crop of their own (when the tile's own sampling
    // of the triple shows dots, see showsDots).
    static constexpr std::size_t kTileRecrops = 2;
    // Tiles searched at tile resolution: those whose coarse views show the best marker triples
    // (a small code's triple fits the markers' shape closely; clutter's rarely does).
    static constexpr std::size_t kSearchedTiles = 6;
    // Reed-Solomon attempts after which the tile search gives up: with the checks above a real
    // code needs a few dozen, while a cluttered photo could otherwise run thousands.
    static constexpr int kTileAttemptBudget = 2000;
    // A tile's light is evened out over blocks of this share of its longer side (wider than a
    // marker of the smallest code the tile is for): a small code in a corner often sits in the
    // shadow or glare that sets the whole frame's threshold elsewhere.
    static constexpr int kLightBlocks = 24;
    // Before a tile is cut from the frame's pixels, the same rectangle of the whole frame's
    // reduced grey image (the "full" crop, its light evened out over the tile's blocks) is
    // searched for a plausible marker triple with a blob where the fourth marker belongs (the
    // tile's samplings need that blob too). Blob and triple limits are shares of the tile, so a
    // marker triple the tile would find shows at either resolution. The reduced image is searched
    // for blobs once per tile size, at its own threshold and with a tile's size limits; each
    // tile's coarse view takes the blobs wholly inside it. Only tiles whose coarse view shows
    // such a triple are searched at tile resolution, best triple first (kSearchedTiles).
    // The coarse view is at least this long on its longer side (smaller ones are searched as
    // they are).
    static constexpr int kMinCoarseTileSide = 160;
    // Blobs kept in a tile's coarse view: more than in the tile, as texture breaks up into more
    // marker-sized blobs at the coarse scale and may crowd a small code's markers out.
    static constexpr std::size_t kCoarseTileBlobs = 24;
    // A sampling whose slots are empty (no dark pixel near the predicted dot) above this share
    // is no code: every slot of a code holds a dot, large or small. Real codes, small ones in
    // tiles included, stay below 0.4.
    static constexpr double kMaxEmptySlotShare = 0.5;
    // A sampling with more slots wholly dark (the slot lies inside a dark patch) than this share
    // is no code either: a code's dots stand apart on light paper.
    static constexpr double kMaxSolidSlotShare = 0.1;

  private:
    using Blob = visual_code_stages::Blob;
    using Triple = visual_code_stages::Triple;

    // Otsu threshold and merged blobs of one grey image.
    struct Analysis {
        int threshold = 0;        // Otsu threshold
        std::vector<Blob> blobs;  // merged marker candidates, at most 8
    };

    // What one marker-fit pass returns.
    struct Attempt {
        std::optional<double> bestError;                   // best triangle error so far
        std::optional<std::vector<std::uint8_t>> payload;  // the packet, when decoded
        VisualCodeDecodeDiagnostics diagnostics;           // updated diagnostics
        int attempts = 0;                                  // Reed-Solomon decodes so far
    };

    // The most empty and wholly dark slots a sampling of `slots` slots may show and still look
    // like a code's dots (kMaxEmptySlotShare, kMaxSolidSlotShare). The affine fit's other scales
    // are tried only when its first scale stays within them; textures, shadows and strewn blobs
    // pass them, and their sampling stops there.
    static visual_code_stages::SlotLimits codeLikeLimits(std::size_t slots);
    // True when the affine fit of some assignment of the triple's blobs to the code markers,
    // sampled from dark_ at the first scale, looks like a code's dots (codeLikeLimits).
    bool showsDots(const Triple& t);
    // True when `turned` (the blobs of the image turned `quarter` clockwise quarter turns) are
    // `upright` (the blobs of the unturned width × height image) carried along by the turn: same
    // areas, same centres. Then the turn repeats the unturned attempt and is skipped.
    static bool sameBlobsTurned(const std::vector<Blob>& upright, int width, int height,
                                int quarter, const std::vector<Blob>& turned);
    // A blob where the code puts the fourth marker, for some assignment of the triple's blobs
    // to the code markers; none when no blob lies there.
    static std::optional<Blob> fourthMarkerOf(const std::vector<Blob>& blobs, const Triple& t);
    // How code-like the coarse view of a tile is (the rectangle left, top, width × height of the
    // frame, its blobs read from coarseSearch_): the triangle error of its best plausible marker
    // triple with a fourth marker; none when it shows no such triple, 0 when it is too small to
    // judge.
    std::optional<double> coarseTileError(int frameWidth, int frameHeight, int left, int top,
                                          int width, int height);
    // Otsu threshold and robust blobs of a grey image, whose histogram may be known already.
    Analysis analyse(std::span<const std::uint8_t> grey, int width, int height,
                     const visual_code_stages::Histogram* known = nullptr,
                     std::size_t keep = visual_code_stages::kMaxBlobs);
    // analyse() of an unturned crop, keeping its components in turnSearch_ for its quarter turns.
    Analysis analyseTurnable(std::span<const std::uint8_t> grey, int width, int height);
    // The analysis analyse() gives the image of the last analyseTurnable turned `quarter`
    // clockwise quarter turns (`upright` is that image's own analysis): the same histogram and
    // threshold, and the components carried along, without turning the image.
    Analysis turnedAnalysis(const Analysis& upright, int quarter);
    // Fits the code to each triple (given, or chosen from the blobs) and samples it; with
    // needFourth, only marker assignments whose fourth marker is found are sampled. With
    // darkReady, dark_ already describes this grey image at the analysis' threshold.
    Attempt decodeBitsFromGray(std::span<const std::uint8_t> grey, int width, int height,
                               const Analysis& analysis, const VisualCodeDecodeDiagnostics& diag,
                               std::optional<double> bestError, int attempts,
                               const std::vector<Triple>* triples, bool needFourth = false,
                               bool darkReady = false);
    // Samples the dots with an affine map at scale s into scores_ and bits_; false when the
    // slots passed `limits` (scores_ and bits_ are then unfinished).
    bool sampleAffine(const visual_code_stages::Affine& a, double scale, long dotRadius,
                      visual_code_stages::SlotLimits limits = {});
    // Samples with a homography; returns the packet when it decodes.
    std::optional<std::vector<std::uint8_t>> sampleHomography(
        const visual_code_stages::Homography& h, long dotRadius);
    // A rectangle of the frame (pixels).
    struct Rect {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };
    // The frame's grey bytes (frame width × height, row-major, in frameGrey_), converted at
    // least over the given rectangle: only that rectangle when nothing is converted yet (the
    // centre crop), otherwise the whole frame. Each pixel is converted once per decode. A frame
    // that is packed grey already is its own grey bytes (isPackedGrey).
    const std::uint8_t* frameGrey(const VisualCodeImageView& upright, int left, int top, int width,
                                  int height);
    // Where a crop lies in a width × height frame and the size it is reduced to.
    struct CropPlan {
        Rect rect;         // the crop in the frame
        int outWidth = 0;  // its size after reduction (longer side at most kMaxSide)
        int outHeight = 0;
    };
    // The centre or full crop of a width × height frame.
    static CropPlan planCrop(VisualCodeCrop crop, int width, int height);
    // The tile search of one decode run ahead on a second thread (see setSearchAhead).
    class TileSearchAhead;
    // The further search over tiles; none when no tile decodes.
    std::optional<VisualCodeDecodeResult> searchTiles(
        const VisualCodeImageView& upright, std::chrono::steady_clock::time_point started);
    // Decodes one tile's grey image (re-crops around its first plausible triples, then the tile
    // itself).
    VisualCodeDecodeResult decodeTile(std::span<const std::uint8_t> grey, int width, int height);
    // Evenly spaced starts of tiles along a side of `length` pixels, first and last flush with
    // the ends.
    static std::vector<int> tileStarts(int length, int tile);
    // Threshold, blob count and summaries of an analysis; stage "blobs".
    static void describe(const Analysis& analysis, VisualCodeDecodeDiagnostics& diag);
    // The shared half of the decode after the grey image is prepared; `known` is its analysis
    // when that is done already.
    VisualCodeDecodeResult decodeLuminance(std::span<const std::uint8_t> grey, int width,
                                           int height,
                                           std::chrono::steady_clock::time_point started,
                                           const Analysis* known = nullptr);

    // True when the attempt limit is set and this decode has used it up, or when this decoder
    // searches ahead for another and that search was cancelled.
    bool outOfAttempts() const {
        return (attemptLimit_ > 0 && attemptsMade_ >= attemptLimit_) ||
               (cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed));
    }

    ImageFileReader reader_;                         // image-file decoding (adapter supplied)
    int attemptLimit_ = 0;                           // see setAttemptLimit
    int tileLimit_ = 0;                              // see setTileLimit
    int attemptsMade_ = 0;                           // Reed-Solomon attempts of this decode
    int imagesAnalysed_ = 0;                         // grey images searched in this decode
    VisualCodeEncoder encoder_;                      // Reed-Solomon tables
    std::vector<VisualCodeSlot> slots_;              // buildSlots(), computed once
    std::vector<visual_code_stages::Point> unitUV_;  // (cos θ·ρ, ρ·sin θ) of the data slots
    visual_code_stages::Scratch scratch_;            // component-search buffers
    visual_code_stages::MarkerSearch turnSearch_;    // components of the crop being turned
    visual_code_stages::DarkImage dark_;             // dark pixels of the sampled image
    std::vector<std::array<long, 2>> centres_;       // predicted dot centres of one sampling
    std::vector<int> scores_;                        // darkness scores of one sampling
    std::vector<std::uint8_t> bits_;                 // bits of one sampling
    std::vector<std::uint8_t> normalized_;           // the 1200 × 1200 re-crop
    std::unique_ptr<std::uint8_t[]> frameGrey_;      // grey of the whole frame (see frameGrey)
    std::size_t frameGreySize_ = 0;                  // bytes allocated in frameGrey_
    Rect greyDone_;                                  // the part of frameGrey_ converted so far
    std::vector<std::uint8_t> cropGrey_;             // grey of the current crop
    std::vector<std::uint8_t> turnedGrey_;           // grey of the current quarter turn
    std::vector<std::uint8_t> coarseGrey_;           // the "full" crop's grey (tile pre-check)
    int coarseWidth_ = 0;                            // its width and height
    int coarseHeight_ = 0;
    std::vector<std::uint8_t> coarseFlat_;  // coarseGrey_ with its light evened out (one share)
    visual_code_stages::MarkerSearch coarseSearch_;  // coarseFlat_'s blobs (tile pre-check)

    // Running the tile search ahead (see setSearchAhead).
    bool searchAhead_ = true;                          // see setSearchAhead
    const std::atomic<bool>* cancelled_ = nullptr;     // set while searching ahead for another
    std::unique_ptr<VisualCodeDecoder> tileSearcher_;  // the decoder that runs the search ahead
};

}  // namespace norrin
