// jpegenc: encode a binary PPM (P6, maxval 255) as a baseline JFIF JPEG.
//
// Output settings are fixed so that every frame is coded the same way:
// quality 94 with the standard tables, standard Huffman tables, 4:2:0
// chroma subsampling, JFIF 1.01 at 52 dots per inch, no thumbnail, no extra
// markers and no restart intervals.
//
// Usage: jpegenc in.ppm out.jpg

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace
{

// rgb holds width*height*3 bytes, row after row with three bytes per pixel; readPpm fills it and
// encode hands it to libjpeg one row at a time.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads the next header token of a PPM, skipping whitespace and comments.
bool readToken(const std::vector<unsigned char> &data, size_t &pos, std::string &token)
{
    token.clear();
    while (pos < data.size()) {
        unsigned char c = data[pos];
        if (c == '#') {
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
        } else if (std::isspace(c)) {
            ++pos;
        } else {
            break;
        }
    }
    // The token ends at whitespace or '#', so "255#x" yields "255"; pos is left on the delimiter,
    // which readPpm then checks as the single separator byte before the raster.
    while (pos < data.size() && !std::isspace(data[pos]) && data[pos] != '#')
        token.push_back(static_cast<char>(data[pos++]));
    return !token.empty();
}

bool parseDimension(const std::string &token, int &value)
{
    // Signs, zero and any non-digit are rejected, and the six-digit cap keeps each dimension at
    // most 999999; "0640" parses to 640 but "0" fails.
    if (token.empty() || token.size() > 6)
        return false;
    value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

bool readPpm(const char *path, Image &image, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    size_t pos = 0;
    std::string magic, w, h, maxval;
    if (!readToken(data, pos, magic) || magic != "P6") {
        error = std::string(path) + ": not a binary PPM (P6)";
        return false;
    }
    // maxval is compared as a string below, so "0255" is rejected even though its value is 255.
    if (!readToken(data, pos, w) || !readToken(data, pos, h) || !readToken(data, pos, maxval) ||
        !parseDimension(w, image.width) || !parseDimension(h, image.height)) {
        error = std::string(path) + ": bad PPM header";
        return false;
    }
    if (maxval != "255") {
        error = std::string(path) + ": only maxval 255 is supported";
        return false;
    }
    // Exactly one whitespace byte separates the header from the raster.
    if (pos >= data.size() || !std::isspace(data[pos])) {
        error = std::string(path) + ": bad PPM header";
        return false;
    }
    ++pos;
    // For example, 640x480 needs 921600 raster bytes; any bytes after them are ignored.
    const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3;
    // pos is at most data.size() here, so the subtraction cannot wrap.
    if (data.size() - pos < size) {
        error = std::string(path) + ": truncated raster";
        return false;
    }
    image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                     data.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return true;
}

// base must stay the first member so that the jpeg_error_mgr pointer libjpeg passes to onError can
// be cast back to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process; it formats the pending
// message into the struct and jumps back to encode's setjmp, so it never returns.
void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Encodes into a memory buffer; all libjpeg state lives in this function so
// that longjmp leaves no C++ objects to unwind.
bool encode(const Image &image, unsigned char **out, unsigned long *outSize, std::string &error)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.message[0] = '\0';
    // setjmp returns 0 on the first pass and nonzero only after onError jumps; main frees any
    // buffer left in *out after a failure.
    if (setjmp(err.jump)) {
        error = err.message;
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);

    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the four fields above must be set first, and
    // everything after it overrides its defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    // TRUE limits every quantization value to the 1 to 255 range that baseline JPEG allows.
    jpeg_set_quality(&cinfo, 94, TRUE);

    // Luma sampled 2x2 and chroma 1x1 gives 4:2:0: a 640x480 image codes 320x240 Cb and Cr planes.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.optimize_coding = FALSE;
    cinfo.arith_code = FALSE;
    cinfo.restart_interval = 0;
    cinfo.restart_in_rows = 0;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.smoothing_factor = 0;

    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 1;
    cinfo.X_density = 52;
    cinfo.Y_density = 52;
    cinfo.write_Adobe_marker = FALSE;

    // TRUE writes the complete set of Huffman and quantization tables into the stream.
    jpeg_start_compress(&cinfo, TRUE);
    const JDIMENSION stride = cinfo.image_width * 3;
    // jpeg_write_scanlines advances next_scanline, so each pass writes the next row; with width
    // 640 the stride is 1920 bytes.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() +
                                            cinfo.next_scanline * static_cast<size_t>(stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        // Exit status 2 marks a usage error; other failures return 1.
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "jpegenc") << " in.ppm out.jpg\n";
        return 2;
    }
    Image image;
    std::string error;
    if (!readPpm(argv[1], image, error)) {
        std::cerr << "jpegenc: " << error << '\n';
        return 1;
    }

    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (!encode(image, &buffer, &size, error)) {
        // encode may have allocated a buffer before failing, and free of a null pointer does
        // nothing.
        std::free(buffer);
        std::cerr << "jpegenc: " << argv[1] << ": " << error << '\n';
        return 1;
    }

    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out) {
        std::free(buffer);
        std::cerr << "jpegenc: cannot create " << argv[2] << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    // Both the fwrite count and fclose are checked, since buffered data can fail to reach the file
    // only when it is closed; on either failure the partial file is removed.
    const bool written = std::fwrite(buffer, 1, size, out) == size;
    std::free(buffer);
    if (std::fclose(out) != 0 || !written) {
        std::cerr << "jpegenc: error writing " << argv[2] << '\n';
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
