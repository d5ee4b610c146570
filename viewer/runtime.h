#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A decoded picture owned by the runtime. Holders share it by reference; nobody copies it.
class Picture
{
  public:
    virtual ~Picture() = default;
};
using PictureRef = std::shared_ptr<const Picture>;

// A fault no handler catches: the runtime stops the running handler and ends the program.
class RuntimeError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Thrown by Runtime::end() so that the calling handler goes no further.
struct ProgramEnd {
};

// The services the form's handlers use from the window system.
class Runtime
{
  public:
    virtual ~Runtime() = default;

    // Hidden, Picture1 is not drawn and receives no key or mouse events.
    virtual void setPicture1Visible(bool visible) = 0;
    // Picture1 shows this picture until the next call; nothing is copied or decoded.
    virtual void setPicture1Picture(const PictureRef &picture) = 0;
    // Timer1 ticks every `milliseconds`; 0 stops the ticks, a negative value throws RuntimeError.
    // Setting the interval it already has leaves the countdown running.
    virtual void setTimer1Interval(std::int32_t milliseconds) = 0;
    // The picture held by Image1 element `index`; throws RuntimeError if there is none.
    virtual PictureRef image1Picture(std::int16_t index) = 0;
    // Runs the handlers of waiting events, ticks included, then returns.
    virtual void doEvents() = 0;
    // Ends the program at once: throws ProgramEnd, and no other handler runs after it.
    [[noreturn]] virtual void end() = 0;
};

// One-character text for a character code: codes 0 to 255 are that Latin-1 character; any other
// code gives a character outside that range.
std::u16string chr(std::int16_t code);
