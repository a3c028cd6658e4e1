#include "models/GraphicEx.h"
#include "models/GraphicExJpeg.h"
#include "support/SmallPictures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBE16(Bytes& b, std::size_t at, unsigned v)
{
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
void PutBE32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// An SGI header: storage 0 (verbatim) or 1 (run-length), one byte per channel.
Bytes SgiHeader(int storage, int width, int height, int channels, int bytesPerChannel = 1)
{
    Bytes b(512, 0);
    PutBE16(b, 0, 474);
    b[2] = std::uint8_t(storage);
    b[3] = std::uint8_t(bytesPerChannel);
    PutBE16(b, 4, channels == 1 ? 2 : 3);
    PutBE16(b, 6, width);
    PutBE16(b, 8, height);
    PutBE16(b, 10, channels);
    return b;
}

// Verbatim SGI: planes[c][r][x], rows bottom first.
Bytes SgiVerbatim(int width, int height, const std::vector<std::vector<std::vector<int>>>& planes)
{
    Bytes b = SgiHeader(0, width, height, int(planes.size()));
    for (const auto& plane : planes)
        for (const auto& row : plane)
            for (int v : row)
                b.push_back(std::uint8_t(v));
    return b;
}

// Run-length SGI whose rows are given already encoded: rows[c * height + r].
Bytes SgiRle(int width, int height, int channels, const std::vector<Bytes>& rows)
{
    Bytes b = SgiHeader(1, width, height, channels);
    const std::size_t n = rows.size();
    b.resize(512 + 8 * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        PutBE32(b, 512 + 4 * i, std::uint32_t(b.size()));
        PutBE32(b, 512 + 4 * (n + i), std::uint32_t(rows[i].size()));
        b.insert(b.end(), rows[i].begin(), rows[i].end());
    }
    return b;
}

bool LoadSgi(const Bytes& b, QImage& img, std::string* err = nullptr)
{
    return TSGIGraphic::LoadFromBytes(b.data(), b.size(), img, err);
}

} // namespace

TEST(SGIGraphic, VerbatimThreeChannelsPutsLastFileRowOnTop)
{
    // 2 x 2, rows bottom first: file row 0 is the picture's bottom row.
    const Bytes b = SgiVerbatim(2, 2, {{{10, 11}, {12, 13}}, {{20, 21}, {22, 23}}, {{30, 31}, {32, 33}}});
    QImage img;
    ASSERT_TRUE(LoadSgi(b, img));
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(0, 0), qRgb(12, 22, 32));
    EXPECT_EQ(img.pixel(1, 0), qRgb(13, 23, 33));
    EXPECT_EQ(img.pixel(0, 1), qRgb(10, 20, 30));
    EXPECT_EQ(img.pixel(1, 1), qRgb(11, 21, 31));
}

TEST(SGIGraphic, ChannelCountsChooseTheLayout)
{
    struct Case {
        int channels;
        QImage::Format format;
        QRgb pixel; // of the single pixel, plane c holding 10 * (c + 1)
    };
    const Case cases[] = {
        {1, QImage::Format_Indexed8, qRgb(10, 10, 10)},
        {2, QImage::Format_Indexed8, qRgb(10, 10, 10)}, // grey from the first channel
        {3, QImage::Format_RGB32, qRgb(10, 20, 30)},
        {4, QImage::Format_ARGB32, qRgba(10, 20, 30, 40)},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::vector<int>>> planes;
        for (int p = 0; p < c.channels; ++p)
            planes.push_back({{10 * (p + 1)}});
        QImage img;
        ASSERT_TRUE(LoadSgi(SgiVerbatim(1, 1, planes), img)) << c.channels;
        EXPECT_EQ(img.format(), c.format) << c.channels;
        EXPECT_EQ(img.pixel(0, 0), c.pixel) << c.channels;
    }
}

