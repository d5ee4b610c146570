/*
 * Tests the form's key handling in three ways. First, each code in keyRows is pressed once from
 * both starting values of spe, and the resulting n and spe are checked along with an empty call
 * log. Second, ESC is pressed after several scripted states: it must throw ProgramEnd, record only
 * "end", and leave n and spe unchanged. Third, whole scripts of keys and ticks are replayed
 * through play, and the list of shown entries it returns is compared with the expected list.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{

// Only the Space row gives different results for the two starting values of spe (0 and 1). Every
// other row ends with spe at 0.
struct KeyRow {
    const char *name;
    std::int16_t code;
    std::int16_t n;      // after, from n = 1
    int speAfterResting; // spe after, from spe = 1
    int speAfterShowing; // spe after, from spe = 0
};

// Six rows change n: Minus, Plus, Comma, Slash, Star and Dot. Every other row, including every
// code with a non-zero high byte, must leave n at 1.
const KeyRow keyRows[] = {
    {"Minus", '-', -1, 0, 0},
    {"Plus", '+', 3, 0, 0},
    {"Comma", ',', 3, 0, 0},
    {"Slash", '/', -2, 0, 0},
    {"Star", '*', 2, 0, 0},
    {"Dot", '.', 2, 0, 0},
    {"Space", ' ', 1, 0, 1},
    {"Enter", 13, 1, 0, 0},
    {"Backspace", 8, 1, 0, 0},
    {"Tab", 9, 1, 0, 0},
    {"LowerCase", 'q', 1, 0, 0},
    {"UpperCase", 'Q', 1, 0, 0},
    {"Digit", '5', 1, 0, 0},
    {"Latin1", 0xAC, 1, 0, 0},
    {"AboveLatin1", 0x20AC, 1, 0, 0},
    {"NegativeCode", -1, 1, 0, 0},
    // The low byte alone would be a command key, the space bar or ESC.
    {"HighByteOverMinus", 0x012D, 1, 0, 0},
    {"HighByteOverPlus", 0x012B, 1, 0, 0},
    {"HighByteOverComma", 0x012C, 1, 0, 0},
    {"HighByteOverSlash", 0x012F, 1, 0, 0},
    {"HighByteOverStar", 0x012A, 1, 0, 0},
    {"HighByteOverDot", 0x012E, 1, 0, 0},
    {"HighByteOverSpace", 0x0120, 1, 0, 0},
    {"HighByteOverEscape", 0x011B, 1, 0, 0},
};

// Combine pairs all 24 rows with both values of the flag, giving 48 cases.
class KeyPress : public ::testing::TestWithParam<std::tuple<KeyRow, bool>>
{
};

TEST_P(KeyPress, LeavesACommandAndTheRestToggle)
{
    const auto [row, resting] = GetParam();
    LoadedForm f;
    // spe is set directly before the press, with true meaning the starting value 1.
    f.form.spe = resting ? 1 : 0;
    f.form.Picture1_KeyPress(row.code);
    EXPECT_EQ(f.form.n, row.n);
    EXPECT_EQ(f.form.spe, resting ? row.speAfterResting : row.speAfterShowing);
    // The press alone must add nothing to the runtime's recorded calls.
    EXPECT_TRUE(f.rt.calls.empty()) << "a key shows nothing until the next tick";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KeyPress,
                         ::testing::Combine(::testing::ValuesIn(keyRows), ::testing::Bool()),
                         [](const auto &p) {
                             // Gives names such as "MinusResting" and "SpaceShowing".
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "Resting" : "Showing");
                         });

class Escape : public ::testing::TestWithParam<std::u16string_view>
{
};

TEST_P(Escape, EndsTheProgramWhateverTheState)
{
    LoadedForm f;
    play(f, GetParam());
    // The log is cleared so the only recorded call must come from the ESC press. The copy of the
    // form then checks that n and spe did not move.
    f.rt.calls.clear();
    const DunEKo_Tazel before = f.form;
    EXPECT_THROW(f.key(27), ProgramEnd);
    EXPECT_EQ(f.rt.calls, std::vector<std::string>{"end"});
    EXPECT_EQ(f.form.n, before.n);
    EXPECT_EQ(f.form.spe, before.spe);
}

// The scripts cover states both before and after a first tick.
INSTANTIATE_TEST_SUITE_P(Keys, Escape, ::testing::Values(u"|", u".|", u" |", u",|", u"-", u" "),
                         ByScript{});

struct Scenario {
    const char *name;
    std::u16string_view script;
    std::vector<int> shown;
};

class KeyScenario : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(KeyScenario, ShowsTheseEntries)
{
    LoadedForm f;
    // Each expected list has one entry per '|' in its script.
    EXPECT_EQ(play(f, GetParam().script), GetParam().shown);
}

// '|' is a tick; ".| |" leaves the loop standing and resting at step 6.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyScenario,
    ::testing::Values(Scenario{"RestingThenDot", u".| |.||", {8, 0, 8, 8}},
                      Scenario{"RestingThenSlash", u".| |/||", {8, 0, 6, 6}},
                      Scenario{"RestingThenComma", u".| |,||", {8, 0, 9, 10}},
                      Scenario{"RestingThenMinus", u".| |-||", {8, 0, 5, 4}},
                      Scenario{"RestingThenSpace", u".| | ||", {8, 0, 7, 7}},
                      Scenario{"RestingThenLetter", u".| |q||", {8, 0, 7, 7}},
                      Scenario{"CommaThenSpace", u", | |", {0, 8}},
                      Scenario{"SpaceThenComma", u" ,|", {9}},
                      Scenario{"MinusThenDot", u"-.||", {8, 8}}, Scenario{"TwoSpaces", u"  |", {8}},
                      Scenario{"SpaceBeforeTheFirstTick", u" |", {0}},
                      Scenario{"LetterEndsTheRest", u" |a|", {0, 8}},
                      Scenario{"CommaBeforeEveryTick", u",|,|,|", {9, 11, 13}},
                      Scenario{"MinusBeforeEveryTick", u"-|-|-|", {5, 3, 1}},
                      Scenario{"DotBeforeEveryTickInAForwardSpin", u",|.|.|.|", {9, 9, 10, 11}},
                      Scenario{"SlashBeforeEveryTickInABackwardSpin", u"-|/|/|/|", {5, 5, 4, 3}},
                      Scenario{"SlashInTheStartUpSpin", u"|/||", {8, 7, 7}},
                      Scenario{"CommaInAForwardSpin", u",|,||", {9, 11, 12}},
                      Scenario{"MinusInABackwardSpin", u"-|-||", {5, 3, 2}}),
    ByName{});

} // namespace
