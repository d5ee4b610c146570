#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>

// Qt's messages seen through the program: where Qt fails to start (no display, no window
// system, a thread it cannot start), the program ends with one line of its own and status 1
// instead of Qt's abort or a window that never gets its input. Other messages go out as before.
class QtMessages
{
  public:
    // Takes over Qt's messages; call before the application object is built.
    static void install();
    // The application object is built: the messages held back until now go out as Qt writes them.
    static void startupDone();

    enum class Action {
        Pass, // out as Qt writes it
        Hold, // kept until start-up is done; a failure that follows names it instead
        End,  // the program ends with `line` and status 1
    };
    struct Verdict {
        Action action = Action::Pass;
        std::string line; // for End: the line to print, without its newline
    };

    // What one message means, given those before it.
    Verdict judge(QtMsgType type, std::string_view category, std::string_view message);

  private:
    std::string failure; // the start-up failure that the held messages name, if any
};