TEST(SGIGraphic, RunLengthRowExpands)
{
    const Bytes row = {0x82, 0x10, 0x20, 0x03, 0x7F, 0x00};
    std::uint8_t out[8];
    EXPECT_EQ(ExpandSGIRow(row.data(), row.size(), out, sizeof out), 5u);
    const std::uint8_t want[8] = {0x10, 0x20, 0x7F, 0x7F, 0x7F, 0, 0, 0};
    EXPECT_EQ(Bytes(out, out + 8), Bytes(want, want + 8));

    // Runs longer than the row and copies past the row's bytes stop at the ends.
    const Bytes overrun = {0x7F, 0x55};
    std::uint8_t small[3];
    EXPECT_EQ(ExpandSGIRow(overrun.data(), overrun.size(), small, sizeof small), 3u);
    EXPECT_EQ(small[2], 0x55);
    const Bytes shortCopy = {0x85, 0x01, 0x02};
    EXPECT_EQ(ExpandSGIRow(shortCopy.data(), shortCopy.size(), out, sizeof out), 2u);
    EXPECT_EQ(out[2], 0);
}

TEST(SGIGraphic, RunLengthPictureAndShortRowsZeroFilled)
{
    // 3 x 2 grey; the second row is short (one pixel), the rest of it is black.
    const Bytes b = SgiRle(3, 2, 1, {{0x03, 0x40, 0x00}, {0x81, 0x99, 0x00}});
    QImage img;
    ASSERT_TRUE(LoadSgi(b, img));
    EXPECT_EQ(img.pixel(0, 1), qRgb(0x40, 0x40, 0x40));
    EXPECT_EQ(img.pixel(2, 1), qRgb(0x40, 0x40, 0x40));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0x99, 0x99, 0x99));
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(SGIGraphic, DamagedFilesAreRefused)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason; // part of the error text
    };
    Bytes rowPastEnd = SgiRle(2, 1, 1, {{0x02, 0x11, 0x00}});
    PutBE32(rowPastEnd, 512, 100000);
    Bytes lengthPastEnd = SgiRle(2, 1, 1, {{0x02, 0x11, 0x00}});
    PutBE32(lengthPastEnd, 516, 0xFFFFFFF0u);
    Bytes shortVerbatim = SgiVerbatim(4, 4, {{{1, 2, 3, 4}}});
    const std::vector<Case> cases = {
        {"16 bits", SgiHeader(0, 1, 1, 1, 2), "16 bits"},
        {"no channels", SgiHeader(0, 1, 1, 0), "no channels"},
        {"header only", Bytes(8, 0), "header"},
        {"row start past end", rowPastEnd, "past the end"},
        {"row length past end", lengthPastEnd, "past the end"},
        {"tables past end", SgiHeader(1, 4, 60000, 4), "row tables"},
        {"verbatim too short", shortVerbatim, "ends inside"},
        {"huge", SgiHeader(1, 65535, 65535, 1), "too large"},
    };
    for (const Case& c : cases) {
        QImage img;
        std::string err;
        EXPECT_FALSE(LoadSgi(c.bytes, img, &err)) << c.name;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        EXPECT_TRUE(img.isNull()) << c.name;
    }
}

namespace {

Bytes Autodesk(int width, int height, std::uint16_t magic = 0x9119)
{
    Bytes b(800 + std::size_t(width) * std::size_t(height), 0);
    b[0] = std::uint8_t(magic);
    b[1] = std::uint8_t(magic >> 8);
    b[2] = std::uint8_t(width);
    b[3] = std::uint8_t(width >> 8);
    b[4] = std::uint8_t(height);
    b[5] = std::uint8_t(height >> 8);
    return b;
}

} // namespace

TEST(AutodeskGraphic, PaletteScaledAndRowsTopFirst)
{
    Bytes b = Autodesk(2, 2);
    const std::uint8_t entry[3] = {63, 32, 0};
    std::copy(entry, entry + 3, b.begin() + 32 + 3 * 5);
    b[32 + 3 * 7] = 64; // 64 x 4 wraps to 0 in 8 bits, as old readers did
    b[800] = 5;
    b[801] = 0;
    b[802] = 7;
    QImage img;
    ASSERT_TRUE(TAutodeskGraphic::LoadFromBytes(b.data(), b.size(), img, nullptr));
    EXPECT_EQ(img.size(), QSize(2, 2));
    EXPECT_EQ(img.pixel(0, 0), qRgb(252, 128, 0));
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(0, 1), qRgb(0, 0, 0));
}

