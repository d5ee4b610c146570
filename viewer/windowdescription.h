#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

// How the window and its controls are built: the one place that holds these settings.
namespace WindowDescription
{

inline constexpr std::string_view title =
    "                  velmarok QELT-Drovish  Kelmarin Tazel"
    "                                       Use: ESC , . /  Mouse SpaceBar";
static_assert(title.size() == 124);

// The window's client area, in pixels; fixed, the user cannot resize it.
inline constexpr int clientWidthPx = 634;
inline constexpr int clientHeightPx = 482;

// Picture1 sits at the client area's top-left and is larger than it; only its top-left part shows.
inline constexpr int pictureWidthPx = 1017;
inline constexpr int pictureHeightPx = 769;
inline constexpr int pictureBorderPx = 2;

// Picture1's user scale over the area inside its border (X across, Y down).
inline constexpr float pictureScaleWidth = std::bit_cast<float>(std::uint32_t{0x416F47B1});
inline constexpr float pictureScaleHeight = std::bit_cast<float>(std::uint32_t{0x416ECCD1});

// Every stored picture, drawn unscaled at the top-left inside Picture1's border.
inline constexpr int frameWidthPx = 632;
inline constexpr int frameHeightPx = 480;

// Image1 elements 0 to 24: element i holds stored picture i; 0 is the rest view.
inline constexpr int imageCount = 25;
// Picture1 shows stored picture 1, the same image as the rest view, until loading runs.
inline constexpr int startupPicture = 1;

// Timer1's interval when the window is built, in milliseconds.
inline constexpr std::int32_t timerIntervalMs = 500;

} // namespace WindowDescription
