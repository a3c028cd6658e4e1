/*
 * Loads pictures of eight formats from a file's bytes into a QImage, sizing each one from its
 * headers before any pixels are decoded. LoadPicture takes the extension, finds the file with
 * case-insensitive matching and reads it under a byte limit; DecodePicture then picks a reader by
 * extension, or by signature when there is no extension. MeasureAndDecode fills a TPictureSize,
 * lets the caller's check refuse it, applies WithinPictureLimits, and only then decodes. SGI,
 * Autodesk, PCX, TGA and run-length BMP are decoded here; other BMPs, GIF and PNG go through Qt
 * under an allocation limit set once per process. Every failure returns false, with its message
 * written through an optional error pointer.
 */
#include "models/GraphicEx.h"

#include "models/GraphicExJpeg.h"

#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The message is stored only when a destination is given, so every check can end with `return
// Fail(...)` whether or not the caller wants the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Big-endian, high byte first: the bytes 0x12 0x34 give 0x1234.
std::uint16_t BE16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
// Each byte is widened to 32 bits before it is shifted, so the top byte moving into bit 31 never
// passes through a signed int.
std::uint32_t BE32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
// Little-endian, low byte first: the bytes 0x34 0x12 give 0x1234.
std::uint16_t LE16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Takes 64-bit sides so that width * height cannot overflow when both sides are below 2^32. A zero
// side is refused on its own, before the product is checked against kMaxPicturePixels.
bool SizeAcceptable(std::uint64_t width, std::uint64_t height, std::string* error)
{
    if (width == 0 || height == 0)
        return Fail(error, "The picture has no pixels.");
    if (width * height > kMaxPicturePixels)
        return Fail(error, "The picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels).");
    return true;
}

// Rounds up to whole mebibytes by adding 2^20 - 1 before the shift: 1 byte gives "1", 1048577
// bytes give "2", and 0 gives "0".
std::string MiB(std::uint64_t bytes)
{
    return std::to_string((bytes + (std::uint64_t(1) << 20) - 1) >> 20);
}

// An identity grey table maps index i to (i, i, i), so stored 8-bit samples can be copied straight
// into the scan lines and still show as grey.
QImage GreyIndexed(int width, int height)
{
    QImage img(width, height, QImage::Format_Indexed8);
    // A failed allocation returns the null image without a table; callers check it with Allocated.
    if (img.isNull())
        return img;
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    img.setColorTable(table);
    return img;
}

// A null QImage is read as an allocation failure: construction and conversion both give one when
// memory runs out.
bool Allocated(const QImage& img, std::string* error)
{
    return !img.isNull() || Fail(error, "Not enough memory to load the picture.");
}

// The directory is cut at the last slash or backslash before the dot is searched for, so a dot in
// a folder name is never taken. "Maps.v2/Hill.BMP" gives "bmp"; "readme" and "name." both give an
// empty string.
std::string LowerExtension(const std::string& fileName)
{
    std::string name = fileName;
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The size is asked for before the file is opened, so a file over kMaxPictureFileBytes is refused
// without any of it being read. A zero-length file yields an empty vector and skips the read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return Fail(error, "Cannot read the picture file " + path + ".");
    if (size > kMaxPictureFileBytes)
        return Fail(error, "The picture file " + path + " is too large.");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(error, "Cannot open the picture file " + path + ".");
    bytes.resize(size);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        return Fail(error, "Cannot read the picture file " + path + ".");
    return true;
}

// What Qt's readers would allocate for a file, checked from its headers before Qt sees it: Qt
// sizes its picture from the header and lets libpng allocate whatever a chunk claims, so a file of
// a few bytes could otherwise take gigabytes.

// Walks the chunks (each must lie wholly in the file) and reads the header: what Qt's reader makes
// of the picture. Qt reads 16-bit samples into a 64-bit picture and grey ones into an 8- or 16-bit
// grey picture before they become 32-bit pixels, and one bit a pixel into a bitmap before it
// becomes 8-bit indices: those first pictures are working memory.
bool MeasurePNG(const std::uint8_t* data, std::size_t size, TPictureSize& out, std::string* error)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Only a full match of the eight signature bytes is accepted.
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return Fail(error, "The file is not a valid PNG picture.");
    // Chunks are walked from just past the signature until IEND or the end of the data; nothing
    // after IEND is looked at.
    for (std::size_t pos = 8; pos < size;) {
        // Length, type, data, CRC: every chunk must lie wholly inside the file.
        if (size - pos < 12)
            return Fail(error, "The PNG picture is damaged: the file ends inside a chunk.");
        const std::uint64_t length = BE32(data + pos);
        const std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
        // Written as a subtraction, which cannot wrap because at least 12 bytes are known to
        // remain; an addition such as pos + length + 12 could overflow on a forged length.
        if (length > size - pos - 12)
            return Fail(error, "The PNG picture is damaged: its " + type + " chunk claims " + std::to_string(length) +
                                   " bytes, more than the file holds.");
        // The first chunk must be a 13-byte IHDR, so width, height, bit depth and colour type can
        // be read at fixed offsets.
        if (pos == 8) {
            if (type != "IHDR" || length != 13)
                return Fail(error, "The PNG picture is damaged: it does not start with its header.");
            const std::uint8_t* h = data + pos + 8;
            out.Width = BE32(h);
            out.Height = BE32(h + 4);
            if (!SizeAcceptable(out.Width, out.Height, error))
                return false;
            const int depth = h[8], colour = h[9];
            const bool palette = colour == 3, grey = colour == 0;
            // Palette pictures and 1-bit grey pictures end as 8-bit indices, one byte a pixel;
            // every other colour type ends as 32-bit pixels.
            out.BytesPerPixel = palette || (grey && depth == 1) ? 1 : 4;
            // For example, a 1000 x 1000 picture at 16 bits and in colour needs 8,000,000 working
            // bytes; an 8-bit colour picture needs none, because Qt writes its 32-bit pixels
            // directly.
            std::uint64_t first = 0; // bytes a pixel of the picture Qt reads first
            if (depth == 16)
                first = grey ? 2 : 8;
            else if (depth == 1)
                first = 1; // a bitmap, rounded up to a byte a pixel
            else if (grey)
                first = 1;
            out.WorkingBytes = out.Pixels() * first;
        }
        if (type == "IEND")
            break;
        // Four bytes each for the length, the type and the CRC surround the data. The check above
        // keeps pos + length + 12 within size.
        pos += std::size_t(length) + 12;
    }
    return true;
}