TEST(AutodeskGraphic, WrongMagicAndShortFilesAreRefused)
{
    QImage img;
    std::string err;
    Bytes wrong = Autodesk(1, 1, 0x1234);
    EXPECT_FALSE(TAutodeskGraphic::LoadFromBytes(wrong.data(), wrong.size(), img, &err));
    EXPECT_EQ(err, "Cannot load image. Only old style autodesk images are supported.");

    Bytes shortPixels = Autodesk(100, 100);
    shortPixels.resize(800 + 100 * 99);
    EXPECT_FALSE(TAutodeskGraphic::LoadFromBytes(shortPixels.data(), shortPixels.size(), img, &err));
    EXPECT_NE(err.find("100 x 100"), std::string::npos) << err;
    EXPECT_TRUE(img.isNull());
}

TEST(PictureLoader, DispatchesOnTheExtensionAndFindsNamesCaseInsensitively)
{
    qxtest::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Maps");
    const Bytes sgi = SgiVerbatim(1, 1, {{{10}}, {{20}}, {{30}}});
    qxtest::WriteFileBytes(dir.file("Maps/Tex.RGB"), sgi);
    qxtest::WriteFileBytes(dir.file("grey.bw"), SgiVerbatim(1, 1, {{{77}}}));
    const Bytes pic = Autodesk(1, 1);
    qxtest::WriteFileBytes(dir.file("a.CEL"), pic);
    qxtest::WriteFileBytes(dir.file("new.pic"), Autodesk(1, 1, 0x1234));
    QImage png(3, 1, QImage::Format_RGB32);
    png.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(png.save(QString::fromStdString(dir.file("p.png")), "PNG"));
    ASSERT_TRUE(png.save(QString::fromStdString(dir.file("b.bmp")), "BMP"));
    // A PNG named .rgb goes to the SGI reader, not to a content sniffer.
    ASSERT_TRUE(png.save(QString::fromStdString(dir.file("fake.rgb")), "PNG"));

    struct Case {
        std::string name;
        bool ok;
        QRgb pixel;
    };
    const std::vector<Case> cases = {
        {dir.file("Maps/Tex.RGB"), true, qRgb(10, 20, 30)},
        {dir.file("MAPS/tex.rgb"), true, qRgb(10, 20, 30)},
        {dir.path().string() + "\\maps\\TEX.rgb", true, qRgb(10, 20, 30)},
        {dir.file("grey.bw"), true, qRgb(77, 77, 77)},
        {dir.file("a.cel"), true, qRgb(0, 0, 0)},
        {dir.file("P.PNG"), true, qRgb(1, 2, 3)},
        {dir.file("b.bmp"), true, qRgb(1, 2, 3)},
        {dir.file("fake.rgb"), false, 0},
        {dir.file("missing.png"), false, 0},
        {dir.file("p.xyz"), false, 0},
        {dir.file("noext"), false, 0},
    };
    std::string picError;
    QImage none;
    EXPECT_FALSE(LoadPicture(dir.file("new.pic"), none, &picError));
    EXPECT_EQ(picError, "Cannot load image. Only old style autodesk images are supported.");
    for (const Case& c : cases) {
        QImage img;
        std::string err;
        const bool ok = LoadPicture(c.name, img, &err);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << err;
        if (ok && c.ok) {
            EXPECT_EQ(img.pixel(0, 0), c.pixel) << c.name;
        }
        if (!ok) {
            EXPECT_FALSE(err.empty()) << c.name;
        }
    }
}

