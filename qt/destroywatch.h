#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

class FormWindow;
class QtRuntime;

// Ends the program when the window, or Picture1's own window inside it, is destroyed by
// someone else: with no window left the program could neither show nor take anything.
class DestroyWatch final : public QAbstractNativeEventFilter
{
  public:
    DestroyWatch(FormWindow &window, QtRuntime &runtime);
    ~DestroyWatch() override;
    DestroyWatch(const DestroyWatch &) = delete;
    DestroyWatch &operator=(const DestroyWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

  private:
    // True for the window system's id of the window or of Picture1 as they are now; Qt may
    // have destroyed older ones of its own accord.
    bool isCurrent(std::uint32_t windowId) const;

    FormWindow &window;
    QtRuntime &runtime;
};