// The logical screen is the picture: Qt makes all of it at once, whatever the frames inside it
// cover. A frame that is to be restored to what lay under it afterwards (disposal 3) makes Qt keep
// a copy of that area, clipped to the screen, in one buffer as wide and as tall as the widest and
// tallest such frame. Every frame is counted, the blocks walked up to the end of the file.
bool MeasureGIF(const std::uint8_t* data, std::size_t size, TPictureSize& out, std::string* error)
{
    // Thirteen bytes hold the signature, the screen size, the packed flags, the background index
    // and the aspect byte.
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return Fail(error, "The file is not a valid GIF picture.");
    const std::uint64_t screenWidth = LE16(data + 6), screenHeight = LE16(data + 8);
    if (!SizeAcceptable(screenWidth, screenHeight, error))
        return false;
    out.Width = screenWidth;
    out.Height = screenHeight;
    // Qt hands back a GIF as 32-bit pixels, so that is how it is counted.
    out.BytesPerPixel = 4;
    // When bit 7 is set, a table holds 2^(n+1) entries of three bytes each, n being the low three
    // bits: a packed value of 0x87 gives 768 bytes and 0x80 gives 6.
    const auto colourTable = [](std::uint8_t packed) {
        return (packed & 0x80) ? std::size_t(3) << ((packed & 7) + 1) : std::size_t(0);
    };
    // When the global table runs past the data, p is already at or beyond size and the loop below
    // does nothing.
    std::size_t p = 13 + colourTable(data[10]);
    // Data sub-blocks up to their terminator; false when the file ends first.
    const auto skipSubBlocks = [&]() {
        while (p < size) {
            const std::size_t length = data[p++];
            if (length == 0)
                return true;
            p += length;
        }
        return false;
    };
    // The disposal method carries over from frame to frame until the next graphic control
    // extension replaces it.
    int disposal = 0;
    std::uint64_t keptWidth = 0, keptHeight = 0;
    while (p < size) {
        const std::uint8_t introducer = data[p++];
        if (introducer == 0x21) { // an extension
            if (p >= size)
                break;
            const std::uint8_t label = data[p++];
            // p points at the block's size byte, which must be at least 1 so that the packed byte
            // after it lies inside the block. Bits 2 to 4 hold the disposal method. The size byte
            // then serves as the first sub-block length for skipSubBlocks.
            if (label == 0xF9 && p + 2 <= size && data[p] >= 1)
                disposal = (data[p + 1] >> 2) & 7; // graphic control: for the frames that follow
            if (!skipSubBlocks())
                break;
        } else if (introducer == 0x2C) { // a frame
            // An image descriptor is nine bytes: left, top, width and height as 16-bit values,
            // followed by the packed flags.
            if (size - p < 9)
                break;
            const std::uint64_t left = LE16(data + p), top = LE16(data + p + 2);
            const std::uint64_t width = LE16(data + p + 4), height = LE16(data + p + 6);
            const std::uint8_t packed = data[p + 8];
            p += 9 + colourTable(packed);
            // Both edges are clipped to the last column or row of the screen. On a 100 x 50
            // screen, a frame at left 90 and width 30 gives l = 90 and r = 99, so ten columns are
            // kept.
            if (disposal == 3 && width > 0 && height > 0) {
                const std::uint64_t l = std::min(screenWidth - 1, left), r = std::min(screenWidth - 1, left + width - 1);
                const std::uint64_t t = std::min(screenHeight - 1, top), b = std::min(screenHeight - 1, top + height - 1);
                keptWidth = std::max(keptWidth, r - l + 1);
                keptHeight = std::max(keptHeight, b - t + 1);
            }
            ++p; // the code size
            if (!skipSubBlocks())
                break;
        } else {
            // A trailer byte, or anything that is not a block, ends the walk. A file cut short
            // also ends it through the breaks above, and the frames counted so far still stand.
            break; // the trailer, or what is no block
        }
    }
    // For example, a widest kept frame of 10 columns and a tallest of 50 rows give 2000 working
    // bytes.
    out.WorkingBytes = keptWidth * keptHeight * 4;
    return true;
}

// The fields of a BMP header that decide what reading it takes.
struct TBMPHeader {
    // Width and Height are magnitudes; the sign of the stored height goes into TopDown.
    std::uint64_t Width = 0, Height = 0;
    bool TopDown = false;
    std::uint64_t Bits = 0, Compression = 0;
    // The size decides the layout: 12 means 16-bit dimensions, and larger sizes mean 32-bit signed
    // ones.
    std::uint64_t InfoSize = 0;   // the info header's own size
    std::uint64_t Colours = 0;    // colour table entries the header claims (0: as many as the bits give)
    std::uint64_t PixelStart = 0; // where the pixels begin
};

std::uint32_t LE32(const std::uint8_t* p) { return std::uint32_t(LE16(p)) | std::uint32_t(LE16(p + 2)) << 16; }

// The compression values that mark 8-bit and 4-bit run-length coding.
constexpr std::uint64_t kBMPRunLength8 = 1, kBMPRunLength4 = 2;

bool ReadBMPHeader(const std::uint8_t* data, std::size_t size, TBMPHeader& h, std::string* error)
{
    // Twenty-six bytes cover the 14-byte file header and the 12-byte small info header.
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return Fail(error, "The file is not a valid BMP picture.");
    h.InfoSize = LE32(data + 14);
    std::int64_t width, height;
    if (h.InfoSize == 12) {
        width = LE16(data + 18);
        height = LE16(data + 20);
        // A 12-byte header has no compression or colour-count fields, so both stay 0.
        h.Bits = LE16(data + 24);
    } else {
        // The fields read lie within the header and the file (shorter headers end before some).
        if (h.InfoSize < 16 || size < 14 + std::min<std::uint64_t>(h.InfoSize, 40))
            return Fail(error, "The BMP picture is damaged: the file ends inside its header.");
        // The cast to int32 makes the stored value signed: 0xFFFFFF9C gives -100, that is, 100
        // rows stored top first.
        width = std::int32_t(LE32(data + 18));
        height = std::int32_t(LE32(data + 22)); // negative: rows top first
        h.Bits = LE16(data + 28);
        h.Compression = h.InfoSize >= 20 ? LE32(data + 30) : 0;
        h.Colours = h.InfoSize >= 36 ? LE32(data + 46) : 0;
    }
    h.TopDown = height < 0;
    // The negation happens in 64 bits, so INT32_MIN becomes 2^31 without overflowing.
    h.Width = std::uint64_t(width < 0 ? -width : width);
    h.Height = std::uint64_t(height < 0 ? -height : height);
    // A pixel offset that points inside the headers is moved to their end: with a 40-byte info
    // header and an offset field of 0, the pixels are taken to start at byte 54.
    h.PixelStart = std::max<std::uint64_t>(LE32(data + 10), 14 + h.InfoSize);
    return SizeAcceptable(h.Width, h.Height, error);
}