TEST(PictureLoader, JpegThroughLibjpeg)
{
    qxtest::TempDir dir;
    QImage src(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            src.setPixel(x, y, x < 8 ? qRgb(200, 40, 40) : qRgb(40, 40, 200));
    ASSERT_TRUE(src.save(QString::fromStdString(dir.file("a.jpg")), "JPG", 100));
    ASSERT_TRUE(src.convertToFormat(QImage::Format_Grayscale8).save(QString::fromStdString(dir.file("g.JPEG")), "JPG", 100));
    QImage img;
    std::string err;
    ASSERT_TRUE(LoadPicture(dir.file("a.jpg"), img, &err)) << err;
    ASSERT_EQ(img.size(), QSize(16, 8));
    for (QPoint p : {QPoint(2, 2), QPoint(13, 5)}) {
        const QRgb want = src.pixel(p), got = img.pixel(p);
        EXPECT_NEAR(qRed(got), qRed(want), 8);
        EXPECT_NEAR(qGreen(got), qGreen(want), 8);
        EXPECT_NEAR(qBlue(got), qBlue(want), 8);
    }
    ASSERT_TRUE(LoadPicture(dir.file("g.jpeg"), img, &err)) << err;
    EXPECT_EQ(img.format(), QImage::Format_Indexed8);

    // A cut-off JPEG and a non-JPEG fail without crashing.
    Bytes bytes = qxtest::ReadFileBytes(dir.file("a.jpg"));
    for (std::size_t cut : {std::size_t(3), std::size_t(40), bytes.size() / 2}) {
        QImage out;
        if (LoadJPEGFromBytes(bytes.data(), cut, out, &err)) {
            EXPECT_EQ(out.size(), QSize(16, 8)); // libjpeg pads a truncated scan: still a whole picture
        } else {
            EXPECT_FALSE(err.empty());
        }
    }
}

namespace {

// A TGA header: image type, width, height, bits per pixel, descriptor; no id, no colour map.
Bytes Tga(int type, int width, int height, int depth, int descriptor = 0)
{
    Bytes b(18, 0);
    b[2] = std::uint8_t(type);
    b[12] = std::uint8_t(width);
    b[14] = std::uint8_t(height);
    b[16] = std::uint8_t(depth);
    b[17] = std::uint8_t(descriptor);
    return b;
}

// A PCX header: bits per pixel, planes, window, bytes per line; run-length encoded, version 5.
Bytes Pcx(int bits, int planes, int width, int height, int bytesPerLine)
{
    Bytes b(128, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = std::uint8_t(bits);
    b[8] = std::uint8_t(width - 1);
    b[10] = std::uint8_t(height - 1);
    b[65] = std::uint8_t(planes);
    b[66] = std::uint8_t(bytesPerLine);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ExtraGraphic, TgaRowsBottomUpAndRunsAcrossRows)
{
    // 2 x 2, 24 bits, run-length: one run of three blue pixels crosses into the top row.
    const Bytes rle = Tga(10, 2, 2, 24) + Bytes{0x82, 255, 0, 0, 0x00, 0, 0, 255};
    QImage img;
    std::string err;
    ASSERT_TRUE(TExtraGraphic::LoadTGAFromBytes(rle.data(), rle.size(), img, &err)) << err;
    EXPECT_EQ(img.pixel(0, 1), qRgb(0, 0, 255)); // first stored pixel: bottom left
    EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 0, 0));
}

TEST(ExtraGraphic, DamagedTgaAndPcxAreRefused)
{
    struct Case {
        const char* name;
        bool tga;
        Bytes bytes;
    };
    Bytes mapped = Tga(1, 2, 2, 8);
    mapped[1] = 1; // a colour map of 200 entries that is not there
    mapped[5] = 200;
    mapped[7] = 24;
    const std::vector<Case> cases = {
        {"tga header cut", true, Bytes(10, 0)},
        {"tga raw data short", true, Tga(2, 4, 4, 24) + Bytes(20, 0)},
        {"tga run-length claim beyond any file", true, Tga(10, 255, 255, 32) + Bytes{0xFF, 1, 2, 3, 4}},
        {"tga unsupported type", true, Tga(32, 1, 1, 8) + Bytes(4, 0)},
        {"tga unsupported depth", true, Tga(2, 1, 1, 12) + Bytes(4, 0)},
        {"tga indices without a map", true, Tga(1, 1, 1, 8) + Bytes(1, 0)},
        {"tga colour map past the end", true, mapped + Bytes(4, 0)},
        {"pcx header cut", false, Bytes(100, 0x0A)},
        {"pcx lines shorter than the width", false, Pcx(8, 1, 10, 1, 4) + Bytes(20, 0)},
        {"pcx unsupported planes", false, Pcx(8, 2, 1, 1, 1) + Bytes(4, 0)},
        {"pcx size beyond what the file can hold", false, Pcx(8, 3, 200, 200, 200) + Bytes{0xFF, 0}},
    };
    for (const Case& c : cases) {
        QImage img;
        std::string err;
        const bool ok = c.tga ? TExtraGraphic::LoadTGAFromBytes(c.bytes.data(), c.bytes.size(), img, &err)
                              : TExtraGraphic::LoadPCXFromBytes(c.bytes.data(), c.bytes.size(), img, &err);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_TRUE(img.isNull()) << c.name;
    }
}

namespace {

Bytes Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(bytes.begin(), bytes.end());
}

// A two-pixel GIF (Qt writes none): colours 0 and 1 of its table.
Bytes TwoPixelGif(std::uint16_t screenWidth = 2, std::uint16_t screenHeight = 1)
{
    return {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(screenWidth), std::uint8_t(screenWidth >> 8),
            std::uint8_t(screenHeight), std::uint8_t(screenHeight >> 8), 0x81, 0, 0, 10, 20, 30, 200, 100, 50, 0, 0, 0,
            255, 255, 255, ',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x84, 0x0A, 0, ';'};
}

void PutLE32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

} // namespace

TEST(PictureLoader, ByContentEveryFormatWithASignatureIsReadAsItsExtensionReadsIt)
{
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(10, 20, 30));
    two.setPixel(1, 0, qRgb(200, 100, 50));
    const Bytes pcxRows = {10, 0xC1, 200, 20, 100, 30, 50}; // three planes of one 2-pixel line (200 as a run of one)
    struct Case {
        const char* extension;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"bmp", Encoded(two, "BMP")},
        {"png", Encoded(two, "PNG")},
        {"jpg", Encoded(two, "JPG")},
        {"gif", TwoPixelGif()},
        {"rgb", SgiVerbatim(2, 1, {{{10, 200}}, {{20, 100}}, {{30, 50}}})},
        {"cel", Autodesk(2, 1)},
        {"pcx", Pcx(8, 3, 2, 1, 2) + pcxRows},
    };
    for (const Case& c : cases) {
        QImage byExtension, byContent;
        std::string err;
        ASSERT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size(), c.extension, byExtension, &err)) << c.extension << ": " << err;
        ASSERT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size(), "", byContent, &err)) << c.extension << ": " << err;
        EXPECT_EQ(byContent, byExtension) << c.extension;
        EXPECT_EQ(byContent.size(), QSize(2, 1)) << c.extension;
    }
    // A TGA has no signature: only its extension names it.
    const Bytes tga = Tga(2, 1, 1, 24) + Bytes{30, 20, 10};
    QImage img;
    std::string err;
    EXPECT_TRUE(DecodePicture(tga.data(), tga.size(), "TGA", img, &err)) << err;
    EXPECT_FALSE(DecodePicture(tga.data(), tga.size(), "", img, &err));
    const std::string text = "not a picture";
    EXPECT_FALSE(DecodePicture(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "", img, &err));
    EXPECT_EQ(err, "The file is not a picture of a known format.");
}

