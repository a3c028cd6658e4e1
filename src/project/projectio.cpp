/*
 * Reads and writes the project file as a fixed sequence of blocks after a header of three 16-bit
 * words and the project name: grid, camera, lighting, overlays, atmosphere, fractal, water, plant
 * types, ecology, clouds, terrain layers, placed models, regions, lines and urban plans. Each
 * block starts with a 16-bit word and an 8-bit tag, and the reader rejects a wrong tag as an
 * incompatible file. The readers branch on the header version to skip or default the fields of
 * older layouts, and they check list counts against the bytes left before they allocate. Several
 * writers skip deleted entries and write the live count, so every loaded entry reads Deleted = 0.
 * SaveToFile streams through a TAtomicFile that is committed only at the end, and LoadFromFile
 * reads into a fresh TProject that is swapped in only after a complete read.
 */
#include "project/projectio.h"

#include "project/Dbf.h"
#include "project/MathUtils.h"
#include "project/Messages.h"
#include "project/SafeFile.h"

#include <QFileInfo>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

// Thrown as EInvalidData when the magic word, the compatibility word or a block tag differs from
// what the reader expects.
const char* const IncompatibleProjectText =
    "E0046 This project file is not compatible with this release of Quarlex2.  Use XYZ Export/Import";
// The failure text handed to every TByteReader made in this file, including the 64-byte
// sub-readers of old band materials.
const char* const DamagedProjectText =
    "E0047 This project file is damaged or incomplete and cannot be opened.  The open project is unchanged";

// Built from the what() of an ENonFiniteValue caught in SaveToFile. The old file really is
// unchanged, because the atomic file is then never committed.
std::string NonFiniteProjectText(const std::string& what)
{
    return "E0050 Project not saved: a value is not a finite number (" + what +
           ").  A file saved before under this name is unchanged";
}

namespace {

// Limits on what a file may ask for; the byte checks of TByteReader::Count come on top.
constexpr int32_t kMaxListCount = 1000000;
// Largest column or row count ReadGridBlock accepts. It is checked alongside
// TProject::MaxGridCells and quoted in GridTooLargeText.
constexpr int32_t kMaxGridSide = 65536;
// One cell on file: 8 bytes of little-endian double height, one Flooded byte, and one byte that is
// written as 0 and read back into WaterEdge.
constexpr size_t kCellBytes = 10;

// Progress meter over a count of steps: the percentage is passed on (and pending messages run)
// only when it changes, which keeps the per-cell loops fast.
class TMeter {
public:
    // total is the number of steps. A total of 0 or less makes every Step report 0 percent.
    explicit TMeter(int64_t total) : total_(total) {}
    // Resets the progress bar to 0 however the loop ends, including when a read or write throws
    // out of it.
    ~TMeter() { StatusSink().SetProgress(0); }
    TMeter(const TMeter&) = delete;
    TMeter& operator=(const TMeter&) = delete;
    void Step(int64_t done)
    {
        // The product is taken in 64 bits, so large cell counts cannot overflow. For example, 250
        // of 1000 gives 25, and 999 of 1000 gives 99 until the last step reaches 100.
        int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 0;
        // last_ starts at -1, so the first Step always reports, even at 0 percent.
        if (percent != last_) {
            last_ = percent;
            StatusSink().SetProgress(percent);
            StatusSink().ProcessMessages();
        }
    }

private:
    int64_t total_;
    int last_ = -1;
};

// Sets the step panel and lets pending messages run so the text shows up while a long read or
// write is still busy.
void Step(const char* text)
{
    StatusSink().SetStepText(text);
    StatusSink().ProcessMessages();
}

// The same for the operation panel; TStatusScope uses it once at the start.
void Operation(const char* text)
{
    StatusSink().SetOperationText(text);
    StatusSink().ProcessMessages();
}

// Clears both panels and the hourglass however the operation ends.
struct TStatusScope {
    // Turns on the busy cursor and fills both panels. The destructor undoes all three, so a return
    // from any branch of SaveToFile or LoadFromFile, or an exception, leaves no stale text behind.
    explicit TStatusScope(const char* operation)
    {
        StatusSink().SetBusyCursor(true);
        Operation(operation);
        Step("Initializing");
    }
    ~TStatusScope()
    {
        StatusSink().SetOperationText("");
        StatusSink().SetStepText("");
        StatusSink().SetBusyCursor(false);
    }
};

// Three bytes in front of every block: the word first, then the tag the reader checks.
void Prefix(TByteWriter& w, uint16_t word, uint8_t tag)
{
    w.U16(word);
    w.U8(tag);
}

// Only the tag is checked; the word is kept as read. Both are stored only after the check passes,
// so on a mismatch the block's RecordWord and Tag are left untouched.
void ReadPrefix(TByteReader& r, uint16_t& word, uint8_t& tag, uint8_t expected)
{
    uint16_t readWord = r.U16();
    uint8_t readTag = r.U8();
    if (readTag != expected)
        throw EInvalidData(IncompatibleProjectText);
    word = readWord;
    tag = readTag;
}

// Entries in use: Count, but never more than the array holds.
template <class V>
size_t InUse(int32_t count, const V& items)
{
    // A negative count gives 0, and a count above the array size is cut to the size. For example,
    // count 5 with 3 items gives 3, and count -2 gives 0.
    return std::min(static_cast<size_t>(std::max(count, 0)), items.size());
}

// The live entries among those InUse allows. This must equal the number of entries the writer loop
// emits, because the reader reads exactly as many entries as the count says.
template <class V>
int32_t WrittenCount(int32_t count, const V& items)
{
    // Same bound as the writer loop, so deleted entries past Count are not counted either.
    size_t n = InUse(count, items);
    int32_t written = 0;
    for (size_t i = 0; i < n; ++i)
        if (!items[i].Deleted)
            ++written;
    return written;
}

// Red, green, blue, alpha as four 32-bit floats (16 bytes). The name and channel label go with
// each value to F32.
void WriteColor(TByteWriter& w, const TFloatColor& c, const char* name)
{
    w.F32(c.R, name, "(red)");
    w.F32(c.G, name, "(green)");
    w.F32(c.B, name, "(blue)");
    w.F32(c.A, name, "(alpha)");
}

// Reads in the same RGBA order as WriteColor; any change to one must be made to both.
TFloatColor ReadColor(TByteReader& r)
{
    TFloatColor c;
    c.R = r.F32();
    c.G = r.F32();
    c.B = r.F32();
    c.A = r.F32();
    return c;
}

// X, Y, Z as three 32-bit floats (12 bytes), not doubles.
void WriteVector(TByteWriter& w, const TVector3& v, const char* name)
{
    w.F32(v.X, name, "X");
    w.F32(v.Y, name, "Y");
    w.F32(v.Z, name, "Z");
}

// Mirror of WriteVector: 12 bytes, floats widened into the TVector3.
TVector3 ReadVector(TByteReader& r)
{
    TVector3 v;
    v.X = r.F32();
    v.Y = r.F32();
    v.Z = r.F32();
    return v;
}

// The 64-byte material layout (with four filler bytes after Shininess).
void WriteMaterial64(TByteWriter& w, const TSurfaceMaterial& m)
{
    // Offsets: colours 0 to 31, Roughness 32, Specularity 40, Shininess 48, filler 52, Emission
    // 56, for 64 bytes in all.
    WriteColor(w, m.PrimaryColor, "primary colour");
    WriteColor(w, m.SecondaryColor, "secondary colour");
    w.F64(m.Roughness, "roughness");
    w.F64(m.Specularity, "specularity");
    w.I32(m.Shininess);
    // Keeps Emission at offset 56, so the material fills exactly 64 bytes as the old 256-byte band
    // areas expect.
    w.Zeros(4);
    w.F64(m.Emission, "emission");
}

// Read counterpart of WriteMaterial64, used for the water surface, for the older legacy water
// surfaces and for the old band materials.
TSurfaceMaterial ReadMaterial64(TByteReader& r)
{
    TSurfaceMaterial m;
    m.PrimaryColor = ReadColor(r);
    m.SecondaryColor = ReadColor(r);
    m.Roughness = r.F64();
    m.Specularity = r.F64();
    m.Shininess = r.I32();
    // Steps over the filler so Emission is read from offset 56.
    r.Skip(4);
    m.Emission = r.F64();
    return m;
}

// Stores the lowest byte first whatever the host's byte order, so files carry one byte order
// everywhere.
inline void PutLE64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Inverse of PutLE64: byte i supplies bits 8i to 8i+7.
inline uint64_t GetLE64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Rows of cells handled together: the file holds rows outer, memory columns outer, so a band of
// rows is walked column by column to keep the memory reads sequential.
constexpr int kRowBand = 16;

} // namespace