// Rows stored as they stand must all be in the file: Qt would otherwise make the whole picture
// from a file that holds none of it.
bool BMPFits(std::size_t size, const TBMPHeader& h, std::string* error)
{
    // Compression values 0, 3 and 6 store rows uncompressed. Any other value passes this check
    // untouched.
    const bool plain = h.Compression == 0 || h.Compression == 3 || h.Compression == 6;
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which round to 32 bytes.
    const std::uint64_t rowBytes = (h.Width * h.Bits + 31) / 32 * 4;
    if (plain && h.PixelStart + rowBytes * h.Height > size)
        return Fail(error, "The BMP picture is damaged: the file is shorter than " + std::to_string(h.Width) + " x " +
                               std::to_string(h.Height) + " pixels.");
    return true;
}

// Run-length coded BMPs (8 and 4 bits) are read here rather than by Qt, which leaves the pixels a
// damaged or skipping stream does not reach as whatever its memory held: here they are colour 0.
bool LoadRunLengthBMP(const std::uint8_t* data, std::size_t size, const TBMPHeader& h, QImage& image, std::string* error)
{
    const bool four = h.Compression == kBMPRunLength4;
    // RLE8 needs 8 bits a pixel and RLE4 needs 4. Top-down rows are refused, and the info header
    // must be at least 40 bytes so that the colour count was read.
    if (h.Bits != (four ? 4u : 8u) || h.TopDown || h.InfoSize < 40)
        return Fail(error, "The BMP picture is damaged: its run-length coding does not fit its header.");
    const std::uint64_t tableStart = 14 + h.InfoSize;
    // A count of 0 means the full 2^bits entries (16 for RLE4), and the count is capped at 256
    // either way.
    const std::uint64_t colours = std::min<std::uint64_t>(h.Colours == 0 ? (1u << h.Bits) : h.Colours, 256);
    if (tableStart + 4 * colours > size)
        return Fail(error, "The BMP picture is damaged: the file ends inside its colour table.");
    const int w = int(h.Width), rows = int(h.Height);
    QImage img(w, rows, QImage::Format_Indexed8);
    if (!Allocated(img, error))
        return false;
    // Pixels that the stream never reaches keep index 0.
    img.fill(0);
    // All 256 entries start black, so an index past the entries read from the file still has a
    // colour.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (std::uint64_t i = 0; i < colours; ++i) {
        const std::uint8_t* e = data + tableStart + 4 * i;
        // Table entries are stored blue, green, red and one unused byte.
        table[qsizetype(i)] = qRgb(e[2], e[1], e[0]);
    }
    img.setColorTable(table);

    // Rows are stored bottom first; pixels past a row's end or the picture's top are dropped.
    std::int64_t x = 0, y = 0;
    // x and y count from the bottom-left corner. Out-of-picture pixels are not written, but x
    // still advances so that the rest of the run stays in step.
    const auto put = [&](std::uint8_t index) {
        if (x < w && y < rows)
            img.scanLine(int(rows - 1 - y))[x] = index;
        ++x;
    };
    // The offset is clamped to the data size, so a forged offset only makes the loop stop at once.
    std::size_t p = std::size_t(std::min<std::uint64_t>(h.PixelStart, size));
    while (y < rows && p + 2 <= size) {
        const std::uint8_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            // A run: count pixels of one index (of two alternating indices with 4 bits).
            for (int i = 0; i < count && x < w; ++i)
                put(four ? std::uint8_t(i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // move right and up
            if (p + 2 > size)
                break;
            // Both offsets are unsigned bytes. A move that takes y past the top ends the loop.
            x += data[p];
            y += data[p + 1];
            p += 2;
        } else { // value pixels as they stand, their bytes padded to a 16-bit boundary
            // Value is the number of pixels, at least 3 here. Five 4-bit pixels take 3 bytes and
            // are padded to 4; three 8-bit pixels take 3 bytes and are also padded to 4.
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            // Reading stops at the end of the data, and p can then pass size, which ends the outer
            // loop.
            for (int i = 0; i < value && p + std::size_t(four ? i / 2 : i) < size; ++i) {
                const std::uint8_t b = data[p + std::size_t(four ? i / 2 : i)];
                put(four ? std::uint8_t(i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            p += bytes + (bytes & 1);
        }
    }
    // The image is handed over only once decoding has finished, so the caller's image is left as
    // it was on every failure above.
    image = img;
    return true;
}

// The largest picture in Qt's own terms (bytes of its buffer, in MiB), set once for the process.
void LimitQtAllocations()
{
    // A function-local static runs its initializer once, even when called from several threads.
    // The limit is the byte size of the largest allowed picture at four bytes a pixel, shifted
    // down to the whole MiB that setAllocationLimit expects.
    static const bool limited = [] {
        QImageReader::setAllocationLimit(int(kMaxPicturePixels * 4 >> 20));
        return true;
    }();
    (void)limited;
}

bool LoadWithQt(const std::uint8_t* data, std::size_t size, const char* format, QImage& image, std::string* error)
{
    LimitQtAllocations();
    QImage img;
    // fromRawData wraps the caller's buffer without copying it, so the buffer must outlive every
    // use of it inside this function.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!img.loadFromData(bytes, format) || img.isNull())
        return Fail(error, std::string("The file is not a valid ") + format + " picture.");
    // Qt's own idea of the picture's size is checked as well, not only the size the headers gave.
    if (!SizeAcceptable(std::uint64_t(img.width()), std::uint64_t(img.height()), error))
        return false;
    // Pictures of at most 8 bits with a colour table become 8-bit indices. Everything else becomes
    // 32-bit, with alpha only when the picture has an alpha channel. A 1-bit BMP therefore ends
    // indexed, and a grey picture without a table ends as RGB32.
    if (img.format() != QImage::Format_Indexed8) {
        if (img.depth() <= 8 && !img.colorTable().isEmpty())
            img = img.convertToFormat(QImage::Format_Indexed8);
        else
            img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    // A conversion that fails for lack of memory gives a null image, which is caught here.
    if (!Allocated(img, error))
        return false;
    // A picture may claim fewer colours than its pixels use (a BMP's header can): every index past
    // the table is black, so every pixel of the picture has a colour.
    if (img.format() == QImage::Format_Indexed8 && img.colorCount() < 256) {
        QList<QRgb> table = img.colorTable();
        while (table.size() < 256)
            table.append(qRgb(0, 0, 0));
        img.setColorTable(table);
    }
    // The bytes are borrowed: detach before they go away.
    img.detach();
    image = img;
    return true;
}

// Run-length BMPs go to the decoder in this file and skip the BMPFits check. Every other BMP must
// hold all of its rows before Qt is given it.
bool LoadBMP(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error)
{
    TBMPHeader header;
    if (!ReadBMPHeader(data, size, header, error))
        return false;
    if (header.Compression == kBMPRunLength8 || header.Compression == kBMPRunLength4)
        return LoadRunLengthBMP(data, size, header, image, error);
    return BMPFits(size, header, error) && LoadWithQt(data, size, "BMP", image, error);
}

enum class TReader { None, SGI, Autodesk, JPEG, PCX, TGA, BMP, GIF, PNG };

// Expects a lowercase extension, which its callers supply: "jpeg" gives JPEG, while "tif" and an
// empty string give None.
TReader ReaderForExtension(const std::string& ext)
{
    if (ext == "bw" || ext == "rgb")
        return TReader::SGI;
    if (ext == "cel" || ext == "pic")
        return TReader::Autodesk;
    if (ext == "jpg" || ext == "jpeg")
        return TReader::JPEG;
    if (ext == "pcx")
        return TReader::PCX;
    if (ext == "tga")
        return TReader::TGA;
    if (ext == "bmp")
        return TReader::BMP;
    if (ext == "gif")
        return TReader::GIF;
    if (ext == "png")
        return TReader::PNG;
    return TReader::None;
}

// The formats that carry a signature; TGA has none and is known by its extension only.
TReader ReaderForContent(const std::uint8_t* d, std::size_t n)
{
    // Only the first four bytes are compared, although eight must be present.
    if (n >= 8 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0)
        return TReader::PNG;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return TReader::GIF;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M')
        return TReader::BMP;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return TReader::JPEG;
    // The same 16-bit values are required by ReadAutodeskHeader below and by the SGI branch.
    if (n >= 2 && BE16(d) == 474)
        return TReader::SGI;
    if (n >= 2 && LE16(d) == 0x9119)
        return TReader::Autodesk;
    // PCX is recognised by its first byte together with plausible version, encoding and bit-count
    // fields, since a single byte alone would match too many files.
    if (n >= 4 && d[0] == 0x0A && d[1] <= 5 && d[2] <= 1 && (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
        return TReader::PCX;
    return TReader::None;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SGI

std::size_t ExpandSGIRow(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize)
{
    // The row is zeroed first, so any bytes the stream does not reach are 0; the count returned is
    // ignored by LoadFromBytes, which relies on that zero fill.
    std::memset(dst, 0, dstSize);
    std::size_t in = 0, out = 0;
    while (in < srcSize && out < dstSize) {
        const std::uint8_t control = src[in++];
        // The low seven bits give a count, and a count of 0 ends the row.
        std::size_t count = control & 0x7F;
        if (count == 0)
            break;
        // With the high bit set, the next count bytes are copied as they are: 0x85 copies five.
        // The copy is clipped to what the input and the row can hold, but `in` advances by the
        // full count, so a clipped copy also ends the loop.
        if (control & 0x80) {
            const std::size_t n = std::min({count, srcSize - in, dstSize - out});
            std::memcpy(dst + out, src + in, n);
            in += count;
            out += n;
        } else {
            // Without the high bit, one value byte follows and is repeated: 0x03 followed by 0x40
            // writes three bytes of 0x40.
            if (in >= srcSize)
                break;
            const std::uint8_t value = src[in++];
            const std::size_t n = std::min(count, dstSize - out);
            std::memset(dst + out, value, n);
            out += n;
        }
    }
    return out;
}

namespace {

struct TSGIHeader {
    // The storage byte is 1 for run-length rows and any other value for verbatim rows. Only bytes
    // per channel equal to 2 are refused.
    std::uint8_t Storage = 0, BytesPerChannel = 0;
    std::uint64_t Width = 0, Height = 0, Channels = 0;
    // The channels the picture is made of: RGBA, RGB or the first channel as grey.
    int Used() const { return Channels == 4 ? 4 : Channels == 3 ? 3 : 1; }
};

bool ReadSGIHeader(const std::uint8_t* data, std::size_t size, TSGIHeader& h, std::string* error)
{
    // Twelve bytes reach the channel count. The 512-byte header block is checked later in
    // LoadFromBytes.
    if (size < 12)
        return Fail(error, "The SGI picture is damaged: its header is incomplete.");
    h.Storage = data[2];
    h.BytesPerChannel = data[3];
    h.Width = BE16(data + 6);
    h.Height = BE16(data + 8);
    h.Channels = BE16(data + 10);
    return true;
}

} // namespace

bool TSGIGraphic::LoadFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error)
{
    // The row tables, or the verbatim planes, begin right after the 512-byte header block.
    constexpr std::size_t kDataStart = 512;
    TSGIHeader header;
    if (!ReadSGIHeader(data, size, header, error))
        return false;
    const std::uint8_t storage = header.Storage;
    const std::uint8_t bytesPerChannel = header.BytesPerChannel;
    const std::uint64_t width = header.Width;
    const std::uint64_t height = header.Height;
    const std::uint64_t channels = header.Channels;
    if (bytesPerChannel == 2)
        return Fail(error, "SGI pictures with 16 bits per channel are not supported.");
    if (channels == 0)
        return Fail(error, "The SGI picture is damaged: it has no channels.");
    if (!SizeAcceptable(width, height, error))
        return false;
    if (size < kDataStart)
        return Fail(error, "The SGI picture is damaged: the file ends before the image data.");

    const int used = header.Used();
    const bool rle = storage == 1;
    // Every channel has table entries, not only the channels in use. The start table and then the
    // length table each hold tableCount 4-byte values: 100 rows of 3 channels need 2400 bytes from
    // offset 512, so at least 2912 bytes in all.
    const std::uint64_t tableCount = height * channels;
    if (rle) {
        if (kDataStart + 8 * tableCount > size)
            return Fail(error, "The SGI picture is damaged: its row tables run past the end of the file.");
    } else if (kDataStart + std::uint64_t(used) * width * height > size) {
        return Fail(error, "The SGI picture is damaged: the file ends inside the image data.");
    }

    const int w = int(width), h = int(height);
    QImage img = used == 4 ? QImage(w, h, QImage::Format_ARGB32)
               : used == 3 ? QImage(w, h, QImage::Format_RGB32)
                           : GreyIndexed(w, h);
    if (!Allocated(img, error))
        return false;

    // Holds one row of each channel in use, side by side, so that channel c begins at c * width.
    std::vector<std::uint8_t> rows(std::size_t(used) * width);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < used; ++c) {
            std::uint8_t* row = rows.data() + std::size_t(c) * width;
            if (rle) {
                // The tables are ordered channel first, then row; the length of an entry lies
                // tableCount entries after its start.
                const std::size_t index = std::size_t(c) * height + std::size_t(r);
                const std::uint64_t start = BE32(data + kDataStart + 4 * index);
                const std::uint64_t length = BE32(data + kDataStart + 4 * (tableCount + index));
                // Both values come from 32-bit fields, so their 64-bit sum cannot wrap.
                if (start + length > size)
                    return Fail(error, "The SGI picture is damaged: row " + std::to_string(r) + " lies past the end of the file.");
                ExpandSGIRow(data + start, std::size_t(length), row, std::size_t(width));
            } else {
                std::memcpy(row, data + kDataStart + (std::uint64_t(c) * height + std::uint64_t(r)) * width, std::size_t(width));
            }
        }
        // Files store the bottom row first.
        uchar* line = img.scanLine(h - 1 - r);
        if (used == 1) {
            // A grey row is copied as is, serving as indices into GreyIndexed's identity table.
            std::memcpy(line, rows.data(), std::size_t(width));
        } else {
            auto* px = reinterpret_cast<QRgb*>(line);
            const std::uint8_t* red = rows.data();
            const std::uint8_t* green = red + width;
            const std::uint8_t* blue = green + width;
            // Three-channel pictures are filled with an alpha of 255.
            const std::uint8_t* alpha = used == 4 ? blue + width : nullptr;
            for (int x = 0; x < w; ++x)
                px[x] = qRgba(red[x], green[x], blue[x], alpha ? alpha[x] : 255);
        }
    }
    image = img;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Autodesk Animator

namespace {

// The palette begins at byte 32 and holds 256 three-byte entries, so it ends at byte 32 + 768 =
// 800, where the pixels begin.
constexpr std::size_t kAutodeskPalette = 32, kAutodeskPixels = 800;

bool ReadAutodeskHeader(const std::uint8_t* data, std::size_t size, std::uint64_t& width, std::uint64_t& height,
                        std::string* error)
{
    if (size < 2 || LE16(data) != 0x9119)
        return Fail(error, "Cannot load image. Only old style autodesk images are supported.");
    // The whole palette must be present before width and height are trusted.
    if (size < kAutodeskPixels)
        return Fail(error, "The Autodesk picture is damaged: the file ends inside its header or palette.");
    width = LE16(data + 2);
    height = LE16(data + 4);
    return true;
}

} // namespace

bool TAutodeskGraphic::LoadFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error)
{
    constexpr std::size_t kPalette = kAutodeskPalette, kPixels = kAutodeskPixels;
    std::uint64_t width = 0, height = 0;
    if (!ReadAutodeskHeader(data, size, width, height, error))
        return false;
    if (!SizeAcceptable(width, height, error))
        return false;
    // Pixels are one byte each, with no row padding: 320 x 200 needs 64,000 bytes after the first
    // 800, so 64,800 in all.
    if (kPixels + width * height > size)
        return Fail(error, "The Autodesk picture is damaged: the file is shorter than " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels.");
    const int w = int(width), h = int(height);
    QImage img(w, h, QImage::Format_Indexed8);
    if (!Allocated(img, error))
        return false;
    // 6-bit palette values are scaled by 4 in 8-bit arithmetic, as the format's readers always did.
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* e = data + kPalette + 3 * i;
        // Values of 64 and above wrap: 63 gives 252, but 70 gives 280, which becomes 24.
        table[i] = qRgb(std::uint8_t(e[0] * 4), std::uint8_t(e[1] * 4), std::uint8_t(e[2] * 4));
    }
    img.setColorTable(table);
    for (int r = 0; r < h; ++r)
        std::memcpy(img.scanLine(r), data + kPixels + std::size_t(r) * width, std::size_t(width));
    image = img;
    return true;
}

// ---------------------------------------------------------------------------------------------
// PCX

namespace {

struct TPCXHeader {
    int Version = 0, Bits = 0, Planes = 0;
    bool Encoded = false;
    std::uint64_t Width = 0, Height = 0, BytesPerLine = 0;
    // The bytes of one decoded line across all planes: 40 bytes per plane with 3 planes give 120.
    std::uint64_t LineBytes() const { return BytesPerLine * std::uint64_t(Planes); }
    // 8-bit colour planes come back as 32-bit pixels, the rest as 8-bit indices.
    bool Colour() const { return Bits == 8 && Planes >= 3; }
};

bool ReadPCXHeader(const std::uint8_t* data, std::size_t size, TPCXHeader& h, std::string* error)
{
    if (size < 128 || data[0] != 0x0A)
        return Fail(error, "The file is not a valid PCX picture.");
    h.Version = data[1];
    h.Encoded = data[2] == 1;
    h.Bits = data[3];
    // The window is inclusive: xmin 0 and xmax 319 give a width of 320.
    const int xmin = LE16(data + 4), ymin = LE16(data + 6), xmax = LE16(data + 8), ymax = LE16(data + 10);
    h.Planes = data[65];
    h.BytesPerLine = LE16(data + 66);
    if (xmax < xmin || ymax < ymin)
        return Fail(error, "The PCX picture is damaged: its window is empty.");
    h.Width = std::uint64_t(xmax - xmin) + 1;
    h.Height = std::uint64_t(ymax - ymin) + 1;
    const int bits = h.Bits, planes = h.Planes;
    // Accepted combinations are 8 bits with 1, 3 or 4 planes; 1 bit with 1 to 4 planes; and 2 or 4
    // bits with one plane.
    const bool supported = (bits == 8 && (planes == 1 || planes == 3 || planes == 4)) ||
                           (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4) && planes == 1);
    if (!supported)
        return Fail(error, "PCX pictures with " + std::to_string(bits) + " bits and " + std::to_string(planes) +
                               " planes are not supported.");
    return true;
}

} // namespace

bool TExtraGraphic::LoadPCXFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error)
{
    TPCXHeader header;
    if (!ReadPCXHeader(data, size, header, error))
        return false;
    const int version = header.Version;
    const bool encoded = header.Encoded;
    const int bits = header.Bits;
    const int planes = header.Planes;
    const std::uint64_t bytesPerLine = header.BytesPerLine;
    const std::uint64_t width = header.Width, height = header.Height;
    if (!SizeAcceptable(width, height, error))
        return false;
    // Each plane line must hold width * bits bits: 100 pixels at 1 bit need 13 bytes, and 12 are
    // refused.
    if (bytesPerLine * 8 < width * std::uint64_t(bits))
        return Fail(error, "The PCX picture is damaged: its lines are shorter than its width.");

    // Decode the whole run-length stream: some writers let runs cross line ends.
    const std::uint64_t lineBytes = header.LineBytes();
    const std::uint64_t total = lineBytes * height;
    // Every run byte yields at most 63 bytes: a larger claim cannot be met by the file.
    if (total > (std::uint64_t(size) - 128) * (encoded ? 63 : 1))
        return Fail(error, "The PCX picture is damaged: the file is too short for its size.");
    // The buffer starts zeroed, so a stream that ends early leaves the rest of the picture 0.
    std::vector<std::uint8_t> raw(std::size_t(total), 0);
    std::size_t in = 128, out = 0;
    while (out < total && in < size) {
        std::uint8_t b = data[in++];
        std::size_t count = 1;
        // In encoded files, a byte with both top bits set is a run: 0xC5 followed by 0x20 writes
        // five bytes of 0x20. A count of 0 writes nothing. In unencoded files every byte is copied
        // once.
        if (encoded && (b & 0xC0) == 0xC0) {
            count = b & 0x3F;
            if (in >= size)
                break;
            b = data[in++];
        }
        const std::size_t n = std::min<std::size_t>(count, std::size_t(total - out));
        std::memset(raw.data() + out, b, n);
        out += n;
    }

    const int w = int(width), h = int(height);
    QImage img;
    // Each line holds its red, green and blue planes, and alpha when there are 4 planes, each one
    // bytesPerLine long.
    if (header.Colour()) {
        img = QImage(w, h, planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (!Allocated(img, error))
            return false;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* line = raw.data() + std::size_t(y) * lineBytes;
            auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                px[x] = qRgba(line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x],
                              planes == 4 ? line[3 * bytesPerLine + x] : 255);
        }
        image = img;
        return true;
    }

    img = QImage(w, h, QImage::Format_Indexed8);
    if (!Allocated(img, error))
        return false;
    QList<QRgb> table;
    if (bits == 8) {
        // 256-colour palette after a 0x0C marker at the end; grey when it is missing.
        table.resize(256);
        // The palette is the last 769 bytes, a marker byte followed by 256 RGB triples. It is used
        // only in version 5 or later and only when the file is long enough to hold it after the
        // header.
        const bool hasPalette = size >= 128 + 769 && data[size - 769] == 0x0C && version >= 5;
        for (int i = 0; i < 256; ++i)
            table[i] = hasPalette ? qRgb(data[size - 768 + 3 * i], data[size - 767 + 3 * i], data[size - 766 + 3 * i])
                                  : qRgb(i, i, i);
    } else if (bits == 1 && planes == 1) {
        table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else {
        // The header's palette at bytes 16 to 63 is used. At most 16 entries, from 4 bits or 4
        // planes of 1 bit, end at byte 63, inside the 128-byte header.
        const int colours = 1 << (bits * planes);
        table.resize(colours);
        for (int i = 0; i < colours; ++i)
            table[i] = qRgb(data[16 + 3 * i], data[17 + 3 * i], data[18 + 3 * i]);
    }
    img.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* line = raw.data() + std::size_t(y) * lineBytes;
        uchar* dst = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int index = 0;
            if (bits == 8) {
                index = line[x];
            } else {
                // Planes of packed pixels, most significant bits first; plane p gives bit group p.
                for (int p = 0; p < planes; ++p) {
                    const std::uint8_t* plane = line + std::size_t(p) * bytesPerLine;
                    const int bit = x * bits;
                    // With bits = 2 and x = 5, bit = 10, so byte 1 is shifted right by 8 - 2 - 2 =
                    // 4 and masked with 3. This takes the third 2-bit group of that byte.
                    const int v = (plane[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
                    index |= v << (p * bits);
                }
            }
            dst[x] = uchar(index);
        }
    }
    image = img;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TGA

namespace {

// Besides 8-bit grey and 24-bit BGR, 15- and 16-bit values are read as 5-5-5 with the top bit
// ignored. The default case is reached only at 32 bits, as stored BGRA.
QRgb TGAColour(const std::uint8_t* p, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8:
        return qRgb(p[0], p[0], p[0]);
    case 15:
    case 16: {
        const int v = p[0] | (p[1] << 8);
        const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Five bits are widened by repeating their top bits: 31 gives 255 and 16 gives 132.
        return qRgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    case 24:
        return qRgb(p[2], p[1], p[0]);
    default:
        return qRgba(p[2], p[1], p[0], p[3]);
    }
}

} // namespace

namespace {

struct TTGAHeader {
    // Base is the type without its run-length bit: type 9 gives base 1 and run-length coding.
    int Type = 0, Base = 0, Depth = 0;
    bool RunLength = false;
    std::uint64_t Width = 0, Height = 0;
    // Bits are rounded up to whole bytes: 15 gives 2 and 24 gives 3.
    std::uint64_t PixelBytes() const { return std::uint64_t((Depth + 7) / 8); }
    bool Grey8() const { return Base == 3 && Depth == 8; }
};

bool ReadTGAHeader(const std::uint8_t* data, std::size_t size, TTGAHeader& h, std::string* error)
{
    if (size < 18)
        return Fail(error, "The file is not a valid TGA picture.");
    h.Type = data[2];
    h.Width = LE16(data + 12);
    h.Height = LE16(data + 14);
    h.Depth = data[16];
    h.Base = h.Type & ~8;
    h.RunLength = (h.Type & 8) != 0;
    const int base = h.Base, depth = h.Depth;
    // Only bases 1 to 3, in types 1 to 3 and 9 to 11, are read; types above 11 are refused even
    // when their low bits would fit.
    if (base < 1 || base > 3 || h.Type > 11)
        return Fail(error, "TGA pictures of type " + std::to_string(h.Type) + " are not supported.");
    const bool depthOk = base == 1 ? (depth == 8 || depth == 16) : base == 2 ? (depth == 15 || depth == 16 || depth == 24 || depth == 32)
                                                                              : (depth == 8 || depth == 16);
    if (!depthOk)
        return Fail(error, "TGA pictures of " + std::to_string(depth) + " bits per pixel are not supported.");
    return true;
}

} // namespace

bool TExtraGraphic::LoadTGAFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error)
{
    TTGAHeader header;
    if (!ReadTGAHeader(data, size, header, error))
        return false;
    // The identification field of idLength bytes lies between the header and the colour map and is
    // skipped.
    const int idLength = data[0];
    const int mapType = data[1];
    const int mapFirst = LE16(data + 3), mapLength = LE16(data + 5), mapBits = data[7];
    const std::uint64_t width = header.Width, height = header.Height;
    const int depth = header.Depth;
    const int descriptor = data[17];
    const int base = header.Base;
    const bool rle = header.RunLength;
    if (!SizeAcceptable(width, height, error))
        return false;

    std::size_t pos = 18 + std::size_t(idLength);
    std::vector<QRgb> map;
    // A map of type 1 is read even for true-colour pictures, which do not use it, so that pos
    // moves past it.
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return Fail(error, "The TGA picture is damaged: its colour map has " + std::to_string(mapBits) + " bits per entry.");
        const std::size_t entryBytes = std::size_t((mapBits + 7) / 8);
        // At most 65,535 entries of 4 bytes each, so the product stays small.
        if (pos + entryBytes * std::size_t(mapLength) > size)
            return Fail(error, "The TGA picture is damaged: the file ends inside its colour map.");
        map.resize(std::size_t(mapLength));
        for (int i = 0; i < mapLength; ++i)
            map[std::size_t(i)] = TGAColour(data + pos + entryBytes * std::size_t(i), mapBits);
        pos += entryBytes * std::size_t(mapLength);
    } else if (base == 1) {
        return Fail(error, "The TGA picture is damaged: it has colour indices but no colour map.");
    }

    const std::size_t pixelBytes = std::size_t(header.PixelBytes());
    const std::uint64_t count = width * height;
    // available is 0 when the identification field alone runs past the data.
    const std::uint64_t available = size - std::min<std::size_t>(pos, size);
    // Raw data must be all there; a run-length packet of 1 + pixelBytes bytes yields at most 128 pixels.
    if ((!rle && count * pixelBytes > available) || (rle && count > available * 128))
        return Fail(error, "The TGA picture is damaged: the file ends inside the image data.");
    // Zero-filled, so pixels a short stream does not reach are 0.
    std::vector<std::uint8_t> pixels(std::size_t(count * pixelBytes), 0);
    if (!rle) {
        std::memcpy(pixels.data(), data + pos, pixels.size());
    } else {
        std::size_t out = 0;
        while (out < pixels.size() && pos < size) {
            // The high bit marks a run of one repeated pixel, and the low seven bits hold the
            // count minus one: 0x83 repeats the next pixel 4 times, and 0x02 copies 3 pixels as
            // they stand.
            const std::uint8_t header = data[pos++];
            const std::size_t n = std::size_t(header & 0x7F) + 1;
            const std::size_t room = (pixels.size() - out) / pixelBytes;
            if (header & 0x80) {
                if (pos + pixelBytes > size)
                    break;
                for (std::size_t i = 0; i < std::min(n, room); ++i)
                    std::memcpy(pixels.data() + out + i * pixelBytes, data + pos, pixelBytes);
                pos += pixelBytes;
                out += std::min(n, room) * pixelBytes;
            } else {
                // A raw packet copies only what both the picture and the file still hold; pos
                // still advances by the whole packet.
                const std::size_t have = (size - pos) / pixelBytes;
                const std::size_t m = std::min({n, room, have});
                std::memcpy(pixels.data() + out, data + pos, m * pixelBytes);
                pos += n * pixelBytes;
                out += m * pixelBytes;
                // The file ran out before the packet ended, so decoding stops and the rest stays
                // zeroed.
                if (m < n && m < room)
                    break;
            }
        }
    }

    const int w = int(width), h = int(height);
    // Alpha comes from 32-bit true-colour pixels, 32-bit map entries, or the second byte of 16-bit
    // grey.
    const bool alpha = (base == 2 && depth == 32) || (base == 1 && mapBits == 32) || (base == 3 && depth == 16);
    const bool grey8 = header.Grey8();
    QImage img = grey8 ? GreyIndexed(w, h) : QImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!Allocated(img, error))
        return false;
    // Without bit 5 the bottom row comes first; bit 4 mirrors each row.
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels.data() + std::size_t(y) * std::size_t(width) * pixelBytes;
        uchar* line = img.scanLine(topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * pixelBytes;
            const int dx = rightToLeft ? w - 1 - x : x;
            if (grey8) {
                line[dx] = p[0];
                continue;
            }
            QRgb c;
            if (base == 1) {
                // Stored indices are offset by the map's first entry: a pixel of 20 with a first
                // entry of 16 takes map[4]. Indices outside the map are black.
                const int index = (depth == 8 ? p[0] : LE16(p)) - mapFirst;
                c = index >= 0 && std::size_t(index) < map.size() ? map[std::size_t(index)] : qRgb(0, 0, 0);
            } else if (base == 3) {
                // 16-bit grey stores the grey byte and then its alpha; 8-bit grey was handled by
                // grey8 above.
                c = qRgba(p[0], p[0], p[0], p[1]);
            } else {
                c = TGAColour(p, depth);
            }
            reinterpret_cast<QRgb*>(line)[dx] = c;
        }
    }
    image = img;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The loader

