/*
 * Tests the height importers alone, away from any project: text, PGM, BMP, XYZ, NTF and Vistapro
 * DEM data go in as strings or files and a TImportResult comes out, with Ok, an Error message and
 * a Grid read through At(x, y). Importers that load into an existing grid take a current
 * TGridBlock; Current() supplies a 3 x 2 one full of 5.0 and XYZHeader() the header lines of an
 * XYZ file. Round trips write a file with the matching exporter first. Rows count from the top, so
 * a point's Y value grows towards row 0.
 */
#include "heightgrid/data/HeightExport.h"
#include "heightgrid/data/HeightImport.h"

#include "heightgrid/HeightDataFixture.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Every cell is 5.0, so a cell an import leaves alone is easy to tell from one it wrote.
TGridBlock Current(int cols = 3, int rows = 2)
{
    return MakeGrid(cols, rows, [](int, int) { return 5.0; });
}

// Unit m, the six numbers X0, Y0, X1, Y1, DX and DY, the noattr field, a free text line and 0
// attribute lines; the default fields give 60 / 30 + 1 = 3 columns by 30 / 30 + 1 = 2 rows.
std::string XYZHeader(const std::string& fields = "0,0,60,30,30,30")
{
    return "m," + fields + ",noattr\r\nfree text\r\n0\r\n";
}

} // namespace

TEST(TextImport, FillsRowsFromTheTopAndStopsWhenFull)
{
    // Tabs and line breaks separate numbers like spaces, the exponent form is read, and 3,5 is
    // read as 3.5.
    struct Case {
        const char* text;
        std::vector<double> cells; // row order
        bool rangeSet;
        double maxH, minH;
    } cases[] = {
        {"1 2\t3\r\n4 5 6 7 8", {1, 2, 3, 4, 5, 6}, true, 6, 1},              // extras ignored
        {"10 -2e1", {10, -20, NullHeight, NullHeight, NullHeight, NullHeight}, true, 10, -20},
        {"-5000 3,5", {NullHeight, 3.5, NullHeight, NullHeight, NullHeight, NullHeight}, true, 3.5, -1000},
        {"", {NullHeight, NullHeight, NullHeight, NullHeight, NullHeight, NullHeight}, false, 0, 0},
    };
    // Cells run along each 3-cell row, so cell k is At(k % 3, k / 3); for k = 4 that is column 1
    // of row 1.
    for (const Case& c : cases) {
        TImportResult r = ImportTextData(c.text, Current());
        ASSERT_TRUE(r.Ok) << c.text;
        // Text import fills the current grid and never asks for a new one.
        EXPECT_FALSE(r.Grid.MakeNewGrid);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(r.Grid.At(k % 3, k / 3), c.cells[size_t(k)]) << c.text << " cell " << k;
        EXPECT_EQ(r.Grid.RangeSet, c.rangeSet) << c.text;
        if (c.rangeSet) {
            EXPECT_EQ(r.Grid.MaxHeight, c.maxH) << c.text;
            EXPECT_EQ(r.Grid.MinHeight, c.minH) << c.text;
        }
    }
    TImportResult bad = ImportTextData("1 2 x3 4", Current());
    EXPECT_FALSE(bad.Ok);
    EXPECT_NE(bad.Error.find(kMsgInvalidText), std::string::npos);
}

