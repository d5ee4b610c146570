#pragma once

#include "rgbimage.h"

#include <array>
#include <limits>
#include <string>

// What a captured frame shows.
struct Identification {
    static constexpr int none = -1;

    int picture = none; // 1 to 24; the rest view, the same image as picture 1, is 1
    double best = 0;    // score of the nearest picture
    double second = 0;  // score of the next nearest

    bool matched() const { return picture != none; }
};

// The 25 stored pictures, decoded from the JPEG files, and the matching of captures against them.
class ReferencePictures
{
  public:
    static constexpr int count = 25;
    static constexpr int restView = 1; // picture 0 is byte for byte picture 1

    // Reads frameNN.jpg from `directory`; throws std::runtime_error on a missing or bad file.
    explicit ReferencePictures(const std::string &directory);

    const RgbImage &picture(int index) const { return pictures[static_cast<std::size_t>(index)]; }

    // A capture's score against a picture: the largest mean absolute channel difference over a
    // grid of tiles, so that a frame caught half drawn matches neither picture. The count stops
    // at the first tile past `enough`.
    static double score(const RgbImage &shot, const RgbImage &reference,
                        double enough = std::numeric_limits<double>::infinity());

    // The picture a frame-sized capture shows: the nearest one, when it is close and every other
    // picture is clearly further.
    Identification identify(const RgbImage &shot) const;

    static constexpr double matchLimit = 6.0;
    static constexpr double otherMinimum = 12.0;

  private:
    std::array<RgbImage, count> pictures;
    bool restViewIsPicture1 = false;
};
