// Decoding the stored pictures, and the cost of one tick with its paint, on the offscreen
// platform.

#include "dunekotazel.h"
#include "formwindow.h"
#include "picturebox.h"
#include "storedpictures.h"
#include "viewerapp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace
{

void DecodeAllPictures(benchmark::State &state)
{
    for (auto _ : state) {
        PictureDecoder decoder;
        benchmark::DoNotOptimize(decoder.take());
    }
}
BENCHMARK(DecodeAllPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeOnePicture(benchmark::State &state)
{
    const StoredPictures::Stream stream = StoredPictures::stream(8);
    const std::string name = StoredPictures::name(8);
    for (auto _ : state)
        benchmark::DoNotOptimize(StoredPictures::decode(stream, name));
}
BENCHMARK(DecodeOnePicture)->Unit(benchmark::kMillisecond);

// The viewer after loading, on the offscreen platform.
struct LoadedViewer {
    LoadedViewer()
    {
        viewer.runtime().setExitHook([](int) {});
        viewer.runtime().start();
    }
    PictureDecoder decoder;
    ViewerApp viewer{decoder.take()};
};

// One tick of the start-up spin and the paint of the frame it shows.
void TickWithPaint(benchmark::State &state)
{
    LoadedViewer loaded;
    PictureBox *picture = loaded.viewer.window().picture1();
    for (auto _ : state) {
        loaded.viewer.form().Timer1_Timer();
        picture->repaint(PictureBox::frameRect());
    }
}
BENCHMARK(TickWithPaint)->Unit(benchmark::kMicrosecond);

void TickAlone(benchmark::State &state)
{
    LoadedViewer loaded;
    for (auto _ : state)
        loaded.viewer.form().Timer1_Timer();
}
BENCHMARK(TickAlone)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