// ---------------------------------------------------------------------------------------------
// Grid

void WriteGridBlock(TByteWriter& w, const TGridBlock& b)
{
    // Grid block tag 169. The word 119 is what goes into RecordWord on reading.
    Prefix(w, 119, 169);
    w.Part("grid");
    // The cells actually held decide the sizes written, so a descriptor that disagrees with its
    // array can never make the file claim cells it does not have.
    const int columns = b.Cells.Columns();
    // An empty cell array writes a 0 x 0 grid even if Columns() reports a width, so no cell bytes
    // follow.
    const int rows = b.Cells.Empty() ? 0 : b.Cells.Rows();
    const int cols = b.Cells.Empty() ? 0 : columns;
    w.I32(cols);
    w.I32(rows);
    w.F64(b.MapWidth, "map width");
    w.F64(b.MapHeight, "map height");
    w.F64(b.SpacingX, "spacing in X");
    w.F64(b.SpacingY, "spacing in Y");
    w.F64(b.MaxHeight, "highest height");
    w.F64(b.MinHeight, "lowest height");
    w.F64(b.VerticalScale, "vertical scale");
    w.F64(b.LeftGeo, "left edge");
    w.F64(b.TopGeo, "top edge");
    w.F64(b.RightGeo, "right edge");
    w.F64(b.BottomGeo, "bottom edge");
    // Multiplied in 64 bits: 65536 x 65536 cells would overflow a 32-bit product.
    const uint64_t total = static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows);
    TMeter meter(static_cast<int64_t>(total));
    for (int r0 = 0; r0 < rows; r0 += kRowBand) {
        const int r1 = std::min(rows, r0 + kRowBand);
        // Reserves one band's bytes. For example, with 1000 columns a full band of 16 rows takes
        // 16 x 1000 x 10 = 160000 bytes. With 40 rows the bands are rows 0 to 15, 16 to 31 and 32
        // to 39, the last only 8 rows.
        uint8_t* out = w.Extend(static_cast<size_t>(r1 - r0) * cols * kCellBytes);
        for (int c = 0; c < cols; ++c) {
            // b.Cells[c] gives column c as a pointer indexed by row, which is why the inner loop
            // runs over rows.
            const TGridCell* column = b.Cells[c];
            for (int r = r0; r < r1; ++r) {
                const TGridCell& cell = column[r];
                // The position within the band in file order, rows outer. For example, with 1000
                // columns, row r0 + 2 and column 5 land at (2 x 1000 + 5) x 10 = 20050 bytes into
                // the band.
                uint8_t* p = out + (static_cast<size_t>(r - r0) * cols + c) * kCellBytes;
                uint64_t bits;
                // The height's bit pattern is taken with memcpy, so it can be checked and written
                // without reading the double through another type.
                std::memcpy(&bits, &cell.Height, 8);
                // A NaN or infinite height stops the save, with column and row named in the
                // message.
                if (!FiniteF64Bits(bits))
                    w.RefuseNonFinite("height at column " + std::to_string(c) + ", row " + std::to_string(r));
                PutLE64(p, bits);
                p[8] = cell.Flooded;
                // The tenth byte is always written 0, so WaterEdge is never saved.
                p[9] = 0;
            }
        }
        // Progress counts the cells of every band finished so far.
        meter.Step(static_cast<int64_t>(r1) * cols);
    }
}

// The message for a whole file whose grid exceeds TProject::MaxGridCells or kMaxGridSide, told
// apart from a damaged file.
std::string GridTooLargeText(int32_t columns, int32_t rows)
{
    return "This project's grid of " + std::to_string(columns) + " x " + std::to_string(rows) +
           " points is larger than this release of Quarlex2 can hold: at most " +
           std::to_string(TProject::MaxGridCells) + " points and " + std::to_string(kMaxGridSide) + " on a side";
}