TEST(PGMImport, PlainHeadersWithCommentsAndUnscaledSamples)
{
    // Line breaks, a single line, and # comments inside the header all read as the same 2 x 2
    // grid.
    const char* good[] = {
        "P2\n2 2\n255\n200 0\n-3000 7\n",
        "P2 2 2 255 200 0 -3000 7",
        "P2\n# made by hand\n2 # width\n2\n255\n200 0 -3000 7",
    };
    for (const char* text : good) {
        TImportResult r = ImportPGMData(text, TPGMImportOptions());
        ASSERT_TRUE(r.Ok) << text;
        EXPECT_EQ(r.Grid.SizeX, 2);
        EXPECT_EQ(r.Grid.SpacingX, 30.0);
        EXPECT_EQ(r.Grid.At(0, 0), 200.0);
        // The sample -3000 is expected back as -1000, which is also the minimum; 200 under a
        // maximum sample value of 255 stays 200, so samples are not scaled.
        EXPECT_EQ(r.Grid.At(0, 1), -1000.0);
        EXPECT_EQ(r.Grid.MaxHeight, 200.0);
        EXPECT_EQ(r.Grid.MinHeight, -1000.0);
    }
    // Every failure here, from a wrong magic number to a header that claims more samples than
    // follow, gets the same map size message.
    const char* bad[] = {
        "P5\n2 2\n255\n....",
        "P2\n2 2\n255\n1 2 3",          // a sample missing
        "P2\n2 2\n255\n1 2 x 4",
        "P2\n0 5\n255\n",
        "P2\n100000 100000\n255\n1 2",   // more samples than the file could hold
        "P2\n3000 3000\n255\n1 2",
        "P22\n1 1\n1\n0",
    };
    for (const char* text : bad) {
        TImportResult r = ImportPGMData(text, TPGMImportOptions());
        EXPECT_FALSE(r.Ok) << text;
        EXPECT_EQ(r.Error, kMsgInvalidMapSize) << text;
    }
}

TEST(BMPImport, ChannelOrderAndHeightOfBlack)
{
    // Four pixels: white, black, pure blue and a red of 128.
    QImage img(4, 1, QImage::Format_RGB888);
    img.setPixel(0, 0, qRgb(255, 255, 255));
    img.setPixel(1, 0, qRgb(0, 0, 0));
    img.setPixel(2, 0, qRgb(0, 0, 255));
    img.setPixel(3, 0, qRgb(128, 0, 0));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "BMP"));
    const std::string data(bytes.constData(), size_t(bytes.size()));
    // For RGB, red 128 is the high byte: 1000 - Round(1000 x 128 x 65536 / 16777215) = 1000 - 500
    // = 500; blue 255 as the low byte gives Round(0.015) = 0, so 1000.
    struct Case {
        TChannelOrder order;
        double blue, red;
    } cases[] = {
        {TChannelOrder::RGB, 1000, 500},  // blue is the low byte, red the high one
        {TChannelOrder::BGR, 4, 1000},    // blue high: 1000 - Round(1000 x 255 x 65536 / 16777215)
        {TChannelOrder::None, 1000, 1000},
    };
    for (const Case& c : cases) {
        TBMPImportOptions o;
        o.Order = c.order;
        TImportResult r = ImportBMPData(data, o);
        ASSERT_TRUE(r.Ok);
        EXPECT_EQ(r.Grid.SpacingX, 0.1);
        if (c.order != TChannelOrder::None) {
            // White comes out 0 for both channel orders; black is 1000 for all three.
            EXPECT_EQ(r.Grid.At(0, 0), 0.0);
        }
        EXPECT_EQ(r.Grid.At(1, 0), 1000.0);
        EXPECT_EQ(r.Grid.At(2, 0), c.blue) << int(c.order);
        EXPECT_EQ(r.Grid.At(3, 0), c.red) << int(c.order);
    }
    EXPECT_FALSE(ImportBMPData("not a picture", TBMPImportOptions()).Ok);
}

