#include "storedpictures.h"

#include "qtpicture.h"

#include <QResource>
#include <QString>

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace
{

using WindowDescription::frameHeightPx;
using WindowDescription::frameWidthPx;

// One TurboJPEG decompressor; a worker thread keeps its own for all its pictures.
class Decompressor
{
  public:
    Decompressor() : handle(tjInitDecompress())
    {
        if (handle == nullptr)
            throw DecodeError(std::string("cannot start the JPEG decoder: ") +
                              tjGetErrorStr2(nullptr));
    }
    ~Decompressor() { tjDestroy(handle); }

    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    QImage decode(StoredPictures::Stream jpeg, const std::string &name)
    {
        QImage image(frameWidthPx, frameHeightPx, QImage::Format_RGB32);
        decodeInto(image, jpeg, name);
        return image;
    }

    // Decodes into a frame-sized RGB32 image made beforehand.
    void decodeInto(QImage &image, StoredPictures::Stream jpeg, const std::string &name)
    {
        if (jpeg.empty())
            throw DecodeError(name + " does not decode: the stream is empty");
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colorspace = 0;
        if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                                &colorspace) != 0)
            fail(name);
        if (width != frameWidthPx || height != frameHeightPx)
            throw DecodeError(name + " is " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixels instead of " + std::to_string(frameWidthPx) + "x" +
                              std::to_string(frameHeightPx));

        if (image.isNull())
            throw DecodeError(name + " does not decode: out of memory");
        // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine, which is RGB32
        // with the alpha byte set to 0xFF.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), image.bits(), width,
                          static_cast<int>(image.bytesPerLine()), height, TJPF_BGRA, 0) != 0)
            fail(name);
    }

  private:
    [[noreturn]] void fail(const std::string &name)
    {
        throw DecodeError(name + " does not decode: " + tjGetErrorStr2(handle));
    }

    tjhandle handle;
};

bool sameBytes(StoredPictures::Stream a, StoredPictures::Stream b)
{
    return a.size() == b.size() && (a.data() == b.data() || std::ranges::equal(a, b));
}

} // namespace

namespace StoredPictures
{

std::string name(int index)
{
    return "stored picture " + std::to_string(index) + " (" +
           QString::asprintf(":/frames/frame%02d.jpg", index).toStdString() + ")";
}

Stream stream(int index)
{
    if (index < 0 || index >= count)
        throw std::out_of_range("no stored picture " + std::to_string(index));
    const QResource resource(QString::asprintf(":/frames/frame%02d.jpg", index));
    if (!resource.isValid())
        throw DecodeError(name(index) + " is missing from the program");
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        throw DecodeError(name(index) + " is stored compressed and cannot be read in place");
    // Compiled-in resource data stays mapped for the life of the program.
    return {resource.data(), static_cast<std::size_t>(resource.size())};
}

Streams streams()
{
    Streams all;
    for (int i = 0; i < count; ++i)
        all[static_cast<std::size_t>(i)] = stream(i);
    return all;
}

QImage decode(Stream jpeg, const std::string &name)
{
    Decompressor decompressor;
    return decompressor.decode(jpeg, name);
}

} // namespace StoredPictures

PictureDecoder::PictureDecoder()
{
    try {
        launch(StoredPictures::streams());
    } catch (...) {
        setupError = std::current_exception();
    }
}

PictureDecoder::PictureDecoder(const StoredPictures::Streams &streams)
{
    try {
        launch(streams);
    } catch (...) {
        setupError = std::current_exception();
    }
}

PictureDecoder::~PictureDecoder()
{
    // Unstarted pictures are not wanted any more.
    nextJob.store(distinct.size());
    join();
}

void PictureDecoder::launch(const StoredPictures::Streams &streams)
{
    input = streams;
    for (std::size_t i = 0; i < input.size(); ++i) {
        firstEqual[i] = static_cast<int>(i);
        for (const int j : distinct) {
            if (sameBytes(input[i], input[static_cast<std::size_t>(j)])) {
                firstEqual[i] = j;
                break;
            }
        }
        if (firstEqual[i] == static_cast<int>(i))
            distinct.push_back(static_cast<int>(i));
    }

    // Made here, before the workers start: allocating while they decode stalls them all.
    for (const int i : distinct)
        images[static_cast<std::size_t>(i)] =
            QImage(frameWidthPx, frameHeightPx, QImage::Format_RGB32);

    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, distinct.size());
    try {
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // Fewer threads: take() decodes what is left on the calling thread.
    }
}

void PictureDecoder::work()
{
    std::optional<Decompressor> decompressor;
    for (;;) {
        const std::size_t job = nextJob.fetch_add(1);
        if (job >= distinct.size())
            return;
        const auto i = static_cast<std::size_t>(distinct[job]);
        try {
            if (!decompressor)
                decompressor.emplace();
            decompressor->decodeInto(images[i], input[i], StoredPictures::name(distinct[job]));
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }
}

void PictureDecoder::join()
{
    workers.clear();
}

StoredPictures::Pictures PictureDecoder::take()
{
    if (taken)
        throw std::logic_error("the stored pictures were taken already");
    taken = true;
    if (setupError)
        std::rethrow_exception(setupError);
    work();
    join();

    StoredPictures::Pictures pictures;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto first = static_cast<std::size_t>(firstEqual[i]);
        if (first != i) {
            pictures[i] = pictures[first];
            continue;
        }
        if (errors[i])
            std::rethrow_exception(errors[i]);
        pictures[i] = std::make_shared<const QtPicture>(std::move(images[i]));
    }
    return pictures;
}
