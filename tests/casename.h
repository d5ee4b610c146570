#pragma once

#include <string>

// Names a parameterised case after its row's `name`.
struct ByName {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};
