// Pictures read through the program's picture loader from a file named .bmp, .gif or .png (the
// first byte picks the name), as terrain layer pictures, overlays, urban plans, backgrounds and
// model textures are read: a picture comes back whole (every pixel with a colour) and within the
// size limit, a refusal says why, and by content the same bytes give the same picture.
#include "FuzzSupport.h"
#include "models/GraphicEx.h"

#include <QImage>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const extensions[] = {"bmp", "gif", "png"};
    const std::string extension = extensions[data[0] % 3];
    const std::string file = fuzzfiles::Path("picture." + extension);
    fuzzfiles::Write(file, data + 1, size - 1);
    QImage image;
    std::string error;
    if (!LoadPicture(file, image, &error)) {
        if (error.empty() || !image.isNull())
            std::abort();
        return 0;
    }
    const QImage::Format f = image.format();
    if (image.isNull() || uint64_t(image.width()) * uint64_t(image.height()) > kMaxPicturePixels ||
        (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_Indexed8))
        std::abort();
    if (f == QImage::Format_Indexed8)
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelIndex(x, y) >= image.colorCount())
                    std::abort(); // a pixel without a colour
    QImage byContent;
    if (!DecodePicture(data + 1, size - 1, "", byContent) || byContent != image)
        std::abort();
    return 0;
}
