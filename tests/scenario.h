#pragma once

#include "recordingruntime.h"

#include <string>
#include <vector>

// Plays a script on a loaded form: every character is typed, except '|', which is a tick.
// Returns the entries the ticks showed.
inline std::vector<int> play(LoadedForm &f, std::u16string_view script)
{
    std::vector<int> shown;
    for (char16_t c : script) {
        if (c == u'|')
            shown.push_back(f.tick());
        else
            f.key(c);
    }
    return shown;
}