void ReadGridBlock(TByteReader& r, TGridBlock& b)
{
    // The word read here lands in RecordWord and is not checked.
    ReadPrefix(r, b.RecordWord, b.Tag, 169);
    const int32_t sizeX = r.I32();
    const int32_t sizeY = r.I32();
    // Negative sizes make the file damaged.
    if (sizeX < 0 || sizeY < 0)
        r.Fail();
    // Both sizes are at most 2^31 - 1, so the 64-bit product cannot overflow.
    const uint64_t total = static_cast<uint64_t>(sizeX) * static_cast<uint64_t>(sizeY);
    // 88 bytes are the eleven doubles that follow the sizes. This check comes before the size
    // limit, so a truncated file claiming a huge grid is reported as damaged, not as too large,
    // and nothing is allocated for it.
    if (88 + total * kCellBytes > r.Remaining())
        r.Fail();
    // A whole file with a grid beyond what the program holds is not a damaged one: say so.
    if (total > static_cast<uint64_t>(TProject::MaxGridCells) || sizeX > kMaxGridSide || sizeY > kMaxGridSide)
        throw EInvalidData(GridTooLargeText(sizeX, sizeY));
    // Sizes are stored before the cells exist; Cells.Build below receives the same values.
    b.SizeX = sizeX;
    b.SizeY = sizeY;
    b.MapWidth = r.F64();
    b.MapHeight = r.F64();
    b.SpacingX = r.F64();
    // A zero, negative or NaN Y spacing fails the comparison and takes the X spacing.
    const double spacingY = r.F64();
    // The stored Y spacing is kept (importers set it apart from X); only an unusable one falls
    // back to the X spacing.
    b.SpacingY = spacingY > 0 ? spacingY : b.SpacingX;
    b.MaxHeight = r.F64();
    b.MinHeight = r.F64();
    b.VerticalScale = r.F64();
    b.LeftGeo = r.F64();
    b.TopGeo = r.F64();
    b.RightGeo = r.F64();
    b.BottomGeo = r.F64();
    // The file holds rows outer, memory columns outer: a band of rows is taken at a time and
    // each cell is made whole where it lands, so the fresh memory is written once.
    TMeter meter(static_cast<int64_t>(total));
    // The callback fills the cell array: cell (column c, row) sits at c x sizeY + row, columns
    // outer.
    b.Cells.Build(sizeX, sizeY, [&](TGridCell* cells) {
        // Every cell starts as a copy of a default TGridCell before its three stored fields are
        // set.
        const TGridCell fresh{};
        for (int r0 = 0; r0 < sizeY; r0 += kRowBand) {
            const int r1 = std::min(sizeY, r0 + kRowBand);
            // Takes one band of file rows. For example, 16 rows of 1000 columns is 160000 bytes.
            const uint8_t* in = r.Take(static_cast<size_t>(r1 - r0) * sizeX * kCellBytes);
            for (int c = 0; c < sizeX; ++c) {
                // Start of column c in memory: sizeY cells per column.
                TGridCell* column = cells + static_cast<size_t>(c) * sizeY;
                // p starts at column c of the band's first file row, and each row step moves one
                // whole file row (sizeX x 10 bytes) on.
                const uint8_t* p = in + static_cast<size_t>(c) * kCellBytes;
                // Rows r0 up to r1 of this column are visited in order, matching the file row p
                // points at.
                for (int row = r0; row < r1; ++row, p += static_cast<size_t>(sizeX) * kCellBytes) {
                    // The cell is created in place with std::construct_at from the default cell,
                    // so its other members hold default values.
                    TGridCell* cell = std::construct_at(column + row, fresh);
                    const uint64_t bits = GetLE64(p);
                    // A non-finite height marks the file as damaged, as the writer never stores
                    // one.
                    if (!TByteReader::FiniteF64Bits(bits))
                        r.Fail();
                    std::memcpy(&cell->Height, &bits, 8);
                    cell->Flooded = p[8];
                    // Reads the byte the writer always sets to 0.
                    cell->WaterEdge = p[9];
                }
            }
            // Progress is in cells, the same unit as the meter's total.
            meter.Step(static_cast<int64_t>(r1) * sizeX);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Camera, lighting

void WriteCameraBlock(TByteWriter& w, const TCameraBlock& b)
{
    // Camera block tag 171: eye and target as float vectors, then view angle and a reserved
    // double, 40 bytes after the prefix.
    Prefix(w, 67, 171);
    w.Part("camera");
    WriteVector(w, b.Eye, "eye");
    WriteVector(w, b.Target, "target");
    w.F64(b.Perspective, "view angle");
    w.F64(b.Reserved, "reserved value");
}

void ReadCameraBlock(TByteReader& r, TCameraBlock& b)
{
    // Reads the same 40 bytes in the same order.
    ReadPrefix(r, b.RecordWord, b.Tag, 171);
    b.Eye = ReadVector(r);
    b.Target = ReadVector(r);
    b.Perspective = r.F64();
    b.Reserved = r.F64();
}

void WriteLightingBlock(TByteWriter& w, const TLightingBlock& b)
{
    // Lighting block tag 167: two colours, then sun altitude, azimuth and size as doubles.
    Prefix(w, 80, 167);
    w.Part("lighting");
    WriteColor(w, b.PrimaryLightColor, "sun colour");
    WriteColor(w, b.AmbientLightColor, "ambient colour");
    w.F64(b.LightAltitude, "sun altitude");
    w.F64(b.LightAzimuth, "sun azimuth");
    w.F64(b.SunSize, "sun size");
}

void ReadLightingBlock(TByteReader& r, TLightingBlock& b)
{
    // Field order matches WriteLightingBlock.
    ReadPrefix(r, b.RecordWord, b.Tag, 167);
    b.PrimaryLightColor = ReadColor(r);
    b.AmbientLightColor = ReadColor(r);
    b.LightAltitude = r.F64();
    b.LightAzimuth = r.F64();
    b.SunSize = r.F64();
}

// ---------------------------------------------------------------------------------------------
// Overlays

void WriteOverlayBlock(TByteWriter& w, const TOverlayBlock& b)
{
    // Overlay block tag 168. The directory comes before the count.
    Prefix(w, 80, 168);
    w.ShortString(b.Directory);
    // The count covers only the live entries written below.
    w.I32(WrittenCount(b.Count, b.Items));
    const size_t n = InUse(b.Count, b.Items);
    for (size_t i = 0; i < n; ++i) {
        const TOverlayImage& e = b.Items[i];
        if (e.Deleted)
            continue;
        // The label carries the entry's index in memory (from 1), counting deleted ones too.
        w.Part("overlay", i + 1);
        w.ShortString(e.FileName);
        w.ShortString(e.Name);
        w.I32(e.ImageSize);
        w.U8(e.DrawOverlay);
        w.U8(e.TransparencyMode);
        w.I32(e.TransparencyColor);
        w.F64(e.Transparency, "transparency");
        w.I32(e.Extra);
        w.I32(e.TerrainLayerID);
        // Written as 0 because deleted entries were skipped above; the reader drops this byte.
        w.U8(0); // Deleted
        w.U8(e.DrawFull);
        w.I32(e.Scale);
        // The last field, which readers take only from version 186 on.
        w.U8(e.IgnoreWater);
    }
}

void ReadOverlayBlock(TByteReader& r, TOverlayBlock& b, int version)
{
    ReadPrefix(r, b.RecordWord, b.Tag, 168);
    b.Directory = r.ShortString();
    // The smallest entry size per version, used only to check the count against the bytes left:
    // 534 before 183, plus 10 (layer ID 4, mark 1, DrawFull 1, Scale 4) for 544, plus the
    // IgnoreWater byte for 545 from 186.
    const size_t entryBytes = version >= 186 ? 545 : version >= 183 ? 544 : 534;
    // Reads the count and checks it against kMaxListCount and the bytes an entry of this size
    // needs.
    const int32_t count = r.Count(entryBytes, kMaxListCount);
    // At least one entry is allocated even for a count of 0; entries past the count keep their
    // defaults.
    std::vector<TOverlayImage> items(static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i) {
        // Fields are read in the order WriteOverlayBlock writes them, with version checks for the
        // later ones.
        TOverlayImage& e = items[i];
        e.FileName = r.ShortString();
        e.Name = r.ShortString();
        e.ImageSize = r.I32();
        e.DrawOverlay = r.U8();
        e.TransparencyMode = r.U8();
        e.TransparencyColor = r.I32();
        e.Transparency = r.F64();
        e.Extra = r.I32();
        if (version >= 183) {
            e.TerrainLayerID = r.I32();
            // The stored deleted mark is read and dropped.
            r.U8(); // the stored mark is always clear
            e.DrawFull = r.U8();
            e.Scale = r.I32();
        } else {
            // Files before 183 have no layer link (-1), no full drawing and a scale of 10.
            e.TerrainLayerID = -1;
            e.DrawFull = 0;
            e.Scale = 10;
        }
        // Entries of older files are kept: marking them deleted would drop them at the next save.
        e.Deleted = 0;
        // Before 186 IgnoreWater keeps the entry's default.
        if (version >= 186)
            e.IgnoreWater = r.U8();
        // The image itself is not in the file; it is cleared here.
        e.Image.reset();
    }
    // Count holds the real number of entries even when Items holds one more default entry.
    b.Count = count;
    b.Items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// Atmosphere

void WriteAtmosphereBlock(TByteWriter& w, const TAtmosphereBlock& b)
{
    // Atmosphere block tag 163.
    Prefix(w, 160, 163);
    w.Part("atmosphere");
    WriteColor(w, b.SkyColor, "sky colour");
    WriteColor(w, b.HorizonColor, "horizon colour");
    WriteColor(w, b.FogColor, "fog colour");
    // Ten doubles in a fixed order. The reader's pointer list at 932 must keep the same order.
    const std::pair<double, const char*> values[] = {
        {b.FogDensity, "fog density"}, {b.Ambient, "ambient"},        {b.Diffuse, "diffuse"},
        {b.Blueing, "blueing"},        {b.Glowing, "glowing"},        {b.ShadowDepth, "shadow depth"},
        {b.Ceiling, "haze ceiling"},   {b.Floor, "haze floor"},       {b.Distance, "haze distance"},
        {b.Infinity, "haze infinity"},
    };
    for (const auto& [value, name] : values)
        w.F64(value, name);
    WriteColor(w, b.DecayColor, "decay colour");
    w.F64(b.MistHeight, "mist height");
}

void ReadAtmosphereBlock(TByteReader& r, TAtmosphereBlock& b, int version)
{
    // Colours and doubles come back in the order WriteAtmosphereBlock writes them.
    ReadPrefix(r, b.RecordWord, b.Tag, 163);
    b.SkyColor = ReadColor(r);
    b.HorizonColor = ReadColor(r);
    b.FogColor = ReadColor(r);
    // Same order as the values array in WriteAtmosphereBlock.
    for (double* v : {&b.FogDensity, &b.Ambient, &b.Diffuse, &b.Blueing, &b.Glowing, &b.ShadowDepth, &b.Ceiling,
                      &b.Floor, &b.Distance, &b.Infinity})
        *v = r.F64();
    // Files before 183 lack the decay colour and mist height; they get white and 0.7.
    if (version >= 183) {
        b.DecayColor = ReadColor(r);
        b.MistHeight = r.F64();
    } else {
        b.DecayColor = {1, 1, 1, 1};
        b.MistHeight = 0.7;
    }
}

// ---------------------------------------------------------------------------------------------
// Fractal

void WriteFractalBlock(TByteWriter& w, const TFractalBlock& b)
{
    // Fractal block tag 166: depth, preview mode, then seven int32 settings in a fixed order.
    Prefix(w, 60, 166);
    w.I32(b.FractalDepth);
    w.U8(b.PreviewMode);
    // The reader's pointer list must keep this order of seeds, band lines and fuzziness.
    for (int32_t v : {b.RPlaneSeed, b.RFreqSeed, b.BPlaneSeed, b.BFreqSeed, b.TreeLine, b.SnowLine, b.BandEdgeFuzziness})
        w.I32(v);
    w.I32(b.BaseTerrainBias);
    w.U8(b.DrawNoModels);
    // The live count goes before NextID, and only live surfaces follow.
    w.I32(WrittenCount(b.TerrainSurfaceCount, b.TerrainSurfaces));
    w.I32(b.TerrainSurfaceNextID);
    const size_t n = InUse(b.TerrainSurfaceCount, b.TerrainSurfaces);
    for (size_t i = 0; i < n; ++i) {
        const TTerrainSurface& s = b.TerrainSurfaces[i];
        if (s.Deleted)
            continue;
        w.Part("terrain surface", i + 1);
        // This inline material has no filler bytes: 16 + 16 + 8 + 8 + 4 + 8 = 60 bytes, unlike the
        // 64-byte layout.
        WriteColor(w, s.Material.PrimaryColor, "primary colour");
        WriteColor(w, s.Material.SecondaryColor, "secondary colour");
        w.F64(s.Material.Roughness, "roughness");
        w.F64(s.Material.Specularity, "specularity");
        w.I32(s.Material.Shininess);
        w.F64(s.Material.Emission, "emission");
        w.I32(s.SurfaceID);
        w.ShortString(s.SurfaceName);
        w.I32(s.ParentID);
        w.F64(s.Coverage, "coverage");
        // The four limit switches are one byte each; their values and edges follow as nine
        // doubles.
        w.U8(s.MaxAltitude);
        w.U8(s.MinAltitude);
        w.U8(s.MaxSlope);
        w.U8(s.MinSlope);
        const std::pair<double, const char*> limits[] = {
            {s.MaxAltitudeValue, "highest altitude"},    {s.MinAltitudeValue, "lowest altitude"},
            {s.MaxSlopeValue, "steepest slope"},         {s.MinSlopeValue, "gentlest slope"},
            {s.MaxAltitudeEdge, "highest altitude edge"}, {s.MinAltitudeEdge, "lowest altitude edge"},
            {s.MaxSlopeEdge, "steepest slope edge"},     {s.MinSlopeEdge, "gentlest slope edge"},
            {s.Bumpiness, "bumpiness"},
        };
        // Nine doubles; the reader's pointer list must match the order of limits.
        for (const auto& [value, name] : limits)
            w.F64(value, name);
    }
}

void ReadFractalBlock(TByteReader& r, TFractalBlock& b, int version)
{
    // Reads the fields in the order WriteFractalBlock writes them, with extra steps for older
    // layouts.
    ReadPrefix(r, b.RecordWord, b.Tag, 166);
    b.FractalDepth = r.I32();
    b.PreviewMode = r.U8();
    for (int32_t* v : {&b.RPlaneSeed, &b.RFreqSeed, &b.BPlaneSeed, &b.BFreqSeed, &b.TreeLine, &b.SnowLine,
                       &b.BandEdgeFuzziness})
        *v = r.I32();
    // Old band area: 12 bytes, then six 256-byte areas; the first three carried the band materials.
    TSurfaceMaterial bandMaterials[3];
    // Before 185 there are 12 bytes, then six 256-byte areas (1548 bytes in all); only the first
    // three areas carry a material.
    if (version < 185) {
        r.Skip(12);
        // Where the 64-byte material sits inside each of the first three areas; 192 + 64 ends
        // exactly at 256.
        static const size_t kMaterialOffset[3] = {0, 128, 192};
        for (int area = 0; area < 6; ++area) {
            // Take checks the 256 bytes, so the 64-byte sub-reader below never reaches past the
            // area.
            const uint8_t* p = r.Take(256);
            if (area < 3) {
                // A separate reader over the material's 64 bytes, so the main reader moves exactly
                // 256 per area.
                TByteReader m(p + kMaterialOffset[area], 64, DamagedProjectText);
                bandMaterials[area] = ReadMaterial64(m);
            }
        }
    }
    b.BaseTerrainBias = r.I32();
    // One extra byte between the bias and DrawNoModels in files before 185.
    if (version < 185)
        r.Skip(1);
    b.DrawNoModels = r.U8();
    // From 184 on the surface list is stored. At 184 the old band area above is still read, and
    // its materials are then not used.
    if (version >= 184) {
        // 408 bytes is the smallest surface entry that the count is checked against.
        const int32_t count = r.Count(408, kMaxListCount);
        b.TerrainSurfaceNextID = r.I32();
        // A count of 0 gives an empty list here, with no spare entry.
        std::vector<TTerrainSurface> surfaces(static_cast<size_t>(count));
        for (TTerrainSurface& s : surfaces) {
            s.Material.PrimaryColor = ReadColor(r);
            s.Material.SecondaryColor = ReadColor(r);
            s.Material.Roughness = r.F64();
            s.Material.Specularity = r.F64();
            s.Material.Shininess = r.I32();
            s.Material.Emission = r.F64();
            s.SurfaceID = r.I32();
            s.SurfaceName = r.ShortString();
            s.ParentID = r.I32();
            s.Coverage = r.F64();
            s.MaxAltitude = r.U8();
            s.MinAltitude = r.U8();
            s.MaxSlope = r.U8();
            s.MinSlope = r.U8();
            for (double* v : {&s.MaxAltitudeValue, &s.MinAltitudeValue, &s.MaxSlopeValue, &s.MinSlopeValue,
                              &s.MaxAltitudeEdge, &s.MinAltitudeEdge, &s.MaxSlopeEdge, &s.MinSlopeEdge, &s.Bumpiness})
                *v = r.F64();
            // Surfaces are live after loading; deleted ones were never written.
            s.Deleted = 0;
        }
        b.TerrainSurfaces = std::move(surfaces);
        b.TerrainSurfaceCount = count;
    } else {
        // Files before 184 get the three band surfaces from the old band materials, with IDs 0 to
        // 2 and no parent, so the next new surface takes ID 3.
        static const char* const kBandNames[3] = {"Below Treeline", "Intermediate", "Above Snowline"};
        b.TerrainSurfaces.resize(3);
        for (int i = 0; i < 3; ++i) {
            TTerrainSurface& s = b.TerrainSurfaces[i];
            s.Material = bandMaterials[i];
            s.SurfaceID = i;
            s.SurfaceName = kBandNames[i];
            s.ParentID = -1;
            s.Deleted = 0;
        }
        b.TerrainSurfaceCount = 3;
        b.TerrainSurfaceNextID = 3;
    }
}

// ---------------------------------------------------------------------------------------------
// Water

void WriteWaterBlock(TByteWriter& w, const TWaterBlock& b)
{
    // Water block tag 172; the surface uses the 64-byte material layout.
    Prefix(w, 296, 172);
    w.Part("water");
    w.F64(b.WaveHeight, "wave height");
    w.F64(b.WaveLength, "wave length");
    w.I32(b.WindDirection);
    w.I32(b.GPlaneSeed);
    w.I32(b.GFreqSeed);
    w.I32(b.WaterTurbulance);
    WriteMaterial64(w, b.Surface);
}

void ReadWaterBlock(TByteReader& r, TWaterBlock& b, int version)
{
    // Reads the six leading wave and seed fields in write order before the surface.
    ReadPrefix(r, b.RecordWord, b.Tag, 172);
    b.WaveHeight = r.F64();
    b.WaveLength = r.F64();
    b.WindDirection = r.I32();
    b.GPlaneSeed = r.I32();
    b.GFreqSeed = r.I32();
    b.WaterTurbulance = r.I32();
    b.Surface = ReadMaterial64(r);
    // Files before 185 carry one more 64-byte material per LegacySurfaces entry after the surface;
    // newer files have none.
    if (version < 185)
        for (TSurfaceMaterial& m : b.LegacySurfaces)
            m = ReadMaterial64(r);
}

// ---------------------------------------------------------------------------------------------
// Plant types

void WriteActorBlock(TByteWriter& w, const TActorBlock& b)
{
    // Plant type block tag 162. Unlike overlays, no entry is skipped: the count written is InUse.
    Prefix(w, 272, 162);
    w.ShortString(b.Directory);
    w.I32(b.NextID);
    const size_t n = InUse(b.Count, b.Items);
    w.I32(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const TActor& a = b.Items[i];
        // Every entry in use is written, whatever its deleted state.
        w.Part("plant type", i + 1);
        w.I32(a.ID);
        w.ShortString(a.Name);
        w.ShortString(a.FarActorSource);
        w.ShortString(a.MidActorSource);
        w.ShortString(a.NearActorSource);
        // Labels for the sixteen colours, each written as three floats (12 bytes, no alpha).
        static const char* const kColourNames[16] = {"colour 1",  "colour 2",  "colour 3",  "colour 4",
                                                     "colour 5",  "colour 6",  "colour 7",  "colour 8",
                                                     "colour 9",  "colour 10", "colour 11", "colour 12",
                                                     "colour 13", "colour 14", "colour 15", "colour 16"};
        for (size_t k = 0; k < 16; ++k) {
            const TFloatRGB& c = a.Colors[k];
            w.F32(c.R, kColourNames[k], "(red)");
            w.F32(c.G, kColourNames[k], "(green)");
            w.F32(c.B, kColourNames[k], "(blue)");
        }
        // The two variabilities go last; readers take them only from version 187.
        w.F64(a.HueVariability, "hue variability");
        w.F64(a.BrightnessVariability, "brightness variability");
    }
}

void ReadActorBlock(TByteReader& r, TActorBlock& b, int version)
{
    ReadPrefix(r, b.RecordWord, b.Tag, 162);
    b.Directory = r.ShortString();
    b.NextID = r.I32();
    // Smallest entry sizes: 516 up to 179, 1220 from 180, and 1236 from 187, where the two
    // variability doubles add 16.
    const size_t entryBytes = version >= 187 ? 1236 : version > 179 ? 1220 : 516;
    const int32_t count = r.Count(entryBytes, kMaxListCount);
    // At least one entry is allocated; entries past the count stay default.
    std::vector<TActor> items(static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i) {
        TActor& a = items[i];
        a.ID = r.I32();
        a.Name = r.ShortString();
        a.FarActorSource = r.ShortString();
        // The later sources and the sixteen colours exist only after version 179.
        if (version > 179) {
            a.MidActorSource = r.ShortString();
            a.NearActorSource = r.ShortString();
            for (TFloatRGB& c : a.Colors) {
                c.R = r.F32();
                c.G = r.F32();
                c.B = r.F32();
            }
        } else {
            // Files up to 179 keep no far source: the value just read is dropped.
            a.FarActorSource.clear();
        }
        // From 187 both variabilities are stored. From 180 to 186 they get 0.2, and files up to
        // 179 keep the entry's defaults.
        if (version >= 187) {
            a.HueVariability = r.F64();
            a.BrightnessVariability = r.F64();
        } else if (version > 179) {
            a.HueVariability = 0.2;
            a.BrightnessVariability = 0.2;
        }
    }
    // Count is the file's number of entries, whatever size Items has.
    b.Count = count;
    b.Items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// Ecology

void WriteEcologyBlock(TByteWriter& w, const TEcologyBlock& b)
{
    // Ecology block tag 165: a flag byte, then the rules; all rules in use are written.
    Prefix(w, 272, 165);
    w.U8(b.Flag);
    const size_t n = InUse(b.Count, b.Items);
    w.I32(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const TEcologyRule& e = b.Items[i];
        w.Part("planting rule", i + 1);
        w.I32(e.TreeID);
        w.F64(e.TreeSize, "plant size");
        w.F64(e.TreeDensity, "plant density");
        w.I32(e.TerrainLayerID);
        w.U8(e.Flag);
        const std::pair<double, const char*> values[] = {
            {e.Altitude, "altitude"}, {e.AltTolerance, "altitude tolerance"}, {e.Slope, "slope"},
            {e.SlopeTolerance, "slope tolerance"}, {e.Aspect, "aspect"}, {e.AspectTolerance, "aspect tolerance"},
        };
        for (const auto& [value, name] : values)
            w.F64(value, name);
    }
}

void ReadEcologyBlock(TByteReader& r, TEcologyBlock& b, int version)
{
    // The flag byte comes before the version-dependent rule list.
    ReadPrefix(r, b.RecordWord, b.Tag, 165);
    b.Flag = r.U8();
    // From 186 a counted list of 73-byte rules: 4 + 8 + 8 + 4 + 1 + six doubles (48).
    if (version >= 186) {
        const int32_t count = r.Count(73, kMaxListCount);
        // At least one rule is allocated even for a count of 0.
        std::vector<TEcologyRule> items(static_cast<size_t>(std::max(count, 1)));
        for (int32_t i = 0; i < count; ++i) {
            TEcologyRule& e = items[i];
            e.TreeID = r.I32();
            e.TreeSize = r.F64();
            e.TreeDensity = r.F64();
            e.TerrainLayerID = r.I32();
            e.Flag = r.U8();
            // Order matches the values array in WriteEcologyBlock.
            for (double* v : {&e.Altitude, &e.AltTolerance, &e.Slope, &e.SlopeTolerance, &e.Aspect, &e.AspectTolerance})
                *v = r.F64();
        }
        b.Count = count;
        b.Items = std::move(items);
    } else {
        // Older files hold exactly four rules of plant, size and density. They get no layer link,
        // and 0.5 for every altitude, slope and aspect value.
        std::vector<TEcologyRule> items(4);
        for (TEcologyRule& e : items) {
            e.TreeID = r.I32();
            e.TreeSize = r.F64();
            e.TreeDensity = r.F64();
            e.TerrainLayerID = -1;
            e.Flag = 0;
            e.Altitude = e.AltTolerance = e.Slope = e.SlopeTolerance = e.Aspect = e.AspectTolerance = 0.5;
        }
        // Four rules, matching the four read above.
        b.Count = 4;
        b.Items = std::move(items);
    }
}

// ---------------------------------------------------------------------------------------------
// Clouds

void WriteCloudsBlock(TByteWriter& w, const TCloudsBlock& b)
{
    // Cloud block tag 164: the generator settings come first, then the directory and the layers.
    Prefix(w, 288, 164);
    for (int32_t v : b.GeneratorSettings)
        w.I32(v);
    w.ShortString(b.Directory);
    const size_t n = InUse(b.Count, b.Items);
    w.I32(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const TCloud& c = b.Items[i];
        w.Part("cloud layer", i + 1);
        w.U8(c.Draw);
        w.F64(c.Height, "height");
        w.I32(c.Cover);
        w.I32(c.Density);
        w.I32(c.Size);
        w.ShortString(c.CloudSource);
        WriteColor(w, c.CloudColor1, "first colour");
        WriteColor(w, c.CloudColor2, "second colour");
        w.F64(c.XOffset, "offset in X");
        w.F64(c.YOffset, "offset in Y");
    }
}

void ReadCloudsBlock(TByteReader& r, TCloudsBlock& b)
{
    // Reads the settings, directory and layer list in write order.
    ReadPrefix(r, b.RecordWord, b.Tag, 164);
    for (int32_t& v : b.GeneratorSettings)
        v = r.I32();
    b.Directory = r.ShortString();
    // 325 bytes is the smallest cloud entry the count is checked against.
    const int32_t count = r.Count(325, kMaxListCount);
    // A count of 0 gives an empty list here; MakeSane then adds one default cloud.
    std::vector<TCloud> items(static_cast<size_t>(count));
    for (TCloud& c : items) {
        c.Draw = r.U8();
        c.Height = r.F64();
        c.Cover = r.I32();
        c.Density = r.I32();
        c.Size = r.I32();
        c.CloudSource = r.ShortString();
        c.CloudColor1 = ReadColor(r);
        c.CloudColor2 = ReadColor(r);
        c.XOffset = r.F64();
        c.YOffset = r.F64();
    }
    // Count and Items agree here, as the list is sized to the count.
    b.Count = count;
    b.Items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// Terrain layers

void WriteTerrainLayersBlock(TByteWriter& w, const TTerrainLayersBlock& b)
{
    // Terrain layer block tag 170: live count, NextID, the Exact byte, then only live layers.
    Prefix(w, 20, 170);
    w.I32(WrittenCount(b.Count, b.Items));
    w.I32(b.NextID);
    w.U8(b.Exact);
    const size_t n = InUse(b.Count, b.Items);
    for (size_t i = 0; i < n; ++i) {
        const TTerrainLayer& l = b.Items[i];
        if (l.Deleted)
            continue;
        w.Part("terrain layer", i + 1);
        w.I32(l.ID);
        w.U8(l.OverrideDefaultColor);
        w.U8(l.OverrideDefaultSurface);
        w.U8(l.DrawPlants);
        w.ShortString(l.Name);
        w.U8(l.Visible);
        WriteColor(w, l.LayerPrimary, "primary colour");
        WriteColor(w, l.LayerSecondary, "secondary colour");
        w.F64(l.Roughness, "roughness");
        w.F64(l.Bumpiness, "bumpiness");
        w.F64(l.Specularity, "specularity");
        w.I32(l.Shininess);
        w.F64(l.Emission, "emission");
        // Four plant slots, each an ID and two doubles.
        static const char* const kSlotNames[4] = {"plant 1", "plant 2", "plant 3", "plant 4"};
        for (size_t k = 0; k < 4; ++k) {
            const TEcologyRule& p = l.Plants[k];
            w.I32(p.TreeID);
            w.F64(p.TreeSize, kSlotNames[k], "size");
            w.F64(p.TreeDensity, kSlotNames[k], "density");
        }
        w.U8(l.Edge);
        w.ShortString(l.ModelSource);
        w.U8(l.DrawModels);
        w.F64(l.ModelHeight, "model height");
        w.F64(l.Rotation, "model rotation");
        w.F64(l.LineWidth, "line width");
        WriteColor(w, l.LandscapeColor, "landscape colour");
        w.U8(l.Urban);
        w.I32(l.UrbanPlan);
        w.U8(l.Water);
        // The layer type goes last; readers take it only from version 183.
        w.I32(l.LayerType);
    }
}

void ReadTerrainLayersBlock(TByteReader& r, TTerrainLayersBlock& b, int version)
{
    // Reads the count, NextID and Exact byte before the entry size is known.
    ReadPrefix(r, b.RecordWord, b.Tag, 170);
    // The count comes before NextID and Exact; check it against the entry size afterwards.
    const int32_t count = r.I32();
    b.NextID = r.I32();
    // Before 188 there is no Exact byte, and b.Exact keeps the value it had.
    if (version >= 188)
        b.Exact = r.U8();
    // Before 185 an entry has no bumpiness (-8) but three more 60-byte materials (+180): 710 - 8 +
    // 180 = 882. Urban (1 + 4), water (1) and type (4) then add 10 as they appear. For example,
    // version 183 gives 892 and version 188 gives 720.
    size_t entryBytes = version >= 185 ? 710 : 882;
    if (version >= 181)
        entryBytes += 5;
    if (version >= 182)
        entryBytes += 1;
    if (version >= 183)
        entryBytes += 4;
    // The count is checked by hand here, as it was read before the entry size was known.
    if (count < 0 || count > kMaxListCount || static_cast<uint64_t>(count) * entryBytes > r.Remaining())
        r.Fail();
    // At least one layer is allocated even for a count of 0.
    std::vector<TTerrainLayer> items(static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i) {
        TTerrainLayer& l = items[i];
        l.ID = r.I32();
        l.OverrideDefaultColor = r.U8();
        l.OverrideDefaultSurface = r.U8();
        l.DrawPlants = r.U8();
        l.Name = r.ShortString();
        l.Visible = r.U8();
        l.LayerPrimary = ReadColor(r);
        l.LayerSecondary = ReadColor(r);
        l.Roughness = r.F64();
        // Before 185 Bumpiness keeps the entry's default.
        if (version >= 185)
            l.Bumpiness = r.F64();
        l.Specularity = r.F64();
        l.Shininess = r.I32();
        l.Emission = r.F64();
        // Files before 185 follow with three more materials; each one overwrites the layer's own,
        // and the last one stays.
        if (version < 185) {
            // Three older materials follow; each overwrites the layer's own, the last one stays.
            for (int m = 0; m < 3; ++m) {
                l.LayerPrimary = ReadColor(r);
                l.LayerSecondary = ReadColor(r);
                l.Roughness = r.F64();
                l.Specularity = r.F64();
                l.Shininess = r.I32();
                l.Emission = r.F64();
            }
        }
        // Four plant slots, each an ID, size and density.
        for (TEcologyRule& p : l.Plants) {
            p.TreeID = r.I32();
            p.TreeSize = r.F64();
            p.TreeDensity = r.F64();
        }
        l.Edge = r.U8();
        l.ModelSource = r.ShortString();
        l.DrawModels = r.U8();
        l.ModelHeight = r.F64();
        l.Rotation = r.F64();
        l.LineWidth = r.F64();
        l.LandscapeColor = ReadColor(r);
        if (version >= 181) {
            l.Urban = r.U8();
            l.UrbanPlan = r.I32();
        } else {
            l.Urban = 0;
            l.UrbanPlan = 0;
        }
        // Before 182 no layer is water.
        l.Water = version >= 182 ? r.U8() : 0;
        if (version >= 183)
            l.LayerType = r.I32();
        else
            l.LayerType = l.DrawPlants ? ltVegetation : l.DrawModels ? ltModel : l.Urban ? ltUrban : ltSurface;
        l.Deleted = 0;
    }
    b.Count = count;
    b.Items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// Placed models

void WriteModelBlock(TByteWriter& w, const TModelBlock& b)
{
    // Placed model block tag 175: the directory, then the live count and NextID.
    Prefix(w, 272, 175);
    w.ShortString(b.Directory);
    w.I32(WrittenCount(b.Count, b.Items));
    w.I32(b.NextID);
    const size_t n = InUse(b.Count, b.Items);
    for (size_t i = 0; i < n; ++i) {
        const TModelPlacement& m = b.Items[i];
        if (m.Deleted)
            continue;
        // Labels count from 1 over all entries in use, including skipped deleted ones.
        w.Part("placed model", i + 1);
        w.I32(m.ID);
        w.I32(m.TerrainLayerID);
        WriteVector(w, m.Position, "position");
        w.F64(m.Size, "size");
        w.F64(m.Rotation, "rotation");
    }
}

void ReadModelBlock(TByteReader& r, TModelBlock& b)
{
    // Reads the directory, count and NextID in write order.
    ReadPrefix(r, b.RecordWord, b.Tag, 175);
    b.Directory = r.ShortString();
    const int32_t count = r.I32();
    b.NextID = r.I32();
    // 36 bytes per model: two int32 (8), a float vector (12) and two doubles (16).
    if (count < 0 || count > kMaxListCount || static_cast<uint64_t>(count) * 36 > r.Remaining())
        r.Fail();
    // At least one entry is allocated even for a count of 0.
    std::vector<TModelPlacement> items(static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i) {
        TModelPlacement& m = items[i];
        m.ID = r.I32();
        m.TerrainLayerID = r.I32();
        m.Position = ReadVector(r);
        m.Size = r.F64();
        m.Rotation = r.F64();
        m.Deleted = 0;
    }
    b.Count = count;
    b.Items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// Terrain regions and lines (one layout)

namespace {

// The shared writer for regions (tag 174) and lines (tag 176): live count, NextID, then each live
// polygon with its points.
void WritePolys(TByteWriter& w, uint8_t tag, int32_t count, int32_t nextID, const std::vector<TTerrainPoly>& items)
{
    Prefix(w, 16, tag);
    w.I32(WrittenCount(count, items));
    w.I32(nextID);
    const size_t n = InUse(count, items);
    // The meter runs over the raw count while the loop runs over InUse entries, including deleted
    // ones.
    TMeter meter(count);
    for (size_t i = 0; i < n; ++i) {
        meter.Step(static_cast<int64_t>(i));
        const TTerrainPoly& p = items[i];
        if (p.Deleted)
            continue;
        w.Part(tag == 174 ? "terrain region" : "terrain line", i + 1);
        w.Checkpoint();
        // Only the points in use are written, and their number goes before them.
        const size_t points = InUse(p.PointCount, p.Points);
        w.I32(p.ID);
        w.I32(p.TerrainLayerID);
        w.I32(static_cast<int32_t>(points));
        for (size_t k = 0; k < points; ++k) {
            const TMapPoint& point = p.Points[k];
            // A non-finite point stops the save, naming the point (from 1) and X if it is bad,
            // otherwise Y.
            if (!std::isfinite(point.X) || !std::isfinite(point.Y))
                w.RefuseNonFinite("point " + std::to_string(k + 1), std::isfinite(point.X) ? "Y" : "X");
            w.F64(point.X, "point X");
            w.F64(point.Y, "point Y");
        }
    }
}

// Reads a polygon block whose tag must equal tag, and sets the caller's block fields only after
// the whole list is read.
void ReadPolys(TByteReader& r, uint8_t tag, uint16_t& word, uint8_t& blockTag, int32_t& count, int32_t& nextID,
               std::vector<TTerrainPoly>& out)
{
    ReadPrefix(r, word, blockTag, tag);
    const int32_t n = r.I32();
    const int32_t next = r.I32();
    // 12 bytes is the smallest polygon: ID, layer and point count, with no points.
    if (n < 0 || n > kMaxListCount || static_cast<uint64_t>(n) * 12 > r.Remaining())
        r.Fail();
    // At least one polygon is allocated even for a count of 0.
    std::vector<TTerrainPoly> items(static_cast<size_t>(std::max(n, 1)));
    TMeter meter(n);
    for (int32_t i = 0; i < n; ++i) {
        meter.Step(i);
        TTerrainPoly& p = items[i];
        p.ID = r.I32();
        p.TerrainLayerID = r.I32();
        // Each point takes 16 bytes (two doubles). The count is checked against the bytes left,
        // with no list limit beyond INT32_MAX.
        p.PointCount = r.Count(16, INT32_MAX);
        // At least one point slot is allocated, so a polygon of 0 points still has one default
        // point.
        p.Points.resize(static_cast<size_t>(std::max(p.PointCount, 1)));
        for (int32_t k = 0; k < p.PointCount; ++k) {
            p.Points[k].X = r.F64();
            p.Points[k].Y = r.F64();
        }
        p.Deleted = 0;
    }
    // Written through the references only now, so a failure part-way leaves the caller's block as
    // it was.
    count = n;
    nextID = next;
    out = std::move(items);
}

} // namespace

// Regions use tag 174 and lines use tag 176, with one shared layout.
void WriteTerrainPolyBlock(TByteWriter& w, const TTerrainPolyBlock& b) { WritePolys(w, 174, b.Count, b.NextID, b.Items); }
// Reads regions (tag 174) into the block's own count, NextID and items.
void ReadTerrainPolyBlock(TByteReader& r, TTerrainPolyBlock& b)
{
    ReadPolys(r, 174, b.RecordWord, b.Tag, b.Count, b.NextID, b.Items);
}
// Lines share the region layout under tag 176.
void WriteTerrainLineBlock(TByteWriter& w, const TTerrainLineBlock& b) { WritePolys(w, 176, b.Count, b.NextID, b.Items); }
// Reads lines (tag 176), same layout as regions.
void ReadTerrainLineBlock(TByteReader& r, TTerrainLineBlock& b)
{
    ReadPolys(r, 176, b.RecordWord, b.Tag, b.Count, b.NextID, b.Items);
}

// ---------------------------------------------------------------------------------------------
// Urban plans

void WriteUrbanBlock(TByteWriter& w, const TUrbanBlock& b)
{
    // Urban plan block tag 177. Here NextID comes before the count, unlike the model and polygon
    // blocks.
    Prefix(w, 16, 177);
    w.I32(b.NextID);
    const size_t n = InUse(b.Count, b.Items);
    w.I32(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const TUrbanPlanDef& u = b.Items[i];
        w.Part("urban plan", i + 1);
        w.I32(u.ID);
        w.ShortString(u.PlanName);
        w.F64(u.PlanXSize, "size in X");
        w.F64(u.PlanYSize, "size in Y");
        w.F64(u.PlanHeightSize, "height size");
        w.ShortString(u.PlanHeightSource);
        w.ShortString(u.PlanWallColorSource);
        w.ShortString(u.PlanRoofColorSource);
        w.I32(u.PlanZone);
    }
}

void ReadUrbanBlock(TByteReader& r, TUrbanBlock& b)
{
    // Reads NextID, then the counted plan list.
    ReadPrefix(r, b.RecordWord, b.Tag, 177);
    b.NextID = r.I32();
    // 1056 bytes is the smallest plan entry the count is checked against.
    const int32_t count = r.Count(1056, kMaxListCount);
    // At least one plan is allocated even for a count of 0.
    std::vector<TUrbanPlanDef> items(static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i) {
        TUrbanPlanDef& u = items[i];
        u.ID = r.I32();
        u.PlanName = r.ShortString();
        u.PlanXSize = r.F64();
        u.PlanYSize = r.F64();
        u.PlanHeightSize = r.F64();
        u.PlanHeightSource = r.ShortString();
        u.PlanWallColorSource = r.ShortString();
        u.PlanRoofColorSource = r.ShortString();
        u.PlanZone = r.I32();
    }
    b.Count = count;
    b.Items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// Whole file

void WriteProject(TProject& project, std::vector<uint8_t>& out)
{
    // Any earlier content of out is discarded.
    out.clear();
    // Room for every cell at 10 bytes plus 64 KiB for the other blocks, so the grid normally needs
    // no regrowth.
    out.reserve(static_cast<size_t>(project.Grid.Cells.CellCount() * kCellBytes + 64 * 1024));
    // This writer has no sink, so the whole file collects in out.
    TByteWriter w(out);
    WriteProject(project, w);
}

void WriteProject(TProject& project, TByteWriter& w)
{
    // The header constants are stored into the project as well, so after a save its header matches
    // the file.
    project.Header.Magic = ProjectMagic;
    project.Header.Compatibility = ProjectCompatibility;
    project.Header.Version = ProjectVersion;
    // Three 16-bit words, then the name: the reader checks the first two before anything else.
    w.U16(project.Header.Magic);
    w.U16(project.Header.Compatibility);
    w.U16(project.Header.Version);
    w.ShortString(project.Header.Name);
    Step("Writing grid");
    // The grid comes first after the header; ReadProject must read the blocks in exactly this
    // order.
    WriteGridBlock(w, project.Grid);
    Step("Writing environment");
    WriteCameraBlock(w, project.Camera);
    WriteLightingBlock(w, project.Lighting);
    WriteOverlayBlock(w, project.Overlays);
    WriteAtmosphereBlock(w, project.Atmosphere);
    WriteFractalBlock(w, project.Fractal);
    WriteWaterBlock(w, project.Water);
    WriteActorBlock(w, project.Actors);
    WriteEcologyBlock(w, project.Ecology);
    WriteCloudsBlock(w, project.Clouds);
    WriteTerrainLayersBlock(w, project.TerrainLayers);
    Step("Writing terrain models");
    WriteModelBlock(w, project.Models);
    Step("Writing terrain regions");
    WriteTerrainPolyBlock(w, project.TerrainPolys);
    Step("Writing terrain lines");
    WriteTerrainLineBlock(w, project.TerrainLines);
    Step("Writing urban plans");
    WriteUrbanBlock(w, project.Urban);
    // Ends the write through the writer's Finish.
    w.Finish();
}

namespace {

// What the renderer and the editors rely on, whatever the file held. The surface list stays as the
// file has it: a list shorter than the three bands is met where a band surface is used.
void MakeSane(TProject& p)
{
    // Whatever the file held, the depth ends within 1 to 4. For example, 0 gives 1 and 9 gives 4.
    p.Fractal.FractalDepth = std::clamp(p.Fractal.FractalDepth, 1, 4);

    // An empty cloud list gets one cloud: the first default from InitCloudsBlock, or a
    // default-constructed one if that gives none.
    if (p.Clouds.Items.empty()) {
        TCloudsBlock defaults;
        InitCloudsBlock(defaults);
        if (defaults.Items.empty())
            defaults.Items.resize(1);
        p.Clouds.Items.push_back(defaults.Items.front());
        p.Clouds.Count = 1;
    }
}

} // namespace

void ReadProject(const uint8_t* data, size_t size, TProject& project)
{
    // A reader over a whole buffer in memory.
    TByteReader r(data, size, DamagedProjectText);
    ReadProject(r, project);
}

void ReadProject(TByteReader& r, TProject& project)
{
    // Another kind of file, or one of another release, is told apart from a damaged one as soon
    // as its first words show it.
    TProjectHeader header;
    // A wrong magic word or compatibility word is reported as incompatible before anything else is
    // read.
    header.Magic = r.U16();
    if (header.Magic != ProjectMagic)
        throw EInvalidData(IncompatibleProjectText);
    header.Compatibility = r.U16();
    if (header.Compatibility != ProjectCompatibility)
        throw EInvalidData(IncompatibleProjectText);
    header.Version = r.U16();
    header.Name = r.ShortString();
    const int version = header.Version;
    // The header is stored before any block is read, so a failure later still leaves it set on
    // project.
    project.Header = header;

    Step("Reading grid");
    // Block order matches WriteProject exactly.
    ReadGridBlock(r, project.Grid);
    Step("Reading environment");
    ReadCameraBlock(r, project.Camera);
    ReadLightingBlock(r, project.Lighting);
    ReadOverlayBlock(r, project.Overlays, version);
    ReadAtmosphereBlock(r, project.Atmosphere, version);
    ReadFractalBlock(r, project.Fractal, version);
    ReadWaterBlock(r, project.Water, version);
    ReadActorBlock(r, project.Actors, version);
    ReadEcologyBlock(r, project.Ecology, version);
    ReadCloudsBlock(r, project.Clouds);
    ReadTerrainLayersBlock(r, project.TerrainLayers, version);
    Step("Reading terrain models");
    ReadModelBlock(r, project.Models);
    Step("Reading terrain regions");
    ReadTerrainPolyBlock(r, project.TerrainPolys);
    Step("Reading terrain lines");
    ReadTerrainLineBlock(r, project.TerrainLines);
    // Files before 181 have no urban block, and project.Urban keeps the values it had.
    if (version >= 181) {
        Step("Reading urban block");
        ReadUrbanBlock(r, project.Urban);
    }
    // Runs only after every block was read.
    MakeSane(project);
}

// ---------------------------------------------------------------------------------------------
// Side tables

std::string SideTableBase(const std::string& projectFile)
{
    // Remove the three characters that begin four before the end; the last one stays.
    if (projectFile.size() < 4)
        return projectFile;
    // For example, "Map.xyz" loses ".xy" and becomes "Mapz", and the tables become "MapzObj.dbf"
    // and "MapzCoord.dbf". Names shorter than four characters are kept whole.
    std::string base = projectFile;
    base.erase(base.size() - 4, 3);
    return base;
}

bool CreateSideTables(const std::string& projectFile)
{
    // Both table names come from the same base, so LoadFromFile finds the objects table under the
    // same name.
    const std::string base = SideTableBase(projectFile);
    TDbf objects;
    // The object table: type, ID, layer link and deleted flag per object.
    objects.FileName = base + "Obj.dbf";
    objects.AddFieldDef("Type", TFieldType::Integer, 0, true);
    objects.AddFieldDef("ID", TFieldType::Integer, 0, true);
    objects.AddFieldDef("TerrainLayerID", TFieldType::Integer, 0, true);
    objects.AddFieldDef("Deleted", TFieldType::Boolean, 0, true);
    TDbf coords;
    // The coordinate table: the owner's type and ID, a coordinate index, then five float values.
    coords.FileName = base + "Coord.dbf";
    coords.AddFieldDef("Type", TFieldType::Integer, 0, true);
    coords.AddFieldDef("ID", TFieldType::Integer, 0, true);
    coords.AddFieldDef("Coordinate", TFieldType::Integer, 0, true);
    for (const char* name : {"X", "Y", "Z", "Size", "Rotation"})
        coords.AddFieldDef(name, TFieldType::Float, 0, true);
    // Both tables are attempted even if the first fails; the result is true only if both were
    // made.
    const bool objectsMade = objects.CreateTable();
    const bool coordsMade = coords.CreateTable();
    return objectsMade && coordsMade;
}

namespace {

// True when the file exists, or a file whose name differs only in case does (tables made on a
// case-insensitive file system).
bool ExistsIgnoringCase(const std::string& path)
{
    // The exact name is tried first, and the directory is listed only when it is not found.
    QFileInfo info(QString::fromStdString(path));
    if (info.exists())
        return true;
    QDir dir = info.absoluteDir();
    // Hidden and system files are listed too, so a table with such attributes still counts.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TProject members

void TProject::SwapBlocks(TProject& other) noexcept
{
    using std::swap;
    // Each block is swapped with the other project's; members that are not blocks, such as
    // ShadowsOutOfDate, stay where they are.
    swap(Header, other.Header);
    swap(Grid, other.Grid);
    swap(Camera, other.Camera);
    swap(Lighting, other.Lighting);
    swap(Actors, other.Actors);
    swap(Atmosphere, other.Atmosphere);
    swap(Clouds, other.Clouds);
    swap(Ecology, other.Ecology);
    swap(Fractal, other.Fractal);
    swap(Overlays, other.Overlays);
    swap(TerrainLayers, other.TerrainLayers);
    swap(Water, other.Water);
    swap(TerrainPolys, other.TerrainPolys);
    swap(Models, other.Models);
    swap(TerrainLines, other.TerrainLines);
    swap(Urban, other.Urban);
}

namespace {

// A write failure while streaming the project out.
class EWriteFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read failure (not a format error) while streaming a project in.
class EReadFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

bool TProject::SaveToFile(const std::string& fileName)
{
    // Shows the saving operation for the whole call and clears it on every return.
    TStatusScope status("Saving landscape");
    // The new file is written beside the old one and renamed over it only when complete.
    TAtomicFile file;
    std::string error;
    // A file that cannot be opened for writing ends the save before anything is written.
    if (!file.Open(fileName, error)) {
        ShowError("Cannot save project file " + fileName + ": " + error);
        return false;
    }
    try {
        std::vector<uint8_t> buffer;
        // The writer hands full chunks to this sink. A failed write throws EWriteFailed, and the
        // message stays in error for the report below.
        TByteWriter w(buffer, [&](const uint8_t* data, size_t size) {
            if (!file.Write(data, size, error))
                throw EWriteFailed(error);
        });
        // Runs the whole write; any throw leaves the atomic file uncommitted.
        WriteProject(*this, w);
    } catch (const ENonFiniteValue& e) {
        // Nothing is renamed over the old file: the temporary one goes with the writer.
        ShowError(NonFiniteProjectText(e.what()));
        // Returns before Commit, so the old file stays as it was.
        return false;
    } catch (const EWriteFailed&) {
        // error still holds the text the sink set before throwing.
        ShowError("Cannot save project file " + fileName + ": " + error);
        return false;
    } catch (const std::bad_alloc&) {
        // Running out of memory during the write is reported, and the old file is kept.
        ShowError("E0001 Memory Allocation Error");
        return false;
    } catch (const std::length_error&) {
        ShowError("E0001 Memory Allocation Error");
        return false;
    }
    // Only a complete write reaches the commit that replaces the old file.
    if (!file.Commit(error)) {
        ShowError("Cannot save project file " + fileName + ": " + error);
        return false;
    }
    // Reached only after a complete write and a successful commit.
    return true;
}

bool TProject::LoadFromFile(const std::string& fileName)
{
    // Shows the loading operation for the whole call and clears it on every return.
    TStatusScope status("Loading landscape");
    // The descriptor is closed on exec.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    // A missing file, a failed stat, or a directory or device all end the load before anything is
    // read.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // errno is read only when open failed; a stat failure or a file that is not regular gives
        // "not a file".
        const std::string reason = fd < 0 ? std::strerror(errno) : "not a file";
        if (fd >= 0)
            ::close(fd);
        ShowError("Cannot open project file " + fileName + ": " + reason);
        return false;
    }
    // Closes the descriptor on every path after this point, including exceptions from the reader.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    try {
        // A streaming reader that pulls bytes through the callback; the file size from fstat
        // bounds what it may take.
        TByteReader r(
            [fd](uint8_t* data, size_t size) -> size_t {
                // A read interrupted by a signal is retried. Any other error throws EReadFailed,
                // and 0 means end of file.
                for (;;) {
                    const ssize_t n = ::read(fd, data, size);
                    if (n >= 0)
                        return static_cast<size_t>(n);
                    if (errno != EINTR)
                        throw EReadFailed(std::strerror(errno));
                }
            },
            static_cast<uint64_t>(info.st_size), DamagedProjectText);
        // Making the fresh project draws its band noise; the program's random sequence must
        // not notice that a file was loaded.
        const uint32_t seed = RandSeed();
        // Making fresh draws band noise, so the random seed is saved first and restored right
        // after.
        TProject fresh;
        SetRandSeed(seed);
        // Everything is read into fresh, so a damaged file leaves this project unchanged.
        ReadProject(r, fresh);
        // Missing side tables are created; failing to create them does not stop the load.
        if (!ExistsIgnoringCase(SideTableBase(fileName) + "Obj.dbf"))
            CreateSideTables(fileName);
        // The loaded blocks move into this project; the old ones go with fresh when it is
        // destroyed.
        SwapBlocks(fresh);
    } catch (const EInvalidData& e) {
        // Format and damage errors carry their own message, so it is shown as is.
        ShowError(e.what());
        return false;
    } catch (const EReadFailed& e) {
        // An I/O error is reported with the file name and the system's reason.
        ShowError("Cannot read project file " + fileName + ": " + e.what());
        return false;
    } catch (const std::bad_alloc&) {
        // Running out of memory while reading leaves this project as it was.
        ShowError("E0001 Memory Allocation Error");
        return false;
    } catch (const std::length_error&) {
        ShowError("E0001 Memory Allocation Error");
        return false;
    }
    // Runs only after a successful swap: shadows are marked out of date and the world scale is
    // worked out again for the new grid.
    ShadowsOutOfDate = 1;
    ComputeWorldScale();
    return true;
}