const std::vector<TPictureFormat>& PictureFormats()
{
    // One entry per extension that ReaderForExtension accepts, with a description shown to the
    // user.
    static const std::vector<TPictureFormat> formats = {
        {"bw", "SGI black/white images"}, {"rgb", "SGI true color images"}, {"cel", "Autodesk image"},
        {"pic", "Autodesk image"},        {"jpg", "JPG images"},            {"jpeg", "JPG images"},
        {"gif", "GIF images"},            {"pcx", "PCX images"},            {"tga", "TGA images"},
        {"bmp", "Bitmaps"},               {"png", "PNG images"},
    };
    return formats;
}

std::string FindFileCaseInsensitive(const std::string& fileName)
{
    std::error_code ec;
    if (fileName.empty())
        return {};
    // The name as given is tried first, and then the same name with backslashes turned into
    // slashes.
    if (fs::is_regular_file(fileName, ec))
        return fileName;
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (fs::is_regular_file(name, ec))
        return name;
    const fs::path path(name);
    // Relative names are walked from ".", and each missing part is matched against the directory
    // that has been reached so far.
    fs::path current = path.has_root_path() ? path.root_path() : fs::path(".");
    const fs::path rel = path.relative_path();
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        const fs::path part = *it;
        if (part.empty() || part == ".")
            continue;
        // ".." is appended as it stands, without any matching.
        if (part == "..") {
            current /= part;
            continue;
        }
        // An exact match is preferred; otherwise the first entry that the directory iterator
        // yields with the same lowercase name is taken.
        fs::path exact = current / part;
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        auto lower = [](std::string s) {
            for (char& c : s)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        const std::string want = lower(part.string());
        bool found = false;
        // A directory that cannot be read ends the scan, and the name counts as not found.
        for (fs::directory_iterator d(current, ec), end; !ec && d != end; d.increment(ec)) {
            if (lower(d->path().filename().string()) == want) {
                current = d->path();
                found = true;
                break;
            }
        }
        if (!found)
            return {};
    }
    if (!fs::is_regular_file(current, ec))
        return {};
    std::string result = current.string();
    // The "./" left from starting at "." is removed: "maps\Hill.BMP" found as "./Maps/hill.bmp"
    // comes back as "Maps/hill.bmp".
    if (!path.has_root_path() && result.rfind("./", 0) == 0)
        result = result.substr(2);
    return result;
}