TEST(XYZImport, HeaderPlacementUnitsAndNullPoints)
{
    // 3 x 2 grid spacing 30; Y grows northwards (Y 0 is the bottom row).
    const std::string points = "0,0,1\r\n30,0,2\r\n60,30,3\r\n30,30,-1001.0\r\n";
    TImportResult r = ImportXYZData(XYZHeader() + points, TImportOptions(), Current());
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_TRUE(r.Grid.MakeNewGrid);
    ASSERT_EQ(r.Grid.SizeX, 3);
    ASSERT_EQ(r.Grid.SizeY, 2);
    // Point (0,0) lies on the bottom row, row 1 of 2; (60,30) is column 2 of the top row, row 0.
    EXPECT_EQ(r.Grid.At(0, 1), 1.0);
    EXPECT_EQ(r.Grid.At(1, 1), 2.0);
    EXPECT_EQ(r.Grid.At(2, 0), 3.0);
    EXPECT_EQ(r.Grid.At(1, 0), NullHeight); // skipped point keeps the default
    EXPECT_EQ(r.Grid.MaxHeight, 3.0);
    EXPECT_EQ(r.Grid.MinHeight, 1.0);

    std::string header = XYZHeader();
    // A lower-case u also multiplies by ten: the height 3 at (60,30) comes back as 30.
    header[0] = 'u';
    TImportResult u = ImportXYZData(header + points, TImportOptions(), Current());
    ASSERT_TRUE(u.Ok);
    EXPECT_EQ(u.Grid.At(2, 0), 30.0);

    // Fractional header reals are kept: spacing 2.5 makes 5 columns over 10.
    TImportResult frac = ImportXYZData(XYZHeader("0,0,10,5,2.5,2.5") + "10,5,9\r\n", TImportOptions(), Current());
    ASSERT_TRUE(frac.Ok) << frac.Error;
    EXPECT_EQ(frac.Grid.SizeX, 5);
    EXPECT_EQ(frac.Grid.SpacingX, 2.5);
    EXPECT_EQ(frac.Grid.At(4, 0), 9.0);

    // Load mode: into the current grid, at an origin, default height instead of null.
    TImportOptions load;
    load.AutoSize = false;
    load.UseNull = false;
    load.DefaultHeight = 7;
    load.XOrigin = 1;
    // XOrigin 1 moves point (0,0) to column 1 of the bottom row and (60,0) to column 3, past the
    // grid's last column; unwritten cells get the default 7 because UseNull is off.
    TImportResult l = ImportXYZData(XYZHeader() + "0,0,1\r\n60,0,9\r\n", load, Current());
    ASSERT_TRUE(l.Ok);
    EXPECT_FALSE(l.Grid.MakeNewGrid);
    EXPECT_EQ(l.Grid.At(1, 1), 1.0);
    EXPECT_EQ(l.Grid.At(0, 1), 7.0);
    EXPECT_EQ(l.Grid.At(0, 0), 7.0);
}

TEST(XYZImport, BadFilesAreRefusedWithTheirMessage)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"x,0,0,60,30,30,30,noattr\r\n\r\n0\r\n", kMsgInvalidXYZ},                   // unit
        {"m,0,0,60,30,30,noattr\r\n\r\n0\r\n", kMsgInvalidXYZ},                      // five numbers
        {"m,0,0,60,30,0,30,noattr\r\n\r\n0\r\n", kMsgInvalidXYZ},                    // zero DX
        {"m,0,zero,60,30,30,30,noattr\r\n\r\n0\r\n", kMsgInvalidXYZ},
        {"m,0,0,60,30,30,30,noattr\r\n\r\nnone\r\n", kMsgInvalidXYZ},               // line count
        {"m,0,0,60,30,30,30,noattr\r\n\r\n2\r\n1,a\r\n", kMsgInvalidXYZ},           // attribute lines run out
        {"m,0,0,60,30,30,30,noattr\r\n\r\n0\r\n1,2\r\n", kMsgInvalidXYZ},           // two values
        {"m,0,0,60,30,30,30,noattr\r\n\r\n0\r\n1,2,high\r\n", kMsgInvalidXYZ},
        {"m,0,0,1e9,1e9,1,1,noattr\r\n\r\n0\r\n", kMsgInvalidMapSize},              // grid too large
        {"m,0,0,-60,30,30,30,noattr\r\n\r\n0\r\n", kMsgInvalidMapSize},
    };
    // The first eight cases fail on the file's form; the last two on the size, as 1e9 at spacing 1
    // asks for about a billion columns and rows and a negative X1 gives a negative width.
    for (const auto& c : cases) {
        TImportResult r = ImportXYZData(c.text, TImportOptions(), Current());
        EXPECT_FALSE(r.Ok) << c.text;
        EXPECT_EQ(r.Error, c.message) << c.text;
    }
}

