/*
 * Draws images and filled rectangles straight onto a native X11 window through the application's
 * XCB connection. The static screen checks gate create() and setBackground(), so pixels can go to
 * the server in QImage's RGB32 layout unchanged. An instance owns one graphics context and maps
 * caller keys to server pixmaps. The first drawImage() for a key uploads the image in bands, and
 * later ones only copy on the server. Requests stay buffered until flush() or destruction.
 */
#include "x11surface.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

namespace
{

xcb_connection_t *x11Connection()
{
    // Other platforms have no XCB connection to share, so every caller gets null and backs out.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The first screen's root visual, when its pixels are 32-bit little-endian 0xRRGGBB words.
bool rgb32Screen(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr || screen->root_depth != 24)
        return false;
    bool thirtyTwoBits = false;
    // When several pixmap formats list depth 24, the last one decides.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24)
            thirtyTwoBits = f.data->bits_per_pixel == 32;
    if (!thirtyTwoBits)
        return false;
    // Only the root visual is checked; if it is not found among the allowed depths the function
    // returns false.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 &&
                       v.data->blue_mask == 0x0000ff;
    return false;
}

} // namespace

bool X11Surface::isAvailable()
{
    // The server draws in device pixels: only where they are the widgets' pixels.
    const QList<QScreen *> screens = QGuiApplication::screens();
    // all_of over an empty screen list gives true, so then only the X checks decide.
    const bool unscaled = std::all_of(screens.begin(), screens.end(), [](const QScreen *screen) {
        return screen->devicePixelRatio() == 1.0;
    });
    xcb_connection_t *connection = x11Connection();
    return unscaled && connection != nullptr && rgb32Screen(connection);
}

void X11Surface::setBackground(std::uint32_t window, QColor color)
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr || window == 0 || !rgb32Screen(connection))
        return;
    // Alpha is dropped: QColor(255, 128, 0) gives 0xff8000.
    const std::uint32_t pixel = color.rgb() & 0xffffffu;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
}

std::unique_ptr<X11Surface> X11Surface::create(std::uint32_t window)
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr || window == 0 || !rgb32Screen(connection))
        return nullptr;
    // Depth 24 matches the root depth that rgb32Screen just required.
    return std::unique_ptr<X11Surface>(new X11Surface(connection, window, 24));
}

X11Surface::X11Surface(xcb_connection_t *c, std::uint32_t w, std::uint8_t d)
    : connection(c), window(w), depth(d), gc(xcb_generate_id(c))
{
    // Values follow the mask's bit order. Turning graphics exposures off keeps xcb_copy_area from
    // queueing GraphicsExpose or NoExpose events. Foreground 0 matches the starting value of the
    // foreground field.
    const std::uint32_t values[] = {0, 0}; // foreground, no graphics-exposure events
    xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
}

X11Surface::~X11Surface()
{
    for (const auto &[key, pixmap] : pixmaps)
        xcb_free_pixmap(connection, pixmap);
    xcb_free_gc(connection, gc);
    // Without this flush the free requests could stay in the client's buffer.
    xcb_flush(connection);
}

std::uint32_t X11Surface::pixmapFor(const void *key, const QImage &image)
{
    // The key alone decides: a known key returns its pixmap even if the image passed now differs.
    if (const auto found = pixmaps.find(key); found != pixmaps.end())
        return found->second;

    // The scan lines go to the server unchanged, so the image must be in Format_RGB32. Width,
    // height and coordinates must fit X's 16-bit fields.
    const auto width = static_cast<std::uint16_t>(image.width());
    const auto height = static_cast<std::uint16_t>(image.height());
    const std::uint32_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, depth, pixmap, window, width, height);

    // In bands that fit one request.
    const auto rowBytes = static_cast<std::uint32_t>(image.bytesPerLine());
    // The maximum request length is counted in 4-byte units, and 64 bytes are left for the request
    // header. With 65535 units that gives 262076 bytes, so 3200-byte rows of 800 pixels go 81 rows
    // per band.
    const std::uint32_t maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;
    // Each band has at least one row, so the loop always advances.
    const int bandRows = std::max(1, static_cast<int>(maxBytes / rowBytes));
    for (int y = 0; y < image.height(); y += bandRows) {
        const int rows = std::min(bandRows, image.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width,
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
                      rowBytes * static_cast<std::uint32_t>(rows), image.constScanLine(y));
    }
    // The pixmap lives until the destructor frees it; no entry is ever removed from the map.
    pixmaps.emplace(key, pixmap);
    return pixmap;
}

void X11Surface::drawImage(const void *key, const QImage &image, QPoint at)
{
    const std::uint32_t pixmap = pixmapFor(key, image);
    xcb_copy_area(connection, pixmap, window, gc, 0, 0, static_cast<std::int16_t>(at.x()),
                  static_cast<std::int16_t>(at.y()), static_cast<std::uint16_t>(image.width()),
                  static_cast<std::uint16_t>(image.height()));
}

void X11Surface::setForeground(QColor color)
{
    const std::uint32_t pixel = color.rgb() & 0xffffffu;
    // The GC change request is skipped when the color is already set.
    if (pixel == foreground)
        return;
    foreground = pixel;
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &pixel);
}

void X11Surface::fillRect(const QRect &rect, QColor color)
{
    setForeground(color);
    const xcb_rectangle_t r = {
        static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
        static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &r);
}

void X11Surface::flush()
{
    xcb_flush(connection);
}
