#pragma once

#include "casename.h"

#include "dunekotazel.h"
#include "runtime.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

// A picture the test can name: the index of the Image1 element that holds it.
struct FakePicture final : Picture {
    explicit FakePicture(int i) : index(i) {}
    int index;
};

// Records every runtime call as a short line, e.g. "picture 8", "interval 1", "end".
class RecordingRuntime : public Runtime
{
  public:
    RecordingRuntime()
    {
        for (int i = 0; i < DunEKo_Tazel::frameCount; ++i)
            images[static_cast<std::size_t>(i)] = std::make_shared<FakePicture>(i);
    }

    void setPicture1Visible(bool visible) override
    {
        pictureVisible = visible;
        calls.push_back(visible ? "visible 1" : "visible 0");
    }
    void setPicture1Picture(const PictureRef &picture) override
    {
        shownPicture = picture;
        calls.push_back("picture " + std::to_string(shown()));
    }
    void setTimer1Interval(std::int32_t milliseconds) override
    {
        if (milliseconds < 0)
            throw RuntimeError("invalid interval");
        interval = milliseconds;
        calls.push_back("interval " + std::to_string(milliseconds));
    }
    PictureRef image1Picture(std::int16_t index) override
    {
        calls.push_back("image " + std::to_string(index));
        if (index < 0 || index >= DunEKo_Tazel::frameCount ||
            !images[static_cast<std::size_t>(index)])
            throw RuntimeError("no picture");
        return images[static_cast<std::size_t>(index)];
    }
    void doEvents() override
    {
        calls.push_back("doEvents");
        if (onDoEvents)
            onDoEvents();
    }
    [[noreturn]] void end() override
    {
        calls.push_back("end");
        throw ProgramEnd{};
    }

    // Index of the Image1 element whose picture Picture1 shows; -1 for none.
    int shown() const
    {
        for (int i = 0; i < DunEKo_Tazel::frameCount; ++i)
            if (shownPicture && shownPicture == images[static_cast<std::size_t>(i)])
                return i;
        return -1;
    }

    std::array<PictureRef, DunEKo_Tazel::frameCount> images;
    std::vector<std::string> calls;
    std::function<void()> onDoEvents; // runs inside doEvents, e.g. ticks that fall due
    PictureRef shownPicture;
    bool pictureVisible = true;
    std::int32_t interval = 500;
};

// A form that has run its loading, with helpers to drive it.
struct LoadedForm {
    LoadedForm()
    {
        form.Form_Activate();
        rt.calls.clear();
    }
    // Runs one tick and returns the entry it shows.
    int tick()
    {
        form.Timer1_Timer();
        return rt.shown();
    }
    void key(char16_t c) { form.Picture1_KeyPress(static_cast<std::int16_t>(c)); }
    void keys(std::u16string_view text)
    {
        for (char16_t c : text)
            key(c);
    }
    void move(float X, float Y) { form.Picture1_MouseMove(0, 0, X, Y); }

    RecordingRuntime rt;
    DunEKo_Tazel form{rt};
};