TEST(XYZImport, NumbersThatAreNotFiniteOnceTheirUnitIsAppliedAreRefused)
{
    // Every number of these files is one; what they make is not: a height of unit "U" is ten times
    // the number, a map is its columns times their spacing, an extent is X1 - X0.
    const auto text = [](const char* what) {
        return std::string("E0049 Height data not imported: ") + what +
               " is not a finite number.  The open project is unchanged";
    };
    struct Case {
        std::string file;
        int32_t sample;
        std::string message;
    };
    // 1.7E308 x 10 passes the largest double; 3 columns of 1E308 make 3E308; with Sample 2 the X
    // spacing 1E308 becomes 2E308; 1E308 - (-1E308) and -1E308 - 1E308 are 2E308 and -2E308.
    const Case cases[] = {
        {"U,0,0,20,20,10,10,noattr\r\nfree\r\n0\r\n10,10,5\r\n0,0,1.7E308\r\n", 1,
         text("the height on line 5 (times 10 for unit U)")},
        {"m,0,0,1.7E308,10,1E308,10,noattr\r\nfree\r\n0\r\n0,0,5\r\n", 1, text("the map width (3 columns)")},
        {"m,0,0,10,1.7E308,10,1E308,noattr\r\nfree\r\n0\r\n0,0,5\r\n", 1, text("the map height (3 rows)")},
        {"m,0,0,1.7E308,10,1E308,10,noattr\r\nfree\r\n0\r\n0,0,5\r\n", 2, text("the spacing in X")},
        {"m,-1E308,0,1E308,10,10,10,noattr\r\nfree\r\n0\r\n0,0,5\r\n", 1, text("the extent X1 - X0")},
        {"m,0,1E308,10,-1E308,10,10,noattr\r\nfree\r\n1\r\n7,attribute\r\n0,0,5\r\n", 1, text("the extent Y1 - Y0")},
    };
    for (const Case& c : cases) {
        TImportOptions o;
        o.Sample = c.sample;
        const TImportResult r = ImportXYZData(c.file, o, Current());
        EXPECT_FALSE(r.Ok) << c.file;
        EXPECT_EQ(r.Error, c.message) << c.file;
    }
    // The same heights of unit U that stay finite are imported.
    const TImportResult fine = ImportXYZData("U,0,0,20,20,10,10,noattr\r\nfree\r\n0\r\n0,0,1.7E307\r\n",
                                             TImportOptions(), Current());
    ASSERT_TRUE(fine.Ok) << fine.Error;
    // 1.7E307 x 10 = 1.7E308 stays below the largest double; 20 / 10 + 1 = 3 rows put the point
    // (0,0) in row 2.
    EXPECT_DOUBLE_EQ(fine.Grid.At(0, 2), 1.7E308);
}

TEST(Import, NegativeOriginsDropWhatFallsOffTheGrid)
{
    // Guard cells around the grid: nothing outside the grid's own cells may be written.
    TImportOptions o;
    o.AutoSize = false;
    o.Overwrite = false;
    o.XOrigin = -1;
    o.YOrigin = -2;
    TGridBlock current = MakeGrid(3, 2, [](int, int) { return 5.0; });
    TImportResult x = ImportXYZData(XYZHeader() + "0,0,1\r\n30,0,2\r\n60,30,3\r\n", o, current);
    ASSERT_TRUE(x.Ok);
    // Only (60, 30): c = 2 -> x = 1; r = 1 -> y = 2 - 1 - 1 + 2 = 2, off the bottom: dropped.
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 2; ++cy)
            EXPECT_EQ(x.Grid.At(cx, cy), 5.0) << cx << "," << cy;

    qxtest::TempDir dir;
    // With XOrigin 0 and YOrigin still -2, every row of the 4 x 4 NTF grid lands below the current
    // grid's bottom.
    ASSERT_TRUE(ExportNTF(MakeGrid(4, 4, Pattern), dir.file("a.ntf")).Ok);
    o.XOrigin = 0;
    TImportResult n = ImportNTF(dir.file("a.ntf"), o, current);
    ASSERT_TRUE(n.Ok) << n.Error;
    EXPECT_FALSE(n.Grid.RangeSet); // every value fell below the bottom edge
    EXPECT_EQ(n.Grid.At(2, 1), 5.0);
}

