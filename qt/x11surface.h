#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <unordered_map>

struct xcb_connection_t;

// Draws onto one native X11 window with the X server doing the copying: each picture is sent to
// the server once, as a pixmap, and every later showing of it is a server-side copy.
class X11Surface
{
  public:
    // Null unless the application runs on X11 with a 24-bit TrueColor screen that stores pixels
    // as 32-bit little-endian 0xRRGGBB words, the layout of QImage::Format_RGB32.
    static std::unique_ptr<X11Surface> create(std::uint32_t window);
    // True when create() can succeed on this display and no screen scales widgets.
    static bool isAvailable();
    // Makes the server fill exposed parts of `window` with `color`.
    static void setBackground(std::uint32_t window, QColor color);
    ~X11Surface();

    X11Surface(const X11Surface &) = delete;
    X11Surface &operator=(const X11Surface &) = delete;

    // Shows `image` with its top-left at `at`; `key` names the image across calls.
    void drawImage(const void *key, const QImage &image, QPoint at);
    void fillRect(const QRect &rect, QColor color);
    // Sends what was drawn to the server.
    void flush();

  private:
    X11Surface(xcb_connection_t *connection, std::uint32_t window, std::uint8_t depth);
    std::uint32_t pixmapFor(const void *key, const QImage &image);
    void setForeground(QColor color);

    xcb_connection_t *connection;
    std::uint32_t window;
    std::uint8_t depth;
    std::uint32_t gc = 0;
    std::uint32_t foreground = 0;
    std::unordered_map<const void *, std::uint32_t> pixmaps;
};
