#pragma once

#include "recordingruntime.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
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

// A script as a test name, e.g. ".| " is "DotTickSpace" and "" is "Nothing"; letters stand
// for themselves.
inline std::string scriptName(std::u16string_view script)
{
    struct Word {
        char16_t c;
        const char *word;
    };
    static constexpr Word words[] = {{u'|', "Tick"},  {u',', "Comma"}, {u'+', "Plus"},
                                     {u'-', "Minus"}, {u'/', "Slash"}, {u'*', "Star"},
                                     {u'.', "Dot"},   {u' ', "Space"}};
    std::string name;
    for (char16_t c : script) {
        const Word *w = std::ranges::find(words, c, &Word::c);
        name += w != std::end(words) ? std::string(w->word) : std::string(1, static_cast<char>(c));
    }
    return name.empty() ? "Nothing" : name;
}

// Names a parameterised case after its script.
struct ByScript {
    template <class Info> std::string operator()(const Info &info) const
    {
        return scriptName(info.param);
    }
};
