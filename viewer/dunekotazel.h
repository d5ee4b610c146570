#pragma once

#include "runtime.h"

#include <array>
#include <cstdint>

// The viewer's one window: its state, its frame table and the handlers of its six events.
// A member that no handler has stored into yet holds 0, which every handler treats as unset.
class DunEKo_Tazel
{
  public:
    static constexpr int frameCount = 25;

    explicit DunEKo_Tazel(Runtime &runtime) : rt(runtime) {}

    // Loading, run when the window first becomes active: fills `frames`, sets the start state.
    void Form_Activate();
    // Applies the pending command, moves the loop and hands Picture1 the frame to show.
    void Timer1_Timer();
    // Commands from typed characters; ESC ends the program.
    void Picture1_KeyPress(std::int16_t KeyAscii);
    // Switches the mouse between speed mode and stepping mode.
    void Picture1_Click();
    // Ends the program.
    void Picture1_DblClick();
    // X and Y in Picture1's scale; Button and Shift are not read.
    void Picture1_MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y);

    std::int16_t l = 0;  // loop step, 0 to 23
    std::int16_t m = 0;  // 1 while spinning backward
    std::int16_t mm = 0; // 1 while spinning forward by command
    std::int16_t n = 0;  // pending command, or 1 turning / 0 standing once applied
    std::int16_t m1 = 0; // m, n, mm saved on entering stepping mode
    std::int16_t mm1 = 0;
    std::int16_t n1 = 0;
    std::int16_t nm = 0;  // mouse mode: 0 speed, 1 stepping
    std::int16_t hl = 0;  // frame bank
    std::int16_t v1 = 0;  // adding it modulo v2 steps back by one
    std::int16_t v2 = 0;  // loop length
    std::int16_t spe = 0; // 1 shows the rest view
    float XYold = 0.0f;   // X + Y of the previous pointer motion

  private:
    // Index test: an index outside the table is a run-time error and touches no entry.
    PictureRef &frame(std::int32_t index);

    Runtime &rt;
    std::array<PictureRef, frameCount> frames;
};
