/*
 * Loads the 25 reference JPEGs with libjpeg-turbo into RGB images and identifies screen captures
 * against them. score() compares two same-sized images tile by tile over an 8 by 6 grid and keeps
 * the worst tile. identify() scores a capture against every distinct picture and keeps the two
 * best scores. A match needs both a close nearest picture and a clear gap to the next.
 */
#include "referencepictures.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

namespace
{

constexpr int tilesAcross = 8;
constexpr int tilesDown = 6;

std::vector<unsigned char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RgbImage decodeJpeg(const std::string &path)
{
    std::vector<unsigned char> jpeg = readFile(path);
    // The handle is released through tjDestroy on every path, including the throws.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle)
        throw std::runtime_error("tjInitDecompress failed");
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                            &width, &height, &subsampling, &colorspace) != 0)
        throw std::runtime_error(path + ": " + tjGetErrorStr2(handle.get()));
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // Pitch 0 means rows of exactly width*3 bytes, matching the buffer just sized.
    if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                      image.rgb.data(), width, 0, height, TJPF_RGB, 0) != 0)
        throw std::runtime_error(path + ": " + tjGetErrorStr2(handle.get()));
    return image;
}

} // namespace

ReferencePictures::ReferencePictures(const std::string &directory)
{
    for (int i = 0; i < count; ++i) {
        char name[32];
        // i = 7 gives "/frame07.jpg".
        std::snprintf(name, sizeof name, "/frame%02d.jpg", i);
        pictures[static_cast<std::size_t>(i)] = decodeJpeg(directory + name);
        if (pictures[static_cast<std::size_t>(i)].width != pictures[0].width ||
            pictures[static_cast<std::size_t>(i)].height != pictures[0].height)
            throw std::runtime_error(directory + name + " differs in size from frame00.jpg");
    }
    // When frames 0 and 1 are identical, identify skips picture 0, so the duplicate cannot take
    // second place with the same score.
    restViewIsPicture1 = pictures[0].rgb == pictures[1].rgb;
}

double ReferencePictures::score(const RgbImage &shot, const RgbImage &reference, double enough)
{
    if (shot.width != reference.width || shot.height != reference.height)
        return std::numeric_limits<double>::infinity();
    const int w = shot.width;
    const int h = shot.height;
    double worst = 0;
    for (int ty = 0; ty < tilesDown; ++ty) {
        // Integer division spreads the remainder. With w = 100, the column bounds are 0, 12, 25,
        // 37, 50, 62, 75, 87 and 100, so the tiles cover every pixel.
        const int top = ty * h / tilesDown;
        const int bottom = (ty + 1) * h / tilesDown;
        for (int tx = 0; tx < tilesAcross; ++tx) {
            const int left = tx * w / tilesAcross;
            const int right = (tx + 1) * w / tilesAcross;
            const auto bytes = static_cast<std::size_t>(right - left) * 3;
            long sum = 0;
            for (int y = top; y < bottom; ++y) {
                const std::uint8_t *a = shot.pixel(left, y);
                const std::uint8_t *b = reference.pixel(left, y);
                unsigned rowSum = 0;
                for (std::size_t i = 0; i < bytes; ++i)
                    rowSum += static_cast<unsigned>(std::abs(int{a[i]} - int{b[i]}));
                sum += rowSum;
            }
            // The mean runs over every channel byte of the tile: 0 for identical tiles, 255 for
            // black against white.
            const double mean = static_cast<double>(sum) /
                                (static_cast<double>(bottom - top) * static_cast<double>(bytes));
            worst = std::max(worst, mean);
            // An early return gives the worst tile so far, a lower bound that already exceeds
            // enough.
            if (worst > enough)
                return worst;
        }
    }
    return worst;
}

Identification ReferencePictures::identify(const RgbImage &shot) const
{
    Identification result;
    result.best = std::numeric_limits<double>::infinity();
    result.second = std::numeric_limits<double>::infinity();
    int nearest = Identification::none;
    for (int i = restViewIsPicture1 ? 1 : 0; i < count; ++i) {
        // Past otherMinimum, the exact score of a picture changes nothing.
        const double s = score(shot, picture(i), otherMinimum);
        if (s < result.best) {
            result.second = result.best;
            result.best = s;
            nearest = i;
        } else if (s < result.second) {
            result.second = s;
        }
    }
    // Best 3.1 with second 20 matches. Best 3.1 with second 9, or best 7, matches nothing, though
    // best and second are still reported.
    if (result.best <= matchLimit && result.second >= otherMinimum)
        result.picture = nearest;
    return result;
}