TEST(PictureLoader, AFileThatCannotHoldWhatItClaimsIsRefusedBeforeDecoding)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(qRgb(1, 2, 3));
    const Bytes png = Encoded(pixel, "PNG");
    // A chunk after the header claiming 2 GiB - 1 bytes, nine of them present.
    Bytes claims(png.begin(), png.begin() + 33);
    claims = claims + Bytes{0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'k', 'e', 'y', 0, 'v', 'a', 'l', 'u', 'e'};
    Bytes huge = png;
    PutBE32(huge, 16, 70000);
    PutBE32(huge, 20, 70000);
    Bytes headerless = png;
    headerless[12] = 'i';
    const Bytes cut(png.begin(), png.begin() + 40);
    // A BMP header of 4000 x 4000 pixels of 24 bits with none of them, and a top-down one (negative
    // height) with one row of three.
    Bytes bmp = Encoded(pixel, "BMP");
    PutLE32(bmp, 18, 4000);
    PutLE32(bmp, 22, 4000);
    bmp.resize(54);
    Bytes topDown = Encoded(QImage(5, 3, QImage::Format_RGB32), "BMP");
    PutLE32(topDown, 22, std::uint32_t(-3));
    topDown.resize(topDown.size() - 2 * 16);
    struct Case {
        const char* name;
        const char* extension;
        Bytes bytes;
        const char* reason; // part of the error text
    };
    const std::vector<Case> cases = {
        {"png chunk claiming 2 GiB", "png", claims, "its tEXt chunk claims 2147483647 bytes, more than the file holds"},
        {"png of 70000 x 70000 pixels", "png", huge, "too large (70000 x 70000 pixels)"},
        {"png without its header first", "png", headerless, "does not start with its header"},
        {"png cut inside a chunk", "png", cut, "ends inside a chunk"},
        {"gif screen of 65535 x 65535", "gif", TwoPixelGif(65535, 65535), "too large (65535 x 65535 pixels)"},
        {"bmp without its pixels", "bmp", bmp, "shorter than 4000 x 4000 pixels"},
        {"top-down bmp short of rows", "bmp", topDown, "shorter than 5 x 3 pixels"},
    };
    for (const Case& c : cases) {
        for (const char* extension : {c.extension, ""}) {
            QImage img;
            std::string err;
            EXPECT_FALSE(DecodePicture(c.bytes.data(), c.bytes.size(), extension, img, &err)) << c.name;
            EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
            EXPECT_TRUE(img.isNull()) << c.name;
        }
    }
}

