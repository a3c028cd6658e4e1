#pragma once
// The one picture loader of the program: every picture read from a file (terrain layer pictures,
// overlays, urban plan pictures, model textures, the map's background, heightfield pictures) is
// decoded by DecodePicture; LoadPicture chooses the reader by the file's lower-cased extension:
//   "bw", "rgb"          TSGIGraphic       (SGI images, verbatim or run-length encoded)
//   "cel", "pic"         TAutodeskGraphic  (old palette-based Autodesk Animator images)
//   "jpg", "jpeg"        libjpeg
//   "bmp", "gif", "png"  Qt's readers
//   "pcx", "tga"         TExtraGraphic     (our own PCX and TGA readers)
// Pictures come back as QImage::Format_RGB32, Format_ARGB32 (pictures with alpha) or
// Format_Indexed8 (palette and grey pictures). Headless: QtGui's QImage only.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Largest picture accepted from any file (width x height), checked before anything is allocated.
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(1) << 26;
// Most memory a picture may take while it is read: the picture itself and what its reader holds
// beside it (a progressive JPEG's coefficients, the frame a GIF keeps to restore), together.
constexpr std::uint64_t kMaxPictureBytes = kMaxPicturePixels * 4;
// Largest picture file read into memory.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t(1) << 28;

// What a picture file says of itself in its headers, before any pixel is decoded.
struct TPictureSize {
    std::uint64_t Width = 0, Height = 0;
    std::uint64_t BytesPerPixel = 4; // of the picture as it comes back: 1 (8-bit indices) or 4
    // The most its reader holds beside the picture while decoding it (buffers that grow with the
    // picture only; a row or two are not counted).
    std::uint64_t WorkingBytes = 0;
    std::uint64_t Pixels() const { return Width * Height; }
    std::uint64_t PictureBytes() const { return Pixels() * BytesPerPixel; }
    std::uint64_t Bytes() const { return PictureBytes() + WorkingBytes; }
};

// Reads the headers of a whole picture file (for a GIF, the blocks of its frames; for a JPEG, its
// markers up to the first scan) with the reader DecodePicture would choose: the picture's size and
// what decoding it takes. False with the reason for a file that is not such a picture.
bool MeasurePicture(const std::uint8_t* data, std::size_t size, const std::string& extension, TPictureSize& out,
                    std::string* error = nullptr);

// The limits every picture is held to: at most kMaxPicturePixels, and at most kMaxPictureBytes for
// the picture and its reader together. False with the reason when it is beyond them.
bool WithinPictureLimits(const TPictureSize& size, std::string* error);
// The same for a caller that works on a 32-bit copy of the picture (the overlay renderer's
// textures, urban plan pictures): a picture that comes back as 8-bit indices costs that copy too.
bool WithinPictureLimitsAs32Bit(const TPictureSize& size, std::string* error);

// What a caller accepts, decided from the headers before any pixel is decoded: false with the
// reason (which the caller may word as its own message) refuses the picture.
using TPictureCheck = std::function<bool(const TPictureSize& size, std::string* error)>;

// Loads the picture in fileName. On failure image is left unchanged, the reason goes to *error
// (when given) and the result is false. A name that does not exist as given is also looked for
// with '\' read as '/' and, component by component, case-insensitively. The picture must be within
// the picture limits and, when accept is given, accepted by it.
bool LoadPicture(const std::string& fileName, QImage& image, std::string* error = nullptr,
                 const TPictureCheck& accept = {});

// Decodes the bytes of a whole picture file with the reader LoadPicture chooses for extension
// (no dot, any case); an empty extension chooses by the bytes' signature instead (BMP, GIF, PNG,
// JPEG, SGI, Autodesk, PCX). Every picture the program reads is decoded here. The headers are
// measured first (MeasurePicture): a picture that accept refuses (asked first), or one beyond the
// picture limits, is refused before anything is allocated for its pixels, as is a file whose chunks
// cannot fit it. libjpeg is held to the working memory measured, and Qt's decoders run under an
// allocation limit fitted to the largest picture accepted, so no small file can make a reader
// take more than the picture it may make.
bool DecodePicture(const std::uint8_t* data, std::size_t size, const std::string& extension, QImage& image,
                   std::string* error = nullptr, const TPictureCheck& accept = {});

// One registered picture format: extension (lower case, no dot) and its description.
struct TPictureFormat {
    const char* Extension;
    const char* Description;
};
// The formats LoadPicture accepts, in registration order (for file dialog filters).
const std::vector<TPictureFormat>& PictureFormats();

// The readers, working on a whole file's bytes. Each returns false and sets *error on bad input.
class TSGIGraphic {
public:
    static bool LoadFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error);
};

class TAutodeskGraphic {
public:
    static bool LoadFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error);
};

// The extra formats (in place of the optional external image library).
class TExtraGraphic {
public:
    static bool LoadPCXFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error);
    static bool LoadTGAFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error);
};

// JPEG through libjpeg, held to the picture limits.
bool LoadJPEGFromBytes(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error);

// Expands one SGI run-length row from src into dst (dstSize bytes); bytes the row does not fill
// are zero. Returns the number of bytes the row produced (at most dstSize).
std::size_t ExpandSGIRow(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize);

// Finds fileName on disk: as given, then with '\' read as '/', then matching each path component
// case-insensitively. Returns the name found, or an empty string.
std::string FindFileCaseInsensitive(const std::string& fileName);
