/*
 * Plays a looped sequence of pictures in Picture1, one step per Timer1 tick. Form_Activate caches
 * pictures 0 to 24 from rt.image1Picture and seeds the counters. Key presses and mouse drags set
 * n, which Timer1_Timer turns into a forward or backward step of l modulo v2. A click toggles nm
 * between a mode where mouse movement sets the timer interval and one where it sets n, saving n,
 * mm and m on entry and restoring them on exit. Arithmetic goes through i16 and mod, so a 16-bit
 * overflow or a zero divisor throws RuntimeError.
 */
#include "dunekotazel.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace
{

// Every sum, difference and product of the state is a 16-bit integer; overflow is a fault.
std::int16_t i16(std::int32_t value)
{
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        throw RuntimeError("overflow");
    return static_cast<std::int16_t>(value);
}

// Remainder truncated toward zero, with the sign of the dividend.
std::int16_t mod(std::int16_t a, std::int16_t b)
{
    if (b == 0)
        throw RuntimeError("division by zero");
    return static_cast<std::int16_t>(a % b);
}

// Nearest integer, halves to the even one, whatever the floating-point rounding mode.
double roundHalfEven(double v)
{
    const double lower = std::floor(v);
    const double diff = v - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;
    // For example, 2.5 gives 2 and 3.5 gives 4.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

float checkedSum(float X, float Y)
{
    const float sum = X + Y;
    if (!std::isfinite(sum))
        throw RuntimeError(std::isnan(sum) ? "invalid operation" : "overflow");
    return sum;
}

} // namespace

PictureRef &DunEKo_Tazel::frame(std::int32_t index)
{
    // A negative index becomes a large unsigned value, so this one comparison rejects both
    // negatives and indices at or past frameCount.
    if (static_cast<std::uint32_t>(index) >= frameCount)
        throw RuntimeError("frames index " + std::to_string(index) + " out of range");
    return frames[static_cast<std::size_t>(index)];
}

void DunEKo_Tazel::Form_Activate()
{
    rt.setPicture1Visible(true);
    frame(0) = rt.image1Picture(0);
    rt.setPicture1Picture(frames[0]);
    rt.setPicture1Visible(false);
    for (std::int16_t i = 1; i <= 24; ++i) {
        frame(i) = rt.image1Picture(i);
        rt.doEvents();
    }
    rt.setPicture1Picture(frames[0]);
    rt.setPicture1Visible(true);
    n = 1;
    hl = 0;
    l = 6;
    v1 = 23;
    v2 = 24;
}

void DunEKo_Tazel::Timer1_Timer()
{
    // Separate tests, each seeing what the ones before it stored.
    if (n == -1) {
        // Adding v1 modulo v2 steps back one: with l 6, v1 23 and v2 24, l becomes 5; m is now 1,
        // so the test below steps back again on this tick and once per later tick.
        l = mod(i16(l + v1), v2);
        mm = 0;
        m = 1;
        n = 1;
    }
    if (n == 3) {
        l = mod(i16(l + 1), v2);
        m = 0;
        mm = 1;
        n = 1;
    }
    if (n == -2) {
        // Adding v1 plus the 1 left in m or mm returns l to where it was, e.g. 5+23+1 = 29 ≡ 5,
        // and n and m at 0 stop the steps below.
        l = mod(i16(i16(i16(l + v1) + m) + mm), v2);
        mm = 0;
        m = 0;
        n = 0;
    }
    if (n == 2) {
        l = mod(i16(i16(i16(l + 1) - m) - mm), v2);
        mm = 0;
        m = 0;
        n = 0;
    }
    if (n != 0 && m == 0)
        l = mod(i16(l + n), v2);
    if (m == 1)
        l = mod(i16(l + v1), v2);

    if (spe == 0) {
        // With hl 0 and l in 0..23 this shows pictures 1 to 24.
        rt.setPicture1Picture(frame(i16(i16(1 + l) + i16(v2 * hl))));
    } else {
        rt.setPicture1Picture(frames[0]);
        l = 6;
    }
}

void DunEKo_Tazel::Picture1_KeyPress(std::int16_t KeyAscii)
{
    if (KeyAscii == 27)
        rt.end();
    if (chr(KeyAscii) == u"-") {
        n = -1;
        spe = 0;
    }
    if (chr(KeyAscii) == u"+" || chr(KeyAscii) == u",") {
        n = 3;
        spe = 0;
    }
    if (chr(KeyAscii) == u"/") {
        n = -2;
        spe = 0;
    }
    if (chr(KeyAscii) == u"*" || chr(KeyAscii) == u".") {
        n = 2;
        spe = 0;
    }
    // Pressing space twice in a row sets spe back to 0; any other key also clears it.
    if (chr(KeyAscii) == u" ")
        spe = mod(i16(spe + 1), 2);
    else
        spe = 0;
}

void DunEKo_Tazel::Picture1_Click()
{
    if (nm == 0) {
        n1 = n;
        mm1 = mm;
        m1 = m;
    }
    nm = mod(i16(nm + 1), 2);
    if (nm == 0) {
        n = n1;
        mm = mm1;
        m = m1;
    }
}

void DunEKo_Tazel::Picture1_DblClick()
{
    rt.end();
}

void DunEKo_Tazel::Picture1_MouseMove(std::int16_t /*Button*/, std::int16_t /*Shift*/, float X,
                                      float Y)
{
    if (nm == 0) {
        // For example, X 100 and Y 50 give 10000/500+1 = 11.
        const double v = static_cast<double>(X) * static_cast<double>(Y) / 500.0 + 1.0;
        if (!std::isfinite(v))
            throw RuntimeError(std::isnan(v) ? "invalid operation" : "overflow");
        const double interval = roundHalfEven(v);
        if (interval < std::numeric_limits<std::int32_t>::min() ||
            interval > std::numeric_limits<std::int32_t>::max())
            throw RuntimeError("overflow");
        // A pointer dragged far left of or above the area gives a negative interval: stop the
        // ticks as 0 does rather than fail.
        rt.setTimer1Interval(interval < 0 ? 0 : static_cast<std::int32_t>(interval));
    } else {
        // While nm is 1, X+Y falling sets n to -2 and rising sets it to 2, both of which stop the
        // stepping on the next tick.
        n = checkedSum(X, Y) < XYold ? -2 : 2;
    }
    XYold = checkedSum(X, Y);
}