TEST(PictureLoader, PixelsPastAShortColourTableAreBlack)
{
    // An 8-bit BMP of 5 x 3 pixels whose header claims two colours while its pixels use indices up
    // to 40 (what the fuzz target found): every pixel must still have a colour.
    QImage indexed(5, 3, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i, 255 - i, 7));
    indexed.setColorTable(table);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            indexed.setPixel(x, y, uint(x * 10 * (y % 2)));
    Bytes bmp = Encoded(indexed, "BMP");
    PutLE32(bmp, 46, 2); // colours used
    for (const char* extension : {"bmp", ""}) {
        QImage img;
        std::string err;
        ASSERT_TRUE(DecodePicture(bmp.data(), bmp.size(), extension, img, &err)) << err;
        ASSERT_EQ(img.format(), QImage::Format_Indexed8);
        EXPECT_EQ(img.colorCount(), 256);
        EXPECT_EQ(img.pixel(0, 1), qRgb(0, 255, 7));
        EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(4, 1), qRgb(0, 0, 0));
    }
}

namespace {

// A run-length coded BMP (8 or 4 bits): the colour table (red, green, blue) and the coded stream.
Bytes RunLengthBmp(int bits, int width, int height, const std::vector<QRgb>& palette, const Bytes& stream)
{
    const std::uint32_t start = 14 + 40 + 4 * std::uint32_t(palette.size());
    Bytes b(start, 0);
    b[0] = 'B', b[1] = 'M';
    PutLE32(b, 2, start + std::uint32_t(stream.size()));
    PutLE32(b, 10, start);
    PutLE32(b, 14, 40);
    PutLE32(b, 18, std::uint32_t(width));
    PutLE32(b, 22, std::uint32_t(height));
    b[26] = 1;
    b[28] = std::uint8_t(bits);
    PutLE32(b, 30, bits == 8 ? 1 : 2);
    PutLE32(b, 34, std::uint32_t(stream.size()));
    PutLE32(b, 46, std::uint32_t(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        b[54 + 4 * i] = std::uint8_t(qBlue(palette[i]));
        b[55 + 4 * i] = std::uint8_t(qGreen(palette[i]));
        b[56 + 4 * i] = std::uint8_t(qRed(palette[i]));
    }
    return b + stream;
}

} // namespace

TEST(PictureLoader, RunLengthBmpsLeaveEveryPixelTheirStreamSkipsInColourZero)
{
    const QRgb c0 = qRgb(9, 9, 9), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    const std::vector<QRgb> palette = {c0, red, green, blue};
    struct Case {
        const char* name;
        Bytes bmp;
        std::vector<std::vector<QRgb>> rows; // top row first
        bool whole;                          // the stream gives every pixel
    };
    const std::vector<Case> cases = {
        // Bottom row: two of 1, then 2, 3, 1 as they stand (padded to 16 bits); next line; then move
        // right 1 and up 1 and one 3; end of picture. The middle row and the rest of the top row are
        // skipped.
        {"8 bits with a move",
         RunLengthBmp(8, 5, 3, palette, {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1}),
         {{c0, blue, c0, c0, c0}, {c0, c0, c0, c0, c0}, {red, red, green, blue, red}}, false},
        // Three of 1, 2 alternating; three as they stand (3, 0, 1 in two bytes); end of picture.
        {"4 bits", RunLengthBmp(4, 6, 1, palette, {3, 0x12, 0, 3, 0x30, 0x10, 0, 1}), {{red, green, red, blue, c0, red}}, true},
        {"8 bits whole", RunLengthBmp(8, 3, 2, palette, {3, 2, 0, 0, 0, 3, 1, 3, 3, 0, 0, 0, 1}),
         {{red, blue, blue}, {green, green, green}}, true},
        // What the fuzz target found: a stream that ends after its first run.
        {"8 bits cut short", RunLengthBmp(8, 5, 40, palette, {2, 3}), {}, false},
    };
    for (const Case& c : cases) {
        for (const char* extension : {"bmp", ""}) {
            QImage img, again;
            std::string err;
            ASSERT_TRUE(DecodePicture(c.bmp.data(), c.bmp.size(), extension, img, &err)) << c.name << ": " << err;
            ASSERT_TRUE(DecodePicture(c.bmp.data(), c.bmp.size(), extension, again, &err)) << c.name;
            EXPECT_EQ(img, again) << c.name;
            for (std::size_t y = 0; y < c.rows.size(); ++y)
                for (std::size_t x = 0; x < c.rows[y].size(); ++x)
                    EXPECT_EQ(img.pixel(int(x), int(y)), c.rows[y][x]) << c.name << " " << x << "," << y;
        }
        if (c.whole) {
            // Where the stream gives every pixel, the picture is the one Qt reads.
            const QImage qt = QImage::fromData(QByteArray(reinterpret_cast<const char*>(c.bmp.data()), qsizetype(c.bmp.size())));
            QImage img;
            ASSERT_TRUE(DecodePicture(c.bmp.data(), c.bmp.size(), "bmp", img));
            ASSERT_EQ(qt.size(), img.size()) << c.name;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    EXPECT_EQ(img.pixel(x, y), qt.pixel(x, y)) << c.name << " " << x << "," << y;
        }
    }
    const QImage cut = [&] {
        QImage img;
        DecodePicture(cases[3].bmp.data(), cases[3].bmp.size(), "bmp", img);
        return img;
    }();
    EXPECT_EQ(cut.pixel(0, 39), blue);
    EXPECT_EQ(cut.pixel(1, 39), blue);
    EXPECT_EQ(cut.pixel(2, 39), c0);
    EXPECT_EQ(cut.pixel(4, 0), c0);
}

TEST(PictureLoader, HeadersTellWhatReadingAPictureTakesBeforeAnyPixelIsDecoded)
{
    using qxtest::SmallGif;
    using qxtest::SmallJpeg;
    constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t width, height, bytesPerPixel;
        std::uint64_t working; // beside the picture
        bool withinLimits;
    };
    // A JPEG of several scans keeps 64 coefficients of 2 bytes a block of every component, its
    // blocks rounded up to whole sampling units; 100 x 60 at 4:2:0 has 14 x 8 luminance blocks and
    // 7 x 4 of each colour. A GIF frame restored afterwards is kept clipped to the screen, in one
    // buffer as wide as the widest such frame and as tall as the tallest.
    const std::vector<Case> cases = {
        {"progressive CMYK JPEG", SmallJpeg(8192, 8192, {0x11, 0x11, 0x11, 0x11}, true), 8192, 8192, 4, 512 * MiB, false},
        {"progressive RGB JPEG", SmallJpeg(8192, 8192, {0x11, 0x11, 0x11}, true), 8192, 8192, 4, 384 * MiB, false},
        {"progressive 4:2:0 JPEG", SmallJpeg(100, 60, {0x22, 0x11, 0x11}, true), 100, 60, 4, (14 * 8 + 2 * 7 * 4) * 128, true},
        {"baseline JPEG", SmallJpeg(8192, 8192, {0x22, 0x11, 0x11}, false), 8192, 8192, 4, 0, true},
        {"baseline grey JPEG", SmallJpeg(8192, 8192, {0x11}, false), 8192, 8192, 1, 0, true},
        {"GIF restoring its frame", SmallGif(8192, 8192, {{0, 0, 8192, 8192, 3}}), 8192, 8192, 4, 256 * MiB, false},
        {"GIF frames restored partly off the screen", SmallGif(64, 32, {{60, 30, 20, 20, 3}, {0, 0, 10, 30, -1}}), 64,
         32, 4, 10 * 30 * 4, true},
        {"GIF restoring the background", SmallGif(8192, 8192, {{0, 0, 8192, 8192, 2}}), 8192, 8192, 4, 0, true},
        {"wide GIF", SmallGif(65500, 1024, {{0, 0, 65500, 1024, -1}}), 65500, 1024, 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 1024u);
        TPictureSize size;
        std::string err;
        ASSERT_TRUE(MeasurePicture(c.bytes.data(), c.bytes.size(), "", size, &err)) << err;
        EXPECT_EQ(size.Width, c.width);
        EXPECT_EQ(size.Height, c.height);
        EXPECT_EQ(size.BytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(size.WorkingBytes, c.working);
        EXPECT_EQ(WithinPictureLimits(size, &err), c.withinLimits) << err;
        QImage img;
        if (!c.withinLimits) {
            EXPECT_FALSE(DecodePicture(c.bytes.data(), c.bytes.size(), "", img, &err));
            EXPECT_NE(err.find(" MiB to be read, more than the 256 MiB a picture may take"), std::string::npos) << err;
            EXPECT_TRUE(img.isNull());
            continue;
        }
        // The caller is asked from the headers, and its refusal is the one reported.
        TPictureSize asked;
        const auto refuse = [&asked](const TPictureSize& s, std::string* why) {
            asked = s;
            *why = "not for this caller";
            return false;
        };
        EXPECT_FALSE(DecodePicture(c.bytes.data(), c.bytes.size(), "", img, &err, refuse));
        EXPECT_EQ(err, "not for this caller");
        EXPECT_EQ(asked.Bytes(), size.Bytes());
        EXPECT_TRUE(img.isNull());
    }
    // A small one is read whole, within what its headers said.
    const Bytes small = SmallJpeg(100, 60, {0x22, 0x11, 0x11}, true);
    QImage img;
    std::string err;
    ASSERT_TRUE(DecodePicture(small.data(), small.size(), "jpg", img, &err)) << err;
    EXPECT_EQ(img.size(), QSize(100, 60));
}

TEST(PictureLoader, LibjpegTakesNoMoreThanTheWorkingMemoryItIsGiven)
{
    // 512 MiB of coefficients for a file of a few hundred bytes: refused by libjpeg itself, before
    // any of them is allocated, when it may take less.
    const Bytes cmyk = qxtest::SmallJpeg(8192, 8192, {0x11, 0x11, 0x11, 0x11}, true);
    QImage img;
    std::string err;
    EXPECT_FALSE(DecodeJPEG(cmyk.data(), cmyk.size(), img, &err, 0));
    EXPECT_NE(err.find("Cannot load the JPEG picture"), std::string::npos) << err;
    EXPECT_TRUE(img.isNull());
    EXPECT_FALSE(LoadJPEGFromBytes(cmyk.data(), cmyk.size(), img, &err));
    EXPECT_TRUE(img.isNull());
}