TEST(XYZImport, ReadsOurExportBack)
{
    qxtest::TempDir dir;
    // Fractions of 0.25, a null cell at (4,2) and the spacing 12.5 must all survive the round
    // trip.
    TGridBlock g = MakeGrid(9, 5, [](int x, int y) { return x == 4 && y == 2 ? NullHeight : Pattern(x, y) + 0.25; }, 12.5);
    ASSERT_TRUE(ExportXYZ(g, dir.file("a.xyz")).Ok);
    // An empty current grid is enough, as the default options make a new grid sized from the
    // file's header.
    TImportResult r = ImportXYZ(dir.file("a.xyz"), TImportOptions(), TGridBlock());
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(r.Grid.SizeX, 9);
    ASSERT_EQ(r.Grid.SizeY, 5);
    EXPECT_EQ(r.Grid.SpacingY, 12.5);
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(r.Grid.At(x, y), g.Cells[x][y].Height) << x << "," << y;
}

TEST(NTFImport, SamplingAndEndOfFile)
{
    qxtest::TempDir dir;
    TGridBlock g = MakeGrid(401, 401, Pattern);
    ASSERT_TRUE(ExportNTF(g, dir.file("a.ntf")).Ok);
    TImportOptions o;
    // Sample 2 keeps every second point: (401 - 1) / 2 + 1 = 201 per side, and cell (x, y) holds
    // the exported (2x, 2y).
    o.Sample = 2;
    TImportResult r = ImportNTF(dir.file("a.ntf"), o, TGridBlock());
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(r.Grid.SizeX, 201);
    ASSERT_EQ(r.Grid.SizeY, 201);
    EXPECT_EQ(r.Grid.SpacingX, 100.0);
    for (int x : {0, 1, 100, 200})
        for (int y : {0, 3, 200})
            EXPECT_EQ(r.Grid.At(x, y), Pattern(2 * x, 2 * y)) << x << "," << y;

    // A file cut inside profile 3 keeps the two whole profiles and stops there.
    std::string text = qxtest::ReadFileText(dir.file("a.ntf"));
    size_t cut = 0;
    // Each pass finds the next line beginning with 51 after the last one found, so cut ends at the
    // third.
    for (int k = 0; k < 3; ++k)
        cut = text.find("\r\n51", cut + 1);
    // The text ends with the first line break found at least 200 characters after cut, so the file
    // stops inside that profile.
    text.resize(text.find("\r\n", cut + 200) + 2);
    TImportResult part = ImportNTFData(text, TImportOptions(), TGridBlock());
    ASSERT_TRUE(part.Ok);
    EXPECT_EQ(part.Grid.At(1, 400), Pattern(1, 400));
    // Cell (5,400) was never reached, so it keeps a new grid's default height of 0.0.
    EXPECT_EQ(part.Grid.At(5, 400), 0.0); // the default height: not reached

    EXPECT_FALSE(ImportNTFData("no grid here\r\n", TImportOptions(), TGridBlock()).Ok);
    // A damaged height field is reported, not read as a number.
    std::string damaged = qxtest::ReadFileText(dir.file("a.ntf"));
    // The marker line is 14 characters with its line break, so data is the first character after
    // it; the fourth character from there becomes x.
    const size_t data = damaged.find("00000004011%\r\n") + 14;
    damaged[data + 3] = 'x';
    TImportResult d = ImportNTFData(damaged, TImportOptions(), TGridBlock());
    EXPECT_FALSE(d.Ok);
    EXPECT_NE(d.Error.find(kMsgInvalidNTF), std::string::npos);
}

TEST(VistaImport, RefusesWhatIsNotAVistaproDEM)
{
    // An empty string, 3000 x characters, and a header text followed by 2034 zero bytes; each must
    // be refused with a message holding kMsgInvalidVista.
    for (const std::string& text : {std::string(), std::string(3000, 'x'), std::string("Vista DEM File") + std::string(2034, '\0')}) {
        TImportResult r = ImportVistaDEMData(text);
        EXPECT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find(kMsgInvalidVista), std::string::npos);
    }
}
