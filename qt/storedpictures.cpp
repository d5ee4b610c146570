#include "storedpictures.h"

#include "qtpicture.h"

#include <QResource>
#include <QString>

#include <turbojpeg.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

using WindowDescription::frameHeightPx;
using WindowDescription::frameWidthPx;

constexpr int frameBytesPerLine = frameWidthPx * 4;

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
        if (image.isNull())
            throw DecodeError(name + " does not decode: out of memory");
        decodeInto(image.bits(), jpeg, name);
        return image;
    }

    // Decodes into frame-sized RGB32 pixel memory made beforehand, rows `frameBytesPerLine` apart.
    void decodeInto(unsigned char *pixels, StoredPictures::Stream jpeg, const std::string &name)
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

        // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine, which is RGB32
        // with the alpha byte set to 0xFF.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels, width, frameBytesPerLine,
                          height, TJPF_BGRA, 0) != 0)
            fail(name);
    }

  private:
    [[noreturn]] void fail(const std::string &name)
    {
        throw DecodeError(name + " does not decode: " + tjGetErrorStr2(handle));
    }

    tjhandle handle;
};

// Pixel memory for all decoded pictures in one block, in huge pages where the system gives them:
// taking 29 MB a 4 KiB page fault at a time costs more than decoding it.
class PixelBlock
{
  public:
    explicit PixelBlock(std::size_t bytes) : mappedBytes(bytes + hugePage)
    {
        mapped =
            mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw DecodeError("no memory for the decoded pictures");
        const auto address = reinterpret_cast<std::uintptr_t>(mapped);
        start = static_cast<unsigned char *>(mapped) + (hugePage - address % hugePage) % hugePage;
#ifdef MADV_HUGEPAGE
        madvise(start, bytes, MADV_HUGEPAGE);
#endif
    }
    ~PixelBlock()
    {
        munmap(mapped, mappedBytes);
    }

    PixelBlock(const PixelBlock &) = delete;
    PixelBlock &operator=(const PixelBlock &) = delete;

    unsigned char *pixels(std::size_t offset) const
    {
        return start + offset;
    }

    // A frame-sized RGB32 image in the block at `offset`; it keeps the block alive.
    static QImage image(const std::shared_ptr<PixelBlock> &block, std::size_t offset)
    {
        return QImage(
            block->start + offset, frameWidthPx, frameHeightPx, frameBytesPerLine,
            QImage::Format_RGB32,
            [](void *holder) { delete static_cast<std::shared_ptr<PixelBlock> *>(holder); },
            new std::shared_ptr<PixelBlock>(block));
    }

    static constexpr std::size_t frameBytes = std::size_t{frameBytesPerLine} * frameHeightPx;

  private:
    static constexpr std::size_t hugePage = std::size_t{2} << 20;
    std::size_t mappedBytes;
    void *mapped = nullptr;
    unsigned char *start = nullptr;
};

bool sameBytes(StoredPictures::Stream a, StoredPictures::Stream b)
{
    return a.size() == b.size() && (a.data() == b.data() || std::ranges::equal(a, b));
}

} // namespace

namespace StoredPictures
{

namespace
{
QString resourcePath(int index)
{
    return QString::asprintf(":/frames/frame%02d.jpg", index);
}
} // namespace

std::string name(int index)
{
    return "stored picture " + std::to_string(index) + " (" + resourcePath(index).toStdString() +
           ")";
}

Stream stream(int index)
{
    if (index < 0 || index >= count)
        throw std::out_of_range("no stored picture " + std::to_string(index));
    const QResource resource(resourcePath(index));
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
    // Pictures no worker has started are not wanted any more; holders that still wait for one
    // learn that it will not come.
    const std::size_t unstarted = std::min(nextJob.exchange(jobs.size()), jobs.size());
    for (std::size_t k = unstarted; k < jobs.size(); ++k)
        jobs[k].picture->finish(StoredPictures::name(jobs[k].index) + " was not decoded");
    for (const pthread_t worker : workers)
        pthread_join(worker, nullptr);
}

void PictureDecoder::launch(const StoredPictures::Streams &streams)
{
    input = streams;
    std::vector<int> distinct;
    std::array<int, StoredPictures::count> firstEqual{};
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
    // The start-up picture first: the window's first paint waits for it alone.
    const int startup = firstEqual[WindowDescription::startupPicture];
    std::stable_partition(distinct.begin(), distinct.end(), [=](int i) { return i == startup; });

    // Made here, before the workers start: allocating while they decode stalls them all.
    const auto block = std::make_shared<PixelBlock>(PixelBlock::frameBytes * distinct.size());
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        const auto i = static_cast<std::size_t>(distinct[k]);
        const std::size_t offset = k * PixelBlock::frameBytes;
        auto picture = QtPicture::pending(PixelBlock::image(block, offset));
        jobs.push_back({distinct[k], block->pixels(offset), picture.get()});
        all[i] = std::move(picture);
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = all[static_cast<std::size_t>(firstEqual[i])];

    // Small stacks: the decoder needs little, and the default of 8 MB a thread adds up.
    constexpr std::size_t stackBytes = std::size_t{512} << 10;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    // Four threads decode every picture long before the window shows; more only compete with
    // the main thread's own start-up.
    constexpr std::size_t maxThreads = 4;
    const std::size_t threads = std::max<std::size_t>(
        1, std::min({std::size_t{std::thread::hardware_concurrency()}, maxThreads, jobs.size()}));
    for (std::size_t t = 0; t < threads; ++t) {
        pthread_t worker{};
        if (pthread_create(&worker, &attributes, &PictureDecoder::threadMain, this) != 0)
            break;
        workers.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
    // No thread could start: decode here, before anyone waits for a picture.
    if (workers.empty())
        work();
}

void *PictureDecoder::threadMain(void *decoder)
{
    static_cast<PictureDecoder *>(decoder)->work();
    return nullptr;
}

void PictureDecoder::work()
{
    std::optional<Decompressor> decompressor;
    for (;;) {
        const std::size_t k = nextJob.fetch_add(1);
        if (k >= jobs.size())
            return;
        const Job &job = jobs[k];
        std::string failure;
        try {
            const std::string name = StoredPictures::name(job.index);
            try {
                if (!decompressor)
                    decompressor.emplace();
            } catch (const std::exception &error) {
                throw DecodeError(name + " does not decode: " + error.what());
            }
            decompressor->decodeInto(job.pixels, input[static_cast<std::size_t>(job.index)], name);
        } catch (const std::exception &error) {
            failure = error.what();
        } catch (...) {
            failure = "stored picture " + std::to_string(job.index) + " does not decode";
        }
        job.picture->finish(std::move(failure));
    }
}

void PictureDecoder::checkStarted() const
{
    if (setupError)
        std::rethrow_exception(setupError);
}

const StoredPictures::Pictures &PictureDecoder::pictures() const
{
    checkStarted();
    return all;
}

void PictureDecoder::wait(int index) const
{
    checkStarted();
    if (index < 0 || index >= StoredPictures::count)
        throw std::out_of_range("no stored picture " + std::to_string(index));
    QtPicture::of(*all[static_cast<std::size_t>(index)]).image();
}

StoredPictures::Pictures PictureDecoder::take()
{
    checkStarted();
    for (int i = 0; i < StoredPictures::count; ++i)
        wait(i);
    return all;
}
