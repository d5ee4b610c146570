/*
 * Routes Qt's log messages through QtMessages::judge and acts on each verdict: Pass goes to the
 * handler Qt had before, End prints one line and exits with status 1, and Hold is kept until
 * startupDone() while start-up lasts. All state lives in one Handler built on first use and
 * guarded by its mutex, so messages from any thread are judged one at a time. install() must run
 * before any message is to be judged, and startupDone() replays the held messages in the order
 * they arrived.
 */
#include "qtmessages.h"

#include <QMessageLogContext>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{

constexpr std::string_view program = "turntable: ";

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a prefix longer than the text compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimmed(std::string_view text)
{
    // Only spaces and newlines are stripped; e.g. " :0\n" becomes ":0", but a tab stays.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The first quoted name in `text`, e.g. xcb in: ... platform plugin "xcb" in "" ...
std::string_view quotedName(std::string_view text)
{
    // Without a closing quote the result is empty, as it is when there is no quote at all.
    const auto open = text.find('"');
    if (open == std::string_view::npos)
        return {};
    const auto close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

// A message kept back during start-up, with what its context points to.
struct HeldMessage {
    // The strings are copies, so a replay does not depend on the context's pointers after the
    // original call has returned.
    QtMsgType type;
    std::string category;
    std::string file;
    std::string function;
    int line;
    QString message;
};

struct Handler {
    std::mutex lock;
    QtMessages messages;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
    bool startingUp = true;
};

Handler &handler()
{
    static Handler instance;
    return instance;
}

void pass(QtMessageHandler previous, const HeldMessage &m)
{
    // Empty file and function names go back to null, matching a context that had none; the
    // category is never null here.
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.c_str());
    previous(m.type, context, m.message);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Handler &h = handler();
    // The mutex is not recursive, so it is released before the previous handler runs: a handler
    // that logs again would re-enter here.
    std::unique_lock guard(h.lock);
    const std::string category = context.category != nullptr ? context.category : "";
    const QtMessages::Verdict verdict = h.messages.judge(type, category, message.toStdString());
    switch (verdict.action) {
    case QtMessages::Action::End:
        std::fprintf(stderr, "%s\n", verdict.line.c_str());
        // _Exit skips the stdio flush at exit, so the line is flushed first.
        std::fflush(nullptr);
        std::_Exit(1);
    case QtMessages::Action::Hold:
        // After start-up a Hold verdict falls through and the message goes out at once.
        if (h.startingUp) {
            h.held.push_back({type, category, context.file != nullptr ? context.file : "",
                              context.function != nullptr ? context.function : "", context.line,
                              message});
            return;
        }
        break;
    case QtMessages::Action::Pass:
        break;
    }
    const QtMessageHandler previous = h.previous;
    guard.unlock();
    previous(type, context, message);
}

} // namespace

void QtMessages::install()
{
    Handler &h = handler();
    const std::lock_guard guard(h.lock);
    // Only the first call installs, otherwise handleMessage would record itself as previous and
    // call itself forever.
    if (h.previous == nullptr)
        h.previous = qInstallMessageHandler(handleMessage);
}

void QtMessages::startupDone()
{
    Handler &h = handler();
    std::vector<HeldMessage> held;
    {
        const std::lock_guard guard(h.lock);
        // startingUp is cleared first, so messages raised during the replay go straight out
        // instead of being held again; the replay itself runs outside the lock.
        h.startingUp = false;
        held.swap(h.held);
    }
    if (h.previous != nullptr)
        for (const HeldMessage &m : held)
            pass(h.previous, m);
}

QtMessages::Verdict QtMessages::judge(QtMsgType type, std::string_view category,
                                      std::string_view message)
{
    constexpr std::string_view noDisplay = "could not connect to display";
    constexpr std::string_view pluginMissing = "Could not find the Qt platform plugin";
    constexpr std::string_view pluginFailed = "Could not load the Qt platform plugin";
    constexpr std::string_view noThread = "QThread::start: Thread creation error";

    if (category == "qt.qpa.xcb" && startsWith(message, noDisplay)) {
        // Named by DISPLAY; empty when it is not set.
        const std::string_view display = trimmed(message.substr(noDisplay.size()));
        failure = display.empty() ? "cannot open a display: DISPLAY is not set"
                                  : "cannot open display " + std::string(display);
        return {Action::Hold, {}};
    }
    if (category == "qt.qpa.plugin" &&
        (startsWith(message, pluginMissing) || startsWith(message, pluginFailed))) {
        // A display that cannot be opened says more than the plugin that needed it.
        if (failure.empty()) {
            const std::string name(quotedName(message));
            failure = startsWith(message, pluginMissing)
                          ? "the window system \"" + name + "\" is not available"
                          : "the window system \"" + name + "\" could not be started";
        }
        return {Action::Hold, {}};
    }
    if (category == "qt.core.plugin.loader" && type == QtWarningMsg)
        return {Action::Hold, {}}; // a plugin that did not load matters only if start-up fails
    if (startsWith(message, noThread)) {
        // Qt goes on without the thread, and whatever it was for never happens.
        std::string_view reason = trimmed(message.substr(noThread.size()));
        if (reason.size() >= 2 && reason.front() == '(' && reason.back() == ')')
            reason = reason.substr(1, reason.size() - 2);
        std::string line = std::string(program) + "cannot start a thread";
        if (!reason.empty())
            line += ": " + std::string(reason);
        return {Action::End, line};
    }
    if (type == QtFatalMsg) {
        // A failure recorded from earlier held messages names the cause better than the fatal
        // message itself.
        if (!failure.empty())
            return {Action::End, std::string(program) + failure};
        if (message.find("platform plugin") != std::string_view::npos)
            return {Action::End, std::string(program) + "no window system could be started"};
        // With no newline, find gives npos and the whole message is kept.
        const std::string_view first = trimmed(message.substr(0, message.find('\n')));
        return {Action::End, std::string(program) + std::string(first)};
    }
    return {Action::Pass, {}};
}
