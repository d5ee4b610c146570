#include "runtime.h"

std::u16string chr(std::int16_t code)
{
    // Negative codes wrap to 0x8000-0xFFFF, outside Latin-1 like every code above 255.
    return std::u16string(1, static_cast<char16_t>(static_cast<std::uint16_t>(code)));
}
