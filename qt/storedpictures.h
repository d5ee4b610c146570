#pragma once

#include "runtime.h"
#include "windowdescription.h"

#include <QImage>

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A stored picture that cannot be shown: its stream does not decode, or has the wrong size.
class DecodeError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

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

// Decodes all stored pictures on worker threads, from construction on. Streams with equal bytes
// are decoded once and share the one picture.
class PictureDecoder
{
  public:
    PictureDecoder();
    explicit PictureDecoder(const StoredPictures::Streams &streams);
    ~PictureDecoder();

    PictureDecoder(const PictureDecoder &) = delete;
    PictureDecoder &operator=(const PictureDecoder &) = delete;

    // Waits for the workers; element i is stored picture i. Throws the first picture's error.
    StoredPictures::Pictures take();

  private:
    void launch(const StoredPictures::Streams &streams);
    void work();
    void join();

    StoredPictures::Streams input{};
    // Index of the first stream with the same bytes; equal to its own index if distinct.
    std::array<int, StoredPictures::count> firstEqual{};
    std::vector<int> distinct;
    std::array<QImage, StoredPictures::count> images;
    std::array<std::exception_ptr, StoredPictures::count> errors;
    std::exception_ptr setupError;
    std::atomic<std::size_t> nextJob{0};
    std::vector<std::jthread> workers;
    bool taken = false;
};