namespace {

std::string LowerCase(const std::string& text)
{
    // Bytes are cast to unsigned char first, since std::tolower is undefined for negative values
    // other than EOF.
    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The reader for a file: by its extension, or by its signature when there is none.
bool ChooseReader(const std::uint8_t* d, std::size_t n, const std::string& ext, TReader& reader, std::string* error)
{
    // A given extension always decides, and signatures are read only when there is none, so
    // "x.dat" holding PNG bytes is still refused.
    reader = ext.empty() ? ReaderForContent(d, n) : ReaderForExtension(ext);
    if (reader != TReader::None)
        return true;
    return ext.empty() ? Fail(error, "The file is not a picture of a known format.")
                       : Fail(error, "Unknown picture file extension \"." + ext + "\".");
}

bool Measure(TReader reader, const std::uint8_t* d, std::size_t n, TPictureSize& out, std::string* error)
{
    // Fields a format does not set stay zero, so formats without an intermediate picture count no
    // working bytes.
    out = TPictureSize{};
    switch (reader) {
    case TReader::None:
        break;
    case TReader::SGI: {
        TSGIHeader h;
        if (!ReadSGIHeader(d, n, h, error))
            return false;
        out.Width = h.Width, out.Height = h.Height;
        // Grey pictures end as 8-bit indices, and RGB or RGBA ones as 32-bit pixels.
        out.BytesPerPixel = h.Used() == 1 ? 1 : 4;
        return true;
    }
    case TReader::Autodesk:
        out.BytesPerPixel = 1;
        return ReadAutodeskHeader(d, n, out.Width, out.Height, error);
    case TReader::JPEG:
        return MeasureJPEG(d, n, out, error);
    case TReader::PCX: {
        TPCXHeader h;
        if (!ReadPCXHeader(d, n, h, error))
            return false;
        out.Width = h.Width, out.Height = h.Height;
        out.BytesPerPixel = h.Colour() ? 4 : 1;
        // Matches the raw buffer that LoadPCXFromBytes fills before it builds the picture.
        out.WorkingBytes = h.LineBytes() * h.Height; // the whole run-length stream, decoded first
        return true;
    }
    case TReader::TGA: {
        TTGAHeader h;
        if (!ReadTGAHeader(d, n, h, error))
            return false;
        out.Width = h.Width, out.Height = h.Height;
        out.BytesPerPixel = h.Grey8() ? 1 : 4;
        // Matches the buffer that LoadTGAFromBytes decodes into before it builds the picture.
        out.WorkingBytes = out.Pixels() * h.PixelBytes(); // the pixels as stored, decoded first
        return true;
    }
    case TReader::BMP: {
        TBMPHeader h;
        if (!ReadBMPHeader(d, n, h, error))
            return false;
        out.Width = h.Width, out.Height = h.Height;
        // Run-length BMPs are measured the same way as every other BMP.
        out.BytesPerPixel = h.Bits <= 8 ? 1 : 4;
        if (h.Bits == 1)
            out.WorkingBytes = out.Pixels() / 8 + out.Height * 4; // Qt's bitmap before its indices
        return true;
    }
    case TReader::GIF:
        return MeasureGIF(d, n, out, error);
    case TReader::PNG:
        return MeasurePNG(d, n, out, error);
    }
    // TReader::None falls through to here.
    return Fail(error, "Unknown picture format.");
}

bool Decode(TReader reader, const std::uint8_t* d, std::size_t n, const TPictureSize& size, QImage& image,
            std::string* error)
{
    switch (reader) {
    case TReader::None: break;
    case TReader::SGI: return TSGIGraphic::LoadFromBytes(d, n, image, error);
    case TReader::Autodesk: return TAutodeskGraphic::LoadFromBytes(d, n, image, error);
    // The JPEG decoder is handed the working size measured for it.
    case TReader::JPEG: return DecodeJPEG(d, n, image, error, size.WorkingBytes);
    case TReader::PCX: return TExtraGraphic::LoadPCXFromBytes(d, n, image, error);
    case TReader::TGA: return TExtraGraphic::LoadTGAFromBytes(d, n, image, error);
    case TReader::BMP: return LoadBMP(d, n, image, error);
    case TReader::GIF: return LoadWithQt(d, n, "GIF", image, error);
    case TReader::PNG: return LoadWithQt(d, n, "PNG", image, error);
    }
    return Fail(error, "Unknown picture format.");
}

// Headers first; only a picture the caller accepts, and within the limits, is decoded. The caller
// is asked first: its own refusal is the one it reports.
bool MeasureAndDecode(TReader reader, const std::uint8_t* d, std::size_t n, QImage& image, std::string* error,
                      const TPictureCheck& accept)
{
    TPictureSize size;
    // The error from whichever check fails first is the one the caller sees; image is reached only
    // after all three checks have passed.
    if (!Measure(reader, d, n, size, error) || (accept && !accept(size, error)) || !WithinPictureLimits(size, error))
        return false;
    return Decode(reader, d, n, size, image, error);
}

} // namespace

// Reads the headers only, applying neither WithinPictureLimits nor any decoding.
bool MeasurePicture(const std::uint8_t* d, std::size_t n, const std::string& extension, TPictureSize& out,
                    std::string* error)
{
    TReader reader;
    return ChooseReader(d, n, LowerCase(extension), reader, error) && Measure(reader, d, n, out, error);
}

bool WithinPictureLimits(const TPictureSize& size, std::string* error)
{
    if (!SizeAcceptable(size.Width, size.Height, error))
        return false;
    // Both sizes are rounded up to whole MiB in the message, so its numbers can be equal even when
    // the picture is refused.
    if (size.Bytes() > kMaxPictureBytes)
        return Fail(error, "The picture of " + std::to_string(size.Width) + " x " + std::to_string(size.Height) +
                               " pixels needs " + MiB(size.Bytes()) + " MiB to be read, more than the " +
                               MiB(kMaxPictureBytes) + " MiB a picture may take.");
    return true;
}

bool WithinPictureLimitsAs32Bit(const TPictureSize& size, std::string* error)
{
    // Pictures kept as 8-bit indices are charged for a 32-bit copy of every pixel: 1000 x 1000
    // indexed adds 4,000,000 working bytes.
    TPictureSize copied = size;
    if (size.BytesPerPixel < 4)
        copied.WorkingBytes += size.Pixels() * 4;
    return WithinPictureLimits(copied, error);
}

bool LoadJPEGFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error)
{
    // The same measuring and limits apply to JPEG bytes, with no check from the caller.
    return MeasureAndDecode(TReader::JPEG, data, size, image, error, {});
}

bool DecodePicture(const std::uint8_t* d, std::size_t n, const std::string& extension, QImage& image, std::string* error,
                   const TPictureCheck& accept)
{
    TReader reader;
    // An empty extension makes the reader come from the signature.
    return ChooseReader(d, n, LowerCase(extension), reader, error) && MeasureAndDecode(reader, d, n, image, error, accept);
}

bool LoadPicture(const std::string& fileName, QImage& image, std::string* error, const TPictureCheck& accept)
{
    const std::string ext = LowerExtension(fileName);
    // The extension is checked before the file system is touched, so a name without an extension
    // is refused here and is never recognised by its signature on this path.
    if (ReaderForExtension(ext) == TReader::None)
        return Fail(error, "Unknown picture file extension \"." + ext + "\" (" + fileName + ").");
    const std::string path = FindFileCaseInsensitive(fileName);
    if (path.empty())
        return Fail(error, "Picture file not found: " + fileName);
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    // The lowercase extension, not the content, chooses the reader.
    return DecodePicture(bytes.data(), bytes.size(), ext, image, error, accept);
}
