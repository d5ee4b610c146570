#pragma once

#include "runtime.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

// A stored picture that cannot be shown: its stream does not decode, or has the wrong size.
class DecodeError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// A stored picture decoded for display: one RGB32 image, shared by every holder. Its pixels may
// still be written by a decoding thread when the picture is made; the accessors wait for them.
class QtPicture final : public Picture
{
  public:
    // A picture whose pixels are complete.
    explicit QtPicture(QImage image) : img(std::move(image)), state(Decoded) {}
    // A picture whose pixels another thread writes and then reports with finish().
    static std::shared_ptr<QtPicture> pending(QImage image)
    {
        return std::shared_ptr<QtPicture>(new QtPicture(std::move(image), Pending));
    }

    // Reports the pixels complete, or with a non-empty `failure` never to be; called once.
    void finish(std::string failure)
    {
        const State done = failure.empty() ? Decoded : Failed;
        failed = std::move(failure);
        state.store(done, std::memory_order_release);
        state.notify_all();
    }

    // Waits for the pixels; throws DecodeError if they never come.
    const QImage &image() const
    {
        if (const QImage *complete = decoded())
            return *complete;
        throw DecodeError(failed);
    }
    // Waits for the pixels; null if they never come.
    const QImage *decoded() const
    {
        state.wait(Pending, std::memory_order_acquire);
        return state.load(std::memory_order_acquire) == Decoded ? &img : nullptr;
    }

    // Every Picture in the program is made by the Qt side as a QtPicture, so the cast is safe.
    static const QtPicture &of(const Picture &picture)
    {
        return static_cast<const QtPicture &>(picture);
    }
    static const QImage &imageOf(const Picture &picture) { return of(picture).image(); }

  private:
    enum State : int { Pending, Decoded, Failed };
    QtPicture(QImage image, State start) : img(std::move(image)), state(start) {}

    QImage img;
    std::string failed;
    std::atomic<State> state;
};
