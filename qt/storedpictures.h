#pragma once

#include "qtpicture.h"
#include "runtime.h"
#include "windowdescription.h"

#include <QImage>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace StoredPictures
{

inline constexpr int count = WindowDescription::imageCount;
using Stream = std::span<const unsigned char>;
using Streams = std::array<Stream, count>;
using Pictures = std::array<PictureRef, count>;

// The compiled-in JPEG stream of stored picture `index`, read in place.
Stream stream(int index);
// All the compiled-in streams; throws DecodeError if one is missing.
Streams streams();
// The name used in messages, e.g. "stored picture 7 (:/frames/frame07.jpg)".
std::string name(int index);
// Decodes one stream into a frame-sized RGB32 image; throws DecodeError naming `name`.
QImage decode(Stream jpeg, const std::string &name);

} // namespace StoredPictures

// Decodes all stored pictures on worker threads, from construction on, in index order. Streams
// with equal bytes are decoded once and share the one picture.
class PictureDecoder
{
  public:
    PictureDecoder();
    explicit PictureDecoder(const StoredPictures::Streams &streams);
    ~PictureDecoder();

    PictureDecoder(const PictureDecoder &) = delete;
    PictureDecoder &operator=(const PictureDecoder &) = delete;

    // Throws what kept the decoding from starting: a missing stream, no memory for the pixels.
    void checkStarted() const;
    // Element i is stored picture i, its pixels possibly still in the making (QtPicture waits
    // for them). Throws as checkStarted() does.
    const StoredPictures::Pictures &pictures() const;
    // Waits for stored picture `index` only; throws its DecodeError.
    void wait(int index) const;
    // Waits for all pictures; throws the error of the first that does not decode.
    StoredPictures::Pictures take();

  private:
    struct Job {
        int index = 0;
        unsigned char *pixels = nullptr;
        QtPicture *picture = nullptr;
    };

    void launch(const StoredPictures::Streams &streams);
    void work();
    static void *threadMain(void *decoder);

    StoredPictures::Streams input{};
    StoredPictures::Pictures all{};
    std::vector<Job> jobs;
    std::exception_ptr setupError;
    std::atomic<std::size_t> nextJob{0};
    std::vector<pthread_t> workers;
};
