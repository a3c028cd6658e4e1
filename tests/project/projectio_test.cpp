/*
 * Checks the project file reader and writer against an independently built byte layout, across
 * every file version it loads, and checks how loading and saving handle damaged, truncated,
 * oversized or non-finite input. FileBuilder and BuildOldFile lay a file out field by field and
 * record where each block and each real lies, so cases can patch or cut exact bytes. Encode and
 * LoadBytes route a project or a byte image through WriteProject and LoadFromFile. FillProject
 * gives the round-trip, refusal and save cases a project with every list filled and some entries
 * marked deleted. Refusal cases compare a project's encoding before and after a failed load to
 * show the open project was left as it was.
 */
#include "project/MathUtils.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/projectio.h"
#include "support/TestSupport.h"
#include "support/MessageLog.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using RecordingPrompt = qxtest::TInstalledMessageLog;

// Serialises the project with WriteProject into a fresh buffer, so two projects, or a project and
// a file on disk, can be compared byte for byte. Whatever WriteProject throws passes through, such
// as ENonFiniteValue for a value that is not finite.
Bytes Encode(TProject& p)
{
    std::vector<uint8_t> out;
    WriteProject(p, out);
    return Bytes(out.begin(), out.end());
}

// ---------------------------------------------------------------------------------------------
// An independent writer of project files of any version, laid out field by field as the format
// describes, so old files can be made without the code under test.

class FileBuilder {
public:
    // The file image that every writer method below appends to; every multi-byte value goes in low
    // byte first.
    Bytes b;
    // Where each real was written: offset and width (4 or 8).
    std::vector<std::pair<size_t, int>> reals;
    // Appends the low eight bits of v; every other writer is built on it.
    void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
    // Two bytes, low byte first: 262 becomes 06 01.
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    // Four bytes of v's two's-complement form, low byte first, so negative values can be written:
    // -3 gives FD FF FF FF. Bits above the lowest 32 are dropped.
    void i32(int64_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<unsigned>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
    }
    // Records the offset and width 4 before writing, then writes the float's bit pattern as a
    // 32-bit integer.
    void f32(float v)
    {
        reals.emplace_back(b.size(), 4);
        uint32_t x;
        std::memcpy(&x, &v, 4);
        i32(x);
    }
    // Records the real's place, then writes the double's 64 bits low byte first.
    void f64(double v)
    {
        reals.emplace_back(b.size(), 8);
        uint64_t x;
        std::memcpy(&x, &v, 8);
        for (int i = 0; i < 8; ++i)
            u8(static_cast<unsigned>((x >> (8 * i)) & 0xFF));
    }
    // Fixed 256-byte string: a length byte, the characters, then zeros up to 255 characters. Any
    // name of up to 255 characters takes 256 bytes, which is why many block offsets below step by
    // 256, such as the overlay count at +259.
    void str(const std::string& s)
    {
        u8(static_cast<unsigned>(s.size()));
        for (char c : s)
            u8(static_cast<unsigned char>(c));
        for (size_t i = s.size(); i < 255; ++i)
            u8(0);
    }
    // Sixteen bytes: four floats in the order given.
    void colour(float r, float g, float bl, float a)
    {
        f32(r);
        f32(g);
        f32(bl);
        f32(a);
    }
    // A 64-byte material whose reals are all derived from base, so a reader's result can be
    // checked against it. Base 0.5 gives a primary colour of 0.5, 0.25, 0.125, shininess 7 and
    // emission 15.
    void material64(float base)
    {
        colour(base, base / 2, base / 4, 1);
        colour(base / 8, base / 16, base / 32, 1);
        f64(base * 10); // roughness
        f64(base * 20); // specularity
        i32(7);         // shininess
        i32(0);         // filler
        f64(base * 30); // emission
    }
};

// Offset of the first byte of each block in a file from BuildOldFile. Each block starts with a
// 16-bit record word and a tag byte at +2, and end is the file size. For versions without an urban
// block, urban equals end.
struct BlockOffsets {
    size_t grid, camera, lighting, overlays, atmosphere, fractal, water, actors, ecology, clouds, layers, models,
        regions, lines, urban, end;
};

// A project of the given version with one or two entries in every list; reals (when given)
// receives where every real of the file lies.
Bytes BuildOldFile(int v, BlockOffsets* at = nullptr, std::vector<std::pair<size_t, int>>* reals = nullptr)
{
    FileBuilder f;
    BlockOffsets o{};
    // Header: the magic number 262, compatibility level 18, the version, then the 256-byte name,
    // 262 bytes in all. The refused-file cases alter the first two words.
    f.u16(262);
    f.u16(18);
    f.u16(static_cast<unsigned>(v));
    f.str("Old valley");

    // Grid descriptor: record word and tag, then columns (3) at +3 and rows (2) at +7, then eleven
    // reals: 3 + 4 + 4 + 88 = 99 bytes before the first cell.
    o.grid = f.b.size();
    f.u16(119);
    f.u8(169);
    f.i32(3);
    f.i32(2);
    f.f64(60);   // map width
    f.f64(25);   // map height
    f.f64(30);   // spacing X
    f.f64(25);   // spacing Y, kept apart from X
    f.f64(100);  // max height
    f.f64(-5);   // min height
    f.f64(1.5);  // vertical scale
    f.f64(1000); // left
    f.f64(2000); // top
    f.f64(1060); // right
    f.f64(2025); // bottom
    // Cells go row after row, each a height and a 16-bit flooded flag, 10 bytes per cell. The cell
    // in column c of row r has height r*10+c, so column 1 of row 1 is 11 and is the only one
    // flooded.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            f.f64(r * 10 + c);
            f.u16(r == 1 && c == 1 ? 1 : 0);
        }

    o.camera = f.b.size();
    f.u16(67);
    f.u8(171);
    // Camera: six floats starting at +3, then two reals. The refusal cases patch the floats at +3
    // and +19, the first and the fifth.
    f.f32(1), f.f32(2), f.f32(3), f.f32(4), f.f32(5), f.f32(6);
    f.f64(45);
    f.f64(1);

    o.lighting = f.b.size();
    f.u16(80);
    f.u8(167);
    f.colour(0.9f, 0.8f, 0.7f, 1);
    f.colour(0.1f, 0.2f, 0.3f, 1);
    f.f64(30), f.f64(90), f.f64(15);

    o.overlays = f.b.size();
    f.u16(80);
    f.u8(168);
    // Overlay list: a 256-byte name, then the entry count at +259, then one entry.
    f.str("ovl");
    f.i32(1);
    f.str("o.bmp");
    f.str("Ovl");
    f.i32(512);
    f.u8(1);
    f.u8(2);
    f.i32(0x123456);
    f.f64(0.5);
    f.i32(7);
    // Fields carried only from version 183. Files older than that must load with the defaults the
    // old-version case expects: layer -1, not drawn full, scale 10.
    if (v >= 183) {
        f.i32(3);
        f.u8(0);
        f.u8(1);
        f.i32(20);
    }
    // Version 186 adds one flag, read back as IgnoreWater.
    if (v >= 186)
        f.u8(1);

    o.atmosphere = f.b.size();
    f.u16(160);
    f.u8(163);
    f.colour(0.5f, 0.6f, 0.7f, 1);
    f.colour(0.4f, 0.5f, 0.6f, 1);
    f.colour(0.3f, 0.4f, 0.5f, 1);
    // Ten reals from 0.5 to 9.5; the last is read back as Infinity in every version.
    for (int i = 0; i < 10; ++i)
        f.f64(i + 0.5);
    // From version 183 a decay colour and the mist height 0.3 follow. Older files get a decay red
    // of 1.0 and a mist height of 0.7.
    if (v >= 183) {
        f.colour(0.2f, 0.3f, 0.4f, 1);
        f.f64(0.3);
    }

    o.fractal = f.b.size();
    f.u16(60);
    f.u8(166);
    // Fractal: depth at +3, a flag, then seven integers, so the block reaches +36 before any band
    // data.
    f.i32(2);
    f.u8(0);
    for (int s : {11, 12, 13, 14, 30, 70, 10})
        f.i32(s);
    // Before version 185 the surface materials live in a band area: 12 filler bytes and six
    // 256-byte areas of 0xAB. Each of the first three areas holds a 64-byte material at 0, 128 and
    // 192 within it. Such files load with three default surfaces whose materials come from here.
    if (v < 185) {
        for (int i = 0; i < 12; ++i)
            f.u8(0xAB);
        const size_t where[3] = {0, 128, 192};
        for (int area = 0; area < 6; ++area) {
            size_t start = f.b.size();
            for (int i = 0; i < 256; ++i)
                f.u8(0xAB);
            if (area < 3) {
                // The material is built in a builder of its own and copied over the filler. Its
                // recorded real offsets are relative to that builder, so they are shifted by the
                // area start before joining the file's list.
                FileBuilder m;
                m.material64(0.25f * static_cast<float>(area + 1));
                std::copy(m.b.begin(), m.b.end(), f.b.begin() + static_cast<long>(start + where[area]));
                for (const auto& [offset, width] : m.reals)
                    f.reals.emplace_back(start + where[area] + offset, width);
            }
        }
    }
    // Base terrain bias (40), one more filler byte in band-era files, then a flag read back as
    // DrawNoModels.
    f.i32(40);
    if (v < 185)
        f.u8(0xAB);
    f.u8(0);
    // From version 184: the surface count (4, at +41 in a current file) and the next ID (9, at
    // +45), then the surfaces from +49.
    if (v >= 184) {
        f.i32(4);
        f.i32(9);
        for (int s = 0; s < 4; ++s) {
            f.colour(0.1f * s, 0.2f, 0.3f, 1);
            f.colour(0.4f, 0.5f, 0.6f, 1);
            f.f64(20 + s), f.f64(1), f.i32(10), f.f64(0);
            // Surface IDs 0, 1, 2 and 8 need not be consecutive. The last has parent 1, the others
            // -1.
            f.i32(s == 3 ? 8 : s);
            f.str("Surface " + std::to_string(s));
            f.i32(s == 3 ? 1 : -1);
            f.f64(10);
            f.u8(1), f.u8(0), f.u8(1), f.u8(0);
            for (int k = 0; k < 9; ++k)
                f.f64(k + s);
        }
    }

    o.water = f.b.size();
    f.u16(296);
    f.u8(172);
    f.f64(3), f.f64(4);
    f.i32(45), f.i32(12345), f.i32(54321), f.i32(10);
    // The water material, at base 0.5. Band-era files follow it with three spare materials at base
    // 0.1. The old-version case still expects emission 15 and shininess 7, so the spares do not
    // replace the first.
    f.material64(0.5f);
    if (v < 185)
        for (int i = 0; i < 3; ++i)
            f.material64(0.1f);

    o.actors = f.b.size();
    f.u16(272);
    f.u8(162);
    f.str("plants");
    f.i32(5);
    f.i32(1);
    f.i32(4);
    f.str("Pine");
    f.str("far.ls");
    // Version 180 and later add the mid and near sources and sixteen RGB float colours; older
    // files load with empty sources.
    if (v > 179) {
        f.str("mid.ls");
        f.str("near.ls");
        for (int c = 0; c < 16; ++c)
            f.f32(c / 16.0f), f.f32(0.5f), f.f32(0.25f);
    }
    // Version 187 adds two reals; the first is read back as hue variability 0.3.
    if (v >= 187)
        f.f64(0.3), f.f64(0.4);

    o.ecology = f.b.size();
    f.u16(272);
    f.u8(165);
    f.u8(0);
    // From version 186 the ecology list has a count and rules bound to a terrain layer (6). Older
    // files carry exactly four rules, each a tree ID k and two reals; they load with layer -1 and
    // slope 0.5.
    if (v >= 186) {
        f.i32(1);
        f.i32(4), f.f64(2), f.f64(3), f.i32(6), f.u8(0);
        for (int k = 0; k < 6; ++k)
            f.f64(0.1 * k);
    } else {
        for (int k = 0; k < 4; ++k)
            f.i32(k), f.f64(2), f.f64(3);
    }

    o.clouds = f.b.size();
    f.u16(288);
    f.u8(164);
    // Five integers and a name put the cloud count at +279. Each cloud entry is 1 + 8 + 12 + 256 +
    // 32 + 16 = 325 bytes, which the list-repair case relies on when it removes both.
    for (int s : {1004, 1, 80, 80, 500})
        f.i32(s);
    f.str("clouds");
    f.i32(2);
    for (int c = 0; c < 2; ++c) {
        f.u8(1);
        f.f64(40 + c);
        f.i32(50), f.i32(20), f.i32(200);
        f.str("");
        f.colour(0.9f, 0.9f, 0.9f, 1);
        f.colour(0.7f, 0.7f, 0.7f, 1);
        f.f64(1), f.f64(2);
    }

    o.layers = f.b.size();
    // Terrain layers: the count (1) at +3, another integer, and from version 188 the flag read
    // back as Exact.
    f.u16(20);
    f.u8(170);
    f.i32(1);
    f.i32(2);
    if (v >= 188)
        f.u8(1);
    f.i32(6);
    f.u8(0), f.u8(0), f.u8(0); // no plants
    f.str("Houses");
    f.u8(1);
    f.colour(0.1f, 0.1f, 0.1f, 1);
    f.colour(0.2f, 0.2f, 0.2f, 1);
    // Roughness 5; bumpiness is written only from version 185. Then come a real, shininess 8 and
    // another real.
    f.f64(5);
    if (v >= 185)
        f.f64(6); // bumpiness
    f.f64(7), f.i32(8), f.f64(9);
    // Band-era files follow with three extra materials. The last one (m = 3) sets the layer's
    // roughness and shininess, so these files load them as 3 and 9.
    if (v < 185)
        for (int m = 1; m <= 3; ++m) {
            f.colour(0.1f * m, 0, 0, 1);
            f.colour(0, 0.1f * m, 0, 1);
            f.f64(m), f.f64(m * 2), f.i32(m * 3), f.f64(m * 4);
        }
    for (int k = 0; k < 4; ++k)
        f.i32(k), f.f64(1), f.f64(2);
    f.u8(1);
    f.str("house.3ds");
    f.u8(1); // draws models
    // Two reals and a line width of 2.5, then a colour.
    f.f64(12), f.f64(13), f.f64(2.5);
    f.colour(0.3f, 0.3f, 0.3f, 1);
    // Version 181 adds the urban flag and an integer, 182 a water flag, and 183 an explicit layer
    // type. Older layers get a derived type: ltModel here, because models are drawn and no plants
    // are set.
    if (v >= 181)
        f.u8(1), f.i32(1);
    if (v >= 182)
        f.u8(1);
    if (v >= 183)
        f.i32(ltUrban);

    o.models = f.b.size();
    f.u16(272);
    f.u8(175);
    f.str("models");
    f.i32(1);
    f.i32(3);
    // One model record: integers, three floats read as the position, then two reals, the last read
    // back as rotation 90.
    f.i32(2), f.i32(6), f.f32(0.25f), f.f32(10), f.f32(0.75f), f.f64(1.5), f.f64(90);

    // Regions (tag 174) and lines (tag 176) share one layout. The count is at +3, then an integer,
    // then one entry whose point count (3) lies at +19, followed by three X, Y pairs.
    for (unsigned tag : {174u, 176u}) {
        (tag == 174 ? o.regions : o.lines) = f.b.size();
        f.u16(16);
        f.u8(tag);
        f.i32(1);
        f.i32(2);
        f.i32(1), f.i32(6), f.i32(3);
        for (int k = 0; k < 3; ++k)
            f.f64(0.1 * k), f.f64(0.2 * k);
    }

    o.urban = f.b.size();
    // The urban block exists only from version 181; for older versions urban and end are the same
    // offset.
    if (v >= 181) {
        f.u16(16);
        f.u8(177);
        f.i32(2);
        f.i32(1);
        f.i32(1);
        f.str("Town");
        f.f64(100), f.f64(200), f.f64(30);
        f.str("h.bmp"), f.str("w.bmp"), f.str("r.bmp");
        f.i32(4);
    }
    o.end = f.b.size();
    // Offsets and real positions are handed out only when the caller asks for them.
    if (at)
        *at = o;
    if (reals)
        *reals = f.reals;
    return f.b;
}

// Writes the image to name in dir and loads it through the file path. This way the prompts and
// side-table handling of LoadFromFile run too, not only the parser.
bool LoadBytes(TProject& p, const Bytes& bytes, const qxtest::TempDir& dir, const std::string& name = "p.qx2")
{
    qxtest::WriteFileBytes(dir.file(name), bytes);
    return p.LoadFromFile(dir.file(name));
}

// A project with every block filled through its fields, some entries marked deleted.
void FillProject(TProject& p)
{
    // NewGrid must succeed and leave at least three terrain surfaces and one cloud layer, since
    // the code below indexes them.
    ASSERT_TRUE(p.NewGrid(5, 4, 30.0, 20.0));
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 4; ++r)
            p.Grid.Cells[c][r].Height = c * 100 + r + 0.125;
    p.Grid.Cells[2][3].Flooded = 1;
    p.Grid.MaxHeight = 403.125;
    p.Grid.LeftGeo = -7.5;
    p.Header.Name = "Vallée";
    p.Camera.Eye = {10, 20, 30};
    p.Lighting.SunSize = 33;
    p.Atmosphere.MistHeight = 0.45;
    p.Fractal.FractalDepth = 3;
    // Surfaces 3 and 4 are copies of 1 and 2 given their own IDs and parents. Surface 3 is
    // deleted, so a load keeps four surfaces and Scree moves to index 3.
    p.Fractal.TerrainSurfaces.push_back(p.Fractal.TerrainSurfaces[1]);
    p.Fractal.TerrainSurfaces[3].SurfaceID = 3;
    p.Fractal.TerrainSurfaces[3].ParentID = 1;
    p.Fractal.TerrainSurfaces[3].Deleted = 1;
    p.Fractal.TerrainSurfaces.push_back(p.Fractal.TerrainSurfaces[2]);
    p.Fractal.TerrainSurfaces[4].SurfaceID = 4;
    p.Fractal.TerrainSurfaces[4].ParentID = 2;
    p.Fractal.TerrainSurfaces[4].Deleted = 0;
    p.Fractal.TerrainSurfaces[4].SurfaceName = "Scree";
    p.Fractal.TerrainSurfaceCount = 5;
    p.Fractal.TerrainSurfaceNextID = 5;
    p.Water.Surface.Shininess = 9;
    // Overlay 0 is deleted and overlay 1 kept. Each list's Count is set by hand to match its
    // Items.
    p.Overlays.Items.resize(2);
    p.Overlays.Count = 2;
    p.Overlays.Items[0].FileName = "gone.bmp";
    p.Overlays.Items[0].Deleted = 1;
    p.Overlays.Items[1].FileName = "aerial.bmp";
    p.Overlays.Items[1].IgnoreWater = 1;
    p.Overlays.Items[1].Scale = 12;
    p.Actors.Items.resize(1);
    p.Actors.Count = 1;
    p.Actors.Items[0].Name = "Oak";
    p.Actors.Items[0].Colors[15] = {0.25f, 0.5f, 0.75f};
    p.Actors.Items[0].BrightnessVariability = 0.6;
    p.Ecology.Items.resize(2);
    p.Ecology.Count = 2;
    p.Ecology.Items[1].AspectTolerance = 0.9;
    p.Clouds.Items.push_back(p.Clouds.Items[0]);
    p.Clouds.Count = 2;
    p.Clouds.Items[1].YOffset = 4.5;
    p.TerrainLayers.Items.resize(2);
    p.TerrainLayers.Count = 2;
    p.TerrainLayers.Items[0].ID = 7;
    p.TerrainLayers.Items[0].Name = "Forest";
    p.TerrainLayers.Items[0].Bumpiness = 3.5;
    p.TerrainLayers.Items[0].Plants[3].TreeDensity = 0.7;
    p.TerrainLayers.Items[0].LandscapeColor = {0.1f, 0.2f, 0.3f, 0.4f};
    p.TerrainLayers.Items[0].LayerType = ltVegetation;
    p.TerrainLayers.Items[1].Deleted = 1;
    p.TerrainLayers.Exact = 1;
    // AppendLayerModel returns the new entry's index. Model 0 is then deleted, so only the second
    // model, with ID 1, comes back from a load.
    ASSERT_EQ(p.AppendLayerModel(0), 0);
    ASSERT_EQ(p.AppendLayerModel(0), 1);
    p.Models.Items[0].Deleted = 1;
    p.Models.Items[1].Position = {0.5f, 12, 0.25f};
    ASSERT_EQ(p.AppendLayerRegion(0), 0);
    p.TerrainPolys.Items[0].Points = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.1}};
    p.TerrainPolys.Items[0].PointCount = 3;
    ASSERT_EQ(p.AppendLayerLine(0), 0);
    ASSERT_EQ(p.AppendLayerLine(0), 1);
    p.TerrainLines.Items[0].Deleted = 1;
    p.TerrainLines.Items[1].Points = {{0.9, 0.8}, {0.7, 0.6}};
    p.TerrainLines.Items[1].PointCount = 2;
    p.Urban.Items.resize(1);
    p.Urban.Count = 1;
    p.Urban.Items[0].PlanName = "Centre";
    p.Urban.Items[0].PlanZone = 3;
}

// ---------------------------------------------------------------------------------------------

TEST(ProjectFile, GridCellsAreStoredRowsOuterAfterTheDescriptor)
{
    // Heights c + 10r are all distinct, so the expected order 0, 1, 2, 10, 11, 12 shows every
    // column of row 0 is stored before row 1.
    TGridBlock g;
    g.Cells.Resize(3, 2);
    g.SizeX = 3;
    g.SizeY = 2;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r)
            g.Cells[c][r].Height = c + 10 * r;
    g.Cells[2][0].Flooded = 1;
    std::vector<uint8_t> out;
    TByteWriter w(out);
    WriteGridBlock(w, g);
    // A 99-byte descriptor plus six cells of 10 bytes.
    ASSERT_EQ(out.size(), 99u + 60u);
    EXPECT_EQ(out[0] | out[1] << 8, 119);
    EXPECT_EQ(out[2], 169);
    const double expected[6] = {0, 1, 2, 10, 11, 12}; // [0][0], [1][0], [2][0], [0][1], ...
    for (int i = 0; i < 6; ++i) {
        double h;
        std::memcpy(&h, &out[99 + 10 * i], 8);
        EXPECT_EQ(h, expected[i]) << "cell " << i;
        // The flooded flag is the two bytes after each height, low byte first; only column 2 of
        // row 0 has it set.
        EXPECT_EQ(out[99 + 10 * i + 8], i == 2 ? 1 : 0);
        EXPECT_EQ(out[99 + 10 * i + 9], 0);
    }
}

TEST(ProjectFile, WriterMatchesTheIndependentLayout)
{
    // Reading the independent writer's current-version file and writing it again must give the
    // same bytes: every field in its place, no padding.
    const Bytes file = BuildOldFile(ProjectVersion);
    // Reading the builder's current-version file must not throw; the re-encoding must then match
    // it byte for byte.
    TProject p;
    ReadProject(file.data(), file.size(), p);
    EXPECT_EQ(Encode(p), file);
}

TEST(ProjectFile, RoundTripOfEveryBlock)
{
    // Collects every message shown while it exists; an empty list means nothing was reported.
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject original;
    FillProject(original);
    ASSERT_TRUE(original.SaveToFile(dir.file("full.qx2")));
    TProject loaded;
    // Cleared first, so the 1 expected after loading proves the load sets it.
    loaded.ShadowsOutOfDate = 0;
    // A known seed that is unchanged afterwards shows the load draws no random numbers.
    SetRandSeed(4242);
    ASSERT_TRUE(loaded.LoadFromFile(dir.file("full.qx2")));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(RandSeed(), 4242u); // loading leaves the random sequence alone

    EXPECT_EQ(loaded.Header.Name, "Vallée");
    EXPECT_EQ(loaded.Header.Version, 192);
    EXPECT_EQ(loaded.Grid.Cells.Columns(), 5);
    EXPECT_EQ(loaded.Grid.Cells[4][3].Height, 403.125);
    EXPECT_EQ(loaded.Grid.Cells[2][3].Flooded, 1);
    EXPECT_EQ(loaded.Grid.SpacingY, 20.0); // kept apart from SpacingX
    EXPECT_EQ(loaded.Grid.LeftGeo, -7.5);
    // World scale from the grid: (5 columns × 30 + 4 rows × 20) / 2 / 500 = 230 / 2 / 500 = 0.23.
    EXPECT_DOUBLE_EQ(loaded.WorldScale, (5 * 30.0 + 4 * 20.0) / 2 / 500);
    EXPECT_EQ(loaded.ShadowsOutOfDate, 1);
    EXPECT_EQ(loaded.Camera.Eye.Z, 30.0f);
    EXPECT_EQ(loaded.Fractal.FractalDepth, 3);
    // Deleted entries are gone, the others keep their order.
    ASSERT_EQ(loaded.Fractal.TerrainSurfaceCount, 4);
    EXPECT_EQ(loaded.Fractal.TerrainSurfaces[3].SurfaceName, "Scree");
    // Scree keeps ParentID 2 from the file: parents are not renumbered when an earlier entry is
    // dropped.
    EXPECT_EQ(loaded.Fractal.TerrainSurfaces[3].ParentID, 2);
    ASSERT_EQ(loaded.Overlays.Count, 1);
    EXPECT_EQ(loaded.Overlays.Items[0].FileName, "aerial.bmp");
    EXPECT_EQ(loaded.Overlays.Items[0].IgnoreWater, 1);
    EXPECT_EQ(loaded.Actors.Items[0].Colors[15].B, 0.75f);
    EXPECT_EQ(loaded.Actors.Items[0].BrightnessVariability, 0.6);
    ASSERT_EQ(loaded.Ecology.Count, 2);
    EXPECT_EQ(loaded.Ecology.Items[1].AspectTolerance, 0.9);
    ASSERT_EQ(loaded.Clouds.Count, 2);
    EXPECT_EQ(loaded.Clouds.Items[1].YOffset, 4.5);
    ASSERT_EQ(loaded.TerrainLayers.Count, 1);
    EXPECT_EQ(loaded.TerrainLayers.Exact, 1);
    EXPECT_EQ(loaded.TerrainLayers.Items[0].Bumpiness, 3.5);
    EXPECT_EQ(loaded.TerrainLayers.Items[0].Plants[3].TreeDensity, 0.7);
    EXPECT_EQ(loaded.TerrainLayers.Items[0].LandscapeColor.A, 0.4f);
    EXPECT_EQ(loaded.TerrainLayers.Items[0].LayerType, ltVegetation);
    ASSERT_EQ(loaded.Models.Count, 1);
    // The surviving model keeps its ID 1 rather than being renumbered to 0.
    EXPECT_EQ(loaded.Models.Items[0].ID, 1);
    EXPECT_EQ(loaded.Models.Items[0].Position.Z, 0.25f);
    ASSERT_EQ(loaded.TerrainPolys.Count, 1);
    EXPECT_EQ(loaded.TerrainPolys.Items[0].Points[2].X, 0.5);
    ASSERT_EQ(loaded.TerrainLines.Count, 1);
    EXPECT_EQ(loaded.TerrainLines.Items[0].Points[1].Y, 0.6);
    EXPECT_EQ(loaded.Urban.Items[0].PlanZone, 3);
    // Regions and lines share TTerrainPoly; no entry read back carries the deleted mark.
    for (const auto* list : {&loaded.TerrainPolys.Items, &loaded.TerrainLines.Items})
        for (const TTerrainPoly& e : *list)
            EXPECT_EQ(e.Deleted, 0);

    // Saving what was loaded reproduces the file exactly.
    EXPECT_EQ(Encode(loaded), qxtest::ReadFileBytes(dir.file("full.qx2")));
}

TEST(ProjectFile, StreamedReadingMatchesReadingFromMemory)
{
    // Larger than one read window, delivered by a source in small uneven pieces.
    TProject big;
    // 300 × 420 cells of 10 bytes is about 1.26 MB, so the file exceeds 1 MiB.
    ASSERT_TRUE(big.NewGrid(300, 420, 10.0, 10.0));
    for (int c = 0; c < 300; ++c)
        for (int r = 0; r < 420; ++r)
            big.Grid.Cells[c][r].Height = c * 0.5 - r;
    big.Grid.Cells[299][419].Flooded = 1;
    const Bytes file = Encode(big);
    ASSERT_GT(file.size(), 1u << 20);
    size_t at = 0, calls = 0;
    TByteReader r(
        [&](uint8_t* data, size_t size) -> size_t {
            // Call k hands over at most 1 + k mod 4096 bytes, never more than asked for or left.
            // Pieces of every size up to 4096 therefore straddle the reader's buffer boundaries.
            const size_t n = std::min({size, file.size() - at, size_t(1) + calls++ % 4096});
            std::memcpy(data, file.data() + at, n);
            at += n;
            return n;
        },
        file.size(), DamagedProjectText);
    TProject streamed;
    ReadProject(r, streamed);
    EXPECT_EQ(Encode(streamed), file);
    // Nothing of the announced size is left unread.
    EXPECT_EQ(r.Remaining(), 0u);

    // A source that ends early is a short file.
    at = 0;
    TByteReader cut(
        [&](uint8_t* data, size_t size) -> size_t {
            // Delivers only the first half and then zero bytes, while the reader still expects the
            // whole size.
            const size_t n = std::min(size, file.size() / 2 - at);
            std::memcpy(data, file.data() + at, n);
            at += n;
            return n;
        },
        file.size(), DamagedProjectText);
    TProject partial;
    EXPECT_THROW(ReadProject(cut, partial), EInvalidData);
}

class OldVersions : public ::testing::TestWithParam<int> {};

TEST_P(OldVersions, LoadWithTheDefaultsOfWhatTheyLack)
{
    const int v = GetParam();
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject p;
    // Values an old file lacks must not survive from the project that was open.
    p.Urban.Items.resize(1);
    p.Urban.Count = 1;
    p.Urban.Items[0].PlanName = "previous";
    // On failure, the first message shown is printed to say why.
    ASSERT_TRUE(LoadBytes(p, BuildOldFile(v), dir)) << (prompt.shown.empty() ? "" : prompt.shown[0]);
    EXPECT_EQ(p.Header.Version, v);
    EXPECT_EQ(p.Grid.SpacingY, 25.0);
    EXPECT_EQ(p.Grid.Cells[1][1].Height, 11.0);
    EXPECT_EQ(p.Grid.Cells[1][1].Flooded, 1);

    const TOverlayImage& o = p.Overlays.Items[0];
    // Fields a version lacks take the defaults: layer -1, not drawn full, scale 10 and not
    // ignoring water. The entry itself is still loaded undeleted.
    EXPECT_EQ(o.TerrainLayerID, v >= 183 ? 3 : -1);
    EXPECT_EQ(o.Deleted, 0); // kept, so the next save does not drop it
    EXPECT_EQ(o.DrawFull, v >= 183 ? 1 : 0);
    EXPECT_EQ(o.Scale, v >= 183 ? 20 : 10);
    EXPECT_EQ(o.IgnoreWater, v >= 186 ? 1 : 0);

    EXPECT_EQ(p.Atmosphere.MistHeight, v >= 183 ? 0.3 : 0.7);
    EXPECT_EQ(p.Atmosphere.DecayColor.R, v >= 183 ? 0.2f : 1.0f);
    EXPECT_EQ(p.Atmosphere.Infinity, 9.5);

    EXPECT_EQ(p.Fractal.BaseTerrainBias, 40);
    EXPECT_EQ(p.Fractal.DrawNoModels, 0);
    // Files from version 184 carry their own surface list. Older ones get three default surfaces
    // with the names below, IDs 0 to 2 and next ID 3, each with the band material written for it.
    if (v >= 184) {
        ASSERT_EQ(p.Fractal.TerrainSurfaceCount, 4);
        EXPECT_EQ(p.Fractal.TerrainSurfaceNextID, 9);
        EXPECT_EQ(p.Fractal.TerrainSurfaces[3].SurfaceID, 8);
        EXPECT_EQ(p.Fractal.TerrainSurfaces[3].Bumpiness, 11.0);
    } else {
        ASSERT_EQ(p.Fractal.TerrainSurfaces.size(), 3u);
        EXPECT_EQ(p.Fractal.TerrainSurfaceNextID, 3);
        const char* names[] = {"Below Treeline", "Intermediate", "Above Snowline"};
        for (int i = 0; i < 3; ++i) {
            const TTerrainSurface& s = p.Fractal.TerrainSurfaces[i];
            EXPECT_EQ(s.SurfaceID, i);
            EXPECT_EQ(s.SurfaceName, names[i]);
            EXPECT_EQ(s.ParentID, -1);
            // Matches material64's base for areas 0 to 2 (0.25, 0.5 and 0.75), with emission
            // computed as base × 30 in float.
            const float base = 0.25f * static_cast<float>(i + 1);
            EXPECT_EQ(s.Material.PrimaryColor.R, base) << "surface " << i;
            EXPECT_EQ(s.Material.Emission, static_cast<double>(base * 30));
        }
    }
    EXPECT_EQ(p.Water.Surface.Emission, static_cast<double>(0.5f * 30));
    EXPECT_EQ(p.Water.Surface.Shininess, 7);

    const TActor& a = p.Actors.Items[0];
    EXPECT_EQ(a.FarActorSource, v > 179 ? "far.ls" : "");
    EXPECT_EQ(a.NearActorSource, v > 179 ? "near.ls" : "");
    // 0.3 comes from the file from version 187 on. Versions 180 to 186 give 0.2, and 179 gives 0.
    EXPECT_EQ(a.HueVariability, v >= 187 ? 0.3 : v > 179 ? 0.2 : 0.0);

    if (v >= 186) {
        ASSERT_EQ(p.Ecology.Count, 1);
        EXPECT_EQ(p.Ecology.Items[0].TerrainLayerID, 6);
    } else {
        ASSERT_EQ(p.Ecology.Count, 4);
        for (const TEcologyRule& e : p.Ecology.Items) {
            EXPECT_EQ(e.TerrainLayerID, -1);
            EXPECT_EQ(e.Slope, 0.5);
        }
        EXPECT_EQ(p.Ecology.Items[3].TreeID, 3);
    }

    const TTerrainLayer& l = p.TerrainLayers.Items[0];
    EXPECT_EQ(p.TerrainLayers.Exact, v >= 188 ? 1 : 0);
    EXPECT_EQ(l.Name, "Houses");
    EXPECT_EQ(l.Bumpiness, v >= 185 ? 6.0 : 0.0);
    EXPECT_EQ(l.Roughness, v >= 185 ? 5.0 : 3.0); // old files: the third extra material stays
    EXPECT_EQ(l.Shininess, v >= 185 ? 8 : 9);
    EXPECT_EQ(l.Urban, v >= 181 ? 1 : 0);
    EXPECT_EQ(l.Water, v >= 182 ? 1 : 0);
    EXPECT_EQ(l.LayerType, v >= 183 ? ltUrban : ltModel); // derived: models drawn, no plants
    EXPECT_EQ(l.LineWidth, 2.5);
    EXPECT_EQ(l.Plants[3].TreeID, 3);

    EXPECT_EQ(p.Models.Items[0].Rotation, 90.0);
    EXPECT_EQ(p.TerrainLines.Items[0].Points[2].Y, 0.4);
    // Before version 181 there is no urban block: the list must be emptied, and the previous
    // project's plan must not remain.
    if (v >= 181) {
        ASSERT_EQ(p.Urban.Count, 1);
        EXPECT_EQ(p.Urban.Items[0].PlanRoofColorSource, "r.bmp");
    } else {
        EXPECT_EQ(p.Urban.Count, 0);
        EXPECT_NE(p.Urban.Items.empty() ? "" : p.Urban.Items[0].PlanName, "previous");
    }
}

// Each version step from 179 to 188, and 192.
INSTANTIATE_TEST_SUITE_P(Versions, OldVersions, ::testing::Values(179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 192));

// ---------------------------------------------------------------------------------------------
// Refused files: false, and the open project exactly as it was. A file of another kind or release
// (magic, compatibility, a block's tag) says E0046; one that ends early or whose counts or sizes
// cannot be right says it is damaged or incomplete.

struct BadFileCase {
    // Label printed with any failing expectation.
    const char* name;
    // Builds the bad image afresh for each use.
    Bytes (*make)();
    // The exact text the single message shown must have.
    const char* message;
};

// Returns a copy of b with v stored at at as four little-endian bytes, the encoding
// FileBuilder::i32 uses.
Bytes PutI32At(Bytes b, size_t at, int64_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

// Returns a copy of b with v's raw bytes, in memory order, at at; sizeof v picks 4 or 8 bytes from
// T.
template <class T>
Bytes PutRealAt(Bytes b, size_t at, T v)
{
    std::memcpy(&b[at], &v, sizeof v);
    return b;
}

// Block offsets of a current-version file, used to patch images made by BuildOldFile.
BlockOffsets Offsets()
{
    BlockOffsets o;
    BuildOldFile(ProjectVersion, &o);
    return o;
}

// The first size bytes of a version-192 file; a size beyond the file gives the whole file.
Bytes Cut(size_t size)
{
    Bytes b = BuildOldFile(192);
    b.resize(std::min(size, b.size()));
    return b;
}

// Patch offsets follow BuildOldFile's layout: grid columns and rows at +3 and +7, overlay count at
// +259, cloud count at +279, layer count at +3, region point count at +19 and surface count at
// +41. Reals at grid+99+10 and +50 are the heights of cells 1 and 5.
const BadFileCase kBadFiles[] = {
    {"wrong magic", [] { return PutI32At(BuildOldFile(192), 0, 263 | 18 << 16); }, IncompatibleProjectText},
    {"compatibility 17", [] { return PutI32At(BuildOldFile(192), 0, 262 | 17 << 16); }, IncompatibleProjectText},
    {"compatibility 17, file ends in the header", [] { return Cut(6); }, DamagedProjectText},
    {"wrong camera tag", [] {
         Bytes b = BuildOldFile(192);
         // The camera's tag byte is replaced by the layers block's tag.
         b[Offsets().camera + 2] = 170;
         return b;
     }, IncompatibleProjectText},
    {"wrong urban tag", [] {
         Bytes b = BuildOldFile(192);
         // Urban's tag is replaced by 176, the lines block's tag: a tag that belongs to another
         // block is refused just the same.
         b[Offsets().urban + 2] = 176;
         return b;
     }, IncompatibleProjectText},
    {"empty", [] { return Bytes{}; }, DamagedProjectText},
    {"half a magic number", [] { return Cut(1); }, DamagedProjectText},
    {"name cut short", [] { return Cut(100); }, DamagedProjectText},
    {"header only", [] { return Cut(262); }, DamagedProjectText},
    {"cells cut short", [] { return Cut(Offsets().grid + 99 + 25); }, DamagedProjectText},
    {"ends inside the overlays", [] { return Cut(Offsets().overlays + 300); }, DamagedProjectText},
    {"ends between two blocks", [] { return Cut(Offsets().regions); }, DamagedProjectText},
    {"last byte missing", [] {
         Bytes b = BuildOldFile(192);
         // Only the final byte of the urban block is lost.
         b.pop_back();
         return b;
     }, DamagedProjectText},
    {"huge grid", [] { return PutI32At(PutI32At(BuildOldFile(192), Offsets().grid + 3, 60000), Offsets().grid + 7, 60000); },
     DamagedProjectText},
    {"negative grid", [] { return PutI32At(BuildOldFile(192), Offsets().grid + 3, -3); }, DamagedProjectText},
    {"huge overlay count", [] { return PutI32At(BuildOldFile(192), Offsets().overlays + 259, 0x7FFFFFFF); },
     DamagedProjectText},
    {"negative cloud count", [] { return PutI32At(BuildOldFile(192), Offsets().clouds + 279, -1); }, DamagedProjectText},
    {"huge layer count", [] { return PutI32At(BuildOldFile(192), Offsets().layers + 3, 5000000); }, DamagedProjectText},
    {"huge point count", [] { return PutI32At(BuildOldFile(192), Offsets().regions + 11 + 8, 0x10000000); },
     DamagedProjectText},
    {"huge surface count", [] { return PutI32At(BuildOldFile(192), Offsets().fractal + 41, 100000); }, DamagedProjectText},
    {"height not a number", [] { return PutRealAt(BuildOldFile(192), Offsets().grid + 99 + 10, std::nan("")); },
     DamagedProjectText},
    {"infinite height", [] { return PutRealAt(BuildOldFile(192), Offsets().grid + 99 + 50, -HUGE_VAL); },
     DamagedProjectText},
    {"infinite camera eye", [] { return PutRealAt(BuildOldFile(192), Offsets().camera + 3, HUGE_VALF); },
     DamagedProjectText},
    {"camera target not a number", [] { return PutRealAt(BuildOldFile(192), Offsets().camera + 19, std::nanf("")); },
     DamagedProjectText},
};

TEST(ProjectFile, RefusedFilesLeaveTheOpenProjectUnchanged)
{
    qxtest::TempDir dir;
    TProject p;
    FillProject(p);
    // Cleared so that a load which set it before failing would be caught.
    p.ShadowsOutOfDate = 0;
    const Bytes before = Encode(p);
    const double scale = p.WorldScale;
    // Each case gets its own recorder, so exactly one message per refusal is counted.
    for (const BadFileCase& c : kBadFiles) {
        RecordingPrompt prompt;
        EXPECT_FALSE(LoadBytes(p, c.make(), dir)) << c.name;
        ASSERT_EQ(prompt.shown.size(), 1u) << c.name;
        EXPECT_EQ(prompt.shown[0], c.message) << c.name;
        // The encoding, the shadows flag and the world scale must all be as they were before the
        // load.
        EXPECT_EQ(Encode(p), before) << c.name;
        EXPECT_EQ(p.ShadowsOutOfDate, 0) << c.name;
        EXPECT_EQ(p.WorldScale, scale) << c.name;
    }
}

TEST(ProjectFile, APartOfASavedProjectSaysItIsDamagedAndKeepsTheOpenProject)
{
    // A landscape as a user saves it: large enough that its first 20,000 bytes end in the grid.
    qxtest::TempDir dir;
    TProject saved;
    FillProject(saved); // every block filled; the grid is made again, larger
    // The grid is replaced by 120 × 90 cells, 108,000 bytes of them, so a 20,000-byte prefix ends
    // inside the grid.
    ASSERT_TRUE(saved.NewGrid(120, 90, 30.0, 30.0));
    for (int c = 0; c < 120; ++c)
        for (int r = 0; r < 90; ++r)
            saved.Grid.Cells[c][r].Height = (c * 7 + r * 3) % 250;
    ASSERT_TRUE(saved.SaveToFile(dir.file("whole.qx2")));
    const Bytes whole = qxtest::ReadFileBytes(dir.file("whole.qx2"));
    ASSERT_GT(whole.size(), 120u * 90u * 10u); // the grid alone ends far beyond the first cut

    TProject open;
    FillProject(open);
    const Bytes before = Encode(open);
    // Cuts inside the grid, inside the header (4 bytes), at its end (262), just after it (265),
    // halfway, near the end and one byte short.
    const size_t cuts[] = {20000, 4, 262, 265, whole.size() / 2, whole.size() - 1000, whole.size() - 1};
    for (size_t cut : cuts) {
        RecordingPrompt prompt;
        // Each prefix is written over the same file name before loading.
        EXPECT_FALSE(LoadBytes(open, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), dir)) << cut;
        ASSERT_EQ(prompt.shown.size(), 1u) << cut;
        EXPECT_EQ(prompt.shown[0], DamagedProjectText) << cut;
        EXPECT_EQ(Encode(open), before) << cut;
    }
    // The whole file still opens.
    RecordingPrompt prompt;
    EXPECT_TRUE(LoadBytes(open, whole, dir));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(Encode(open), whole);
}

TEST(ProjectFile, AWholeFileWithAGridBeyondTheLimitSaysSoWithTheLimit)
{
    // The file holds every cell it claims (sparse on disk), so it is not damaged: the message
    // names the size and the limit instead of calling the file incompatible.
    const struct {
        int32_t columns, rows;
    } cases[] = {{4097, 4097}, {70000, 2}};
    qxtest::TempDir dir;
    TProject p;
    FillProject(p);
    const Bytes before = Encode(p);
    for (const auto& c : cases) {
        const Bytes small = BuildOldFile(192);
        Bytes b = PutI32At(PutI32At(small, Offsets().grid + 3, c.columns), Offsets().grid + 7, c.rows);
        const std::string file = dir.file("big.qx2");
        qxtest::WriteFileBytes(file, b);
        // Extending the file to the size its cells need makes it whole without writing them; the
        // added bytes read as zero.
        std::filesystem::resize_file(file, b.size() + uint64_t(c.columns) * uint64_t(c.rows) * 10);
        RecordingPrompt prompt;
        EXPECT_FALSE(p.LoadFromFile(file)) << c.columns;
        ASSERT_EQ(prompt.shown.size(), 1u);
        const std::string expected = "This project's grid of " + std::to_string(c.columns) + " x " +
                                     std::to_string(c.rows) +
                                     " points is larger than this release of Quarlex2 can hold: at most 16777216 "
                                     "points and 65536 on a side";
        EXPECT_EQ(prompt.shown[0], expected);
        EXPECT_EQ(Encode(p), before);
        // The same descriptor in a file too short for its cells is a damaged file.
        RecordingPrompt short_;
        // LoadBytes writes only b, without the cells, so the same descriptor now heads a short
        // file.
        EXPECT_FALSE(LoadBytes(p, b, dir));
        ASSERT_EQ(short_.shown.size(), 1u);
        EXPECT_EQ(short_.shown[0], DamagedProjectText);
    }
}

// The message a file image is refused with; empty when it is read.
std::string RefusalOf(const Bytes& b, size_t size)
{
    TProject p;
    try {
        ReadProject(b.data(), size, p);
    } catch (const EInvalidData& e) {
        return e.what();
    }
    return {};
}

TEST(ProjectFile, EveryBlockChecksItsTag)
{
    const BlockOffsets o = Offsets();
    const size_t blocks[] = {o.grid,    o.camera, o.lighting, o.overlays, o.atmosphere, o.fractal, o.water, o.actors,
                             o.ecology, o.clouds, o.layers,   o.models,   o.regions,    o.lines,   o.urban};
    for (size_t at : blocks) {
        Bytes b = BuildOldFile(ProjectVersion);
        TProject p;
        ReadProject(b.data(), b.size(), p); // intact: accepted
        // Flipping bit 6 of the tag byte moves it outside 162 to 177, the range of tags
        // BuildOldFile writes.
        b[at + 2] ^= 0x40;
        EXPECT_EQ(RefusalOf(b, b.size()), IncompatibleProjectText) << "block at " << at;
        // The record word is not checked.
        b[at + 2] ^= 0x40;
        // The record word's first byte, inverted, must not matter: reading still succeeds.
        b[at] ^= 0xFF;
        TProject r;
        EXPECT_NO_THROW(ReadProject(b.data(), b.size(), r)) << "block at " << at;
    }
}

TEST(ProjectFile, EveryRealMustBeFiniteAndEveryFiniteRealIsTaken)
{
    // Each real of the file in turn (an old file's band materials and spare water materials too):
    // not a number or infinite, the file is damaged; the extremes of its width, negative zero and
    // the smallest subnormal are numbers like any other.
    TProject p;
    const auto refusal = [&p](const Bytes& b) -> std::string {
        try {
            ReadProject(b.data(), b.size(), p);
        } catch (const EInvalidData& e) {
            return e.what();
        }
        return {};
    };
    // The current version, and 183, whose file still has the band materials and spare water
    // materials.
    for (int version : {int(ProjectVersion), 183}) {
        std::vector<std::pair<size_t, int>> reals;
        const Bytes file = BuildOldFile(version, nullptr, &reals);
        // Guards that the builder recorded its reals, so the loop below has something to walk.
        ASSERT_GT(reals.size(), 200u);
        for (const auto& [at, width] : reals) {
            SCOPED_TRACE("version " + std::to_string(version) + ", real at " + std::to_string(at));
            // Width 8 is a double and 4 a float. Each is replaced in place, so nothing else in the
            // file moves.
            if (width == 8) {
                for (double bad : {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL})
                    EXPECT_EQ(refusal(PutRealAt(file, at, bad)), DamagedProjectText);
                // Extremes, negative zero and the smallest subnormal must be accepted wherever
                // they land.
                for (double good : {DBL_MAX, -DBL_MAX, -0.0, std::numeric_limits<double>::denorm_min()})
                    EXPECT_EQ(refusal(PutRealAt(file, at, good)), "");
            } else {
                for (float bad : {std::nanf(""), -std::nanf(""), HUGE_VALF, -HUGE_VALF})
                    EXPECT_EQ(refusal(PutRealAt(file, at, bad)), DamagedProjectText);
                for (float good : {FLT_MAX, -FLT_MAX, -0.0f, std::numeric_limits<float>::denorm_min()})
                    EXPECT_EQ(refusal(PutRealAt(file, at, good)), "");
            }
        }
    }
}

TEST(ProjectFile, EveryTruncationIsRefused)
{
    const Bytes file = BuildOldFile(ProjectVersion);
    // Prefixes of 0, 7, 14 … bytes, all short of the full file: each must be called damaged,
    // neither incompatible nor accepted.
    for (size_t size = 0; size < file.size(); size += 7)
        EXPECT_EQ(RefusalOf(file, size), DamagedProjectText) << size;
}

TEST(ProjectFile, MissingFileIsReportedAndChangesNothing)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject p;
    FillProject(p);
    const Bytes before = Encode(p);
    // The file does not exist: one message is shown and the project is unchanged.
    EXPECT_FALSE(p.LoadFromFile(dir.file("nothing.qx2")));
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(Encode(p), before);
}

TEST(ProjectFile, ListsAreMadeUsableForTheRenderer)
{
    // No surfaces, no clouds and an absurd depth in the file.
    Bytes b = BuildOldFile(ProjectVersion);
    const BlockOffsets o = Offsets();
    // Surfaces start at +49 in a current fractal block, after the count at +41 and the next ID at
    // +45. Everything from there up to the water block is removed.
    const size_t surfacesStart = o.fractal + 49;
    b.erase(b.begin() + static_cast<long>(surfacesStart), b.begin() + static_cast<long>(o.water));
    // Surface count set to 0, depth to 99.
    b = PutI32At(b, o.fractal + 41, 0);
    b = PutI32At(b, o.fractal + 3, 99);
    // Removing the surfaces moves every later block back by shift bytes. The cloud count, at +279
    // of the clouds block, is therefore found at clouds − shift + 279.
    const size_t shift = o.water - surfacesStart;
    const size_t cloudsCount = o.clouds - shift + 279;
    b = PutI32At(b, cloudsCount, 0);
    // Both cloud entries, 325 bytes each, are removed after the count that was set to 0.
    b.erase(b.begin() + static_cast<long>(cloudsCount + 4), b.begin() + static_cast<long>(cloudsCount + 4 + 2 * 325));

    TProject p;
    ReadProject(b.data(), b.size(), p);
    // A depth of 99 is brought down to 4; the -5 below is brought up to 1.
    EXPECT_EQ(p.Fractal.FractalDepth, 4);
    // The surface list is the file's: none is added (the renderer copes with a short list).
    EXPECT_TRUE(p.Fractal.TerrainSurfaces.empty());
    EXPECT_EQ(p.Fractal.TerrainSurfaceCount, 0);
    EXPECT_EQ(p.Fractal.TerrainSurfaceNextID, 9);
    // An empty cloud list gets one layer, with Cover 50.
    ASSERT_EQ(p.Clouds.Items.size(), 1u);
    EXPECT_EQ(p.Clouds.Count, 1);
    EXPECT_EQ(p.Clouds.Items[0].Cover, 50);

    b = PutI32At(b, o.fractal + 3, -5);
    TProject q;
    ReadProject(b.data(), b.size(), q);
    EXPECT_EQ(q.Fractal.FractalDepth, 1);
}

TEST(ProjectFile, ASurfaceListShorterThanTheBandsLoadsAndSavesAsItStands)
{
    // Two surfaces with IDs of their own and a counter beyond them: loading adds nothing, and
    // saving what was loaded gives the same file.
    qxtest::TempDir dir;
    RecordingPrompt prompt;
    TProject original;
    FillProject(original);
    TFractalBlock& f = original.Fractal;
    f.TerrainSurfaces.resize(2);
    f.TerrainSurfaces[0].SurfaceID = 4;
    f.TerrainSurfaces[1].SurfaceID = 11;
    f.TerrainSurfaces[1].ParentID = 4;
    f.TerrainSurfaceCount = 2;
    // A counter beyond the highest ID (11) must survive loading unchanged.
    f.TerrainSurfaceNextID = 17;
    ASSERT_TRUE(original.SaveToFile(dir.file("two.qx2")));

    TProject loaded;
    ASSERT_TRUE(loaded.LoadFromFile(dir.file("two.qx2")));
    EXPECT_TRUE(prompt.shown.empty());
    const TFractalBlock& g = loaded.Fractal;
    ASSERT_EQ(g.TerrainSurfaces.size(), 2u);
    EXPECT_EQ(g.TerrainSurfaceCount, 2);
    EXPECT_EQ(g.TerrainSurfaces[0].SurfaceID, 4);
    EXPECT_EQ(g.TerrainSurfaces[1].SurfaceID, 11);
    EXPECT_EQ(g.TerrainSurfaces[1].ParentID, 4);
    EXPECT_EQ(g.TerrainSurfaceNextID, 17);
    EXPECT_EQ(Encode(loaded), qxtest::ReadFileBytes(dir.file("two.qx2")));
}

TEST(ProjectFile, AllOverlaysDeletedLeaveOneSpareElement)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject p;
    FillProject(p);
    for (TOverlayImage& o : p.Overlays.Items)
        o.Deleted = 1;
    ASSERT_TRUE(p.SaveToFile(dir.file("a.qx2")));
    TProject q;
    ASSERT_TRUE(q.LoadFromFile(dir.file("a.qx2")));
    EXPECT_EQ(q.Overlays.Count, 0);
    // Count is 0, yet the list keeps one element.
    EXPECT_EQ(q.Overlays.Items.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(ProjectFile, FailedSaveKeepsTheOldFile)
{
    qxtest::TempDir dir;
    const std::string target = dir.file("keep.qx2");
    qxtest::WriteFileBytes(target, Bytes{'o', 'l', 'd'});
    TProject p;
    FillProject(p);

    // Skipped when running as root, since permission bits do not stop root's writes.
    if (::geteuid() != 0) {
        // A folder the user cannot write into.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        RecordingPrompt prompt;
        EXPECT_FALSE(p.SaveToFile(target));
        EXPECT_EQ(prompt.shown.size(), 1u);
        // Permissions are restored before checking, so the file can be read and the folder removed
        // later.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(qxtest::ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
    }

    // A disk that fills up in the middle of the file (a file size limit applies to root too).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process unless ignored; while it is
    // ignored, the write fails instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 1000-byte limit, far less than a filled project's file.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RecordingPrompt prompt;
    const bool saved_ok = p.SaveToFile(target);
    // Limit and handler are restored before any expectation, so a failing check cannot leave them
    // in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(qxtest::ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(ProjectFile, AProjectHoldingANumberThatIsNotFiniteIsNotSavedAndTheOldFileStays)
{
    // No file is written that reading would refuse: the save says which value it is, the file
    // saved before stays as it was and no temporary file is left. A value of an entry marked
    // deleted is not written, so it stops nothing.
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        const char* what; // the value as the message names it; empty: the project is saved
        // Puts one non-finite value into an otherwise valid project.
        std::function<void(TProject&)> spoil;
    };
    // Names count list entries from 1: Items[1] is overlay 2, Colors[15] colour 16, Points[2]
    // point 3. A grid cell names its column and row as indexed, so Cells[3][2] is column 3, row 2.
    // Entries are numbered by place in the list, deleted ones included: terrain surface 5 is
    // TerrainSurfaces[4].
    const std::vector<Case> cases = {
        {"grid: height at column 3, row 2", [&](TProject& p) { p.Grid.Cells[3][2].Height = inf; }},
        {"grid: map width", [&](TProject& p) { p.Grid.MapWidth = inf; }},
        {"grid: right edge", [&](TProject& p) { p.Grid.RightGeo = -inf; }},
        {"camera: eye Y", [&](TProject& p) { p.Camera.Eye.Y = float(nan); }},
        {"lighting: sun colour (green)", [&](TProject& p) { p.Lighting.PrimaryLightColor.G = float(inf); }},
        {"overlay 2: transparency", [&](TProject& p) { p.Overlays.Items[1].Transparency = nan; }},
        {"atmosphere: haze floor", [&](TProject& p) { p.Atmosphere.Floor = inf; }},
        {"terrain surface 5: gentlest slope edge", [&](TProject& p) { p.Fractal.TerrainSurfaces[4].MinSlopeEdge = nan; }},
        {"water: emission", [&](TProject& p) { p.Water.Surface.Emission = inf; }},
        {"plant type 1: colour 16 (blue)", [&](TProject& p) { p.Actors.Items[0].Colors[15].B = float(nan); }},
        {"planting rule 2: aspect tolerance", [&](TProject& p) { p.Ecology.Items[1].AspectTolerance = inf; }},
        {"cloud layer 2: offset in Y", [&](TProject& p) { p.Clouds.Items[1].YOffset = nan; }},
        {"terrain layer 1: plant 4 density", [&](TProject& p) { p.TerrainLayers.Items[0].Plants[3].TreeDensity = inf; }},
        {"placed model 2: position X", [&](TProject& p) { p.Models.Items[1].Position.X = float(inf); }},
        {"terrain region 1: point 3 Y", [&](TProject& p) { p.TerrainPolys.Items[0].Points[2].Y = nan; }},
        {"terrain line 2: point 1 X", [&](TProject& p) { p.TerrainLines.Items[1].Points[0].X = -inf; }},
        {"urban plan 1: height size", [&](TProject& p) { p.Urban.Items[0].PlanHeightSize = inf; }},
        {"", [&](TProject& p) { p.Overlays.Items[0].Transparency = nan; }}, // deleted
        {"", [&](TProject& p) { p.TerrainLines.Items[0].Points[0].X = inf; }}, // deleted
    };
    qxtest::TempDir dir;
    const std::string target = dir.file("kept.qx2");
    const Bytes old{'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.what ? c.what : "a deleted entry");
        // The old content is put back before each case.
        qxtest::WriteFileBytes(target, old);
        TProject p;
        FillProject(p);
        c.spoil(p);
        RecordingPrompt prompt;
        const bool saved = p.SaveToFile(target);
        // Deleted entries: the save succeeds and the file loads again.
        if (!*c.what) {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(prompt.shown.empty());
            TProject q;
            EXPECT_TRUE(q.LoadFromFile(target));
            continue;
        }
        EXPECT_FALSE(saved);
        ASSERT_EQ(prompt.shown.size(), 1u);
        // The value name appears in parentheses, and the whole text must match exactly, including
        // the two spaces before the last sentence.
        EXPECT_EQ(prompt.shown[0], "E0050 Project not saved: a value is not a finite number (" + std::string(c.what) +
                                       ").  A file saved before under this name is unchanged");
        EXPECT_EQ(qxtest::ReadFileBytes(target), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
        // Encoding the spoiled project directly must throw ENonFiniteValue whose text is just the
        // value name.
        try {
            Encode(p);
            ADD_FAILURE() << "written";
        } catch (const ENonFiniteValue& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
        }
    }
}

TEST(ProjectFile, SaveReplacesAnExistingFileAndReportsStatus)
{
    // Records operation texts with an op: prefix and step texts as given, and counts busy-cursor
    // on minus off; progress and message pumping are ignored.
    class Sink : public IStatusSink {
    public:
        std::vector<std::string> steps;
        int busy = 0;
        void SetOperationText(const std::string& t) override { steps.push_back("op:" + t); }
        void SetStepText(const std::string& t) override { steps.push_back(t); }
        void SetProgress(int) override {}
        void SetBusyCursor(bool b) override { busy += b ? 1 : -1; }
        void ProcessMessages() override {}
    } sink;
    // The previous sink is put back right after the save, before any assertion can return early.
    IStatusSink* previous = SetStatusSink(&sink);
    qxtest::TempDir dir;
    const std::string target = dir.file("over.qx2");
    // An existing, larger file of 100,000 bytes must be replaced in full, not overwritten in part.
    qxtest::WriteFileBytes(target, Bytes(100000, 0xEE));
    TProject p;
    FillProject(p);
    const bool ok = p.SaveToFile(target);
    SetStatusSink(previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(qxtest::ReadFileBytes(target), Encode(p));
    // The busy cursor was turned on as often as off.
    EXPECT_EQ(sink.busy, 0);
    const std::vector<std::string> expected = {"op:Saving landscape", "Initializing", "Writing grid",
                                               "Writing environment", "Writing terrain models",
                                               "Writing terrain regions", "Writing terrain lines",
                                               "Writing urban plans", "op:", ""};
    EXPECT_EQ(sink.steps, expected);

    sink.steps.clear();
    // The same for loading, whose urban step reads "Reading urban block".
    SetStatusSink(&sink);
    TProject loaded;
    const bool loadedOk = loaded.LoadFromFile(target);
    SetStatusSink(previous);
    ASSERT_TRUE(loadedOk);
    const std::vector<std::string> reading = {"op:Loading landscape", "Initializing", "Reading grid",
                                              "Reading environment", "Reading terrain models",
                                              "Reading terrain regions", "Reading terrain lines",
                                              "Reading urban block", "op:", ""};
    EXPECT_EQ(sink.steps, reading);
    EXPECT_EQ(sink.busy, 0);
}

// ---------------------------------------------------------------------------------------------
// Side tables

TEST(ProjectFile, SideTablesAreNamedFromTheProjectPath)
{
    // In these examples ".qx2" gives way to "2"; a name without it comes back as it is.
    EXPECT_EQ(SideTableBase("/maps/valley.qx2"), "/maps/valley2");
    EXPECT_EQ(SideTableBase("a.qx2"), "a2");
    EXPECT_EQ(SideTableBase("ab"), "ab");
}

TEST(ProjectFile, LoadCreatesMissingSideTablesOnly)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject p;
    // Loading a.qx2 creates a2Obj.dbf of 162 bytes and a2Coord.dbf of 34 + 32 × 8 = 290 bytes
    // beside it.
    ASSERT_TRUE(LoadBytes(p, BuildOldFile(192), dir, "a.qx2"));
    EXPECT_EQ(qxtest::ReadFileBytes(dir.file("a2Obj.dbf")).size(), 162u);
    EXPECT_EQ(qxtest::ReadFileBytes(dir.file("a2Coord.dbf")).size(), 34u + 32u * 8u);

    // Present tables are left alone.
    qxtest::WriteFileBytes(dir.file("a2Obj.dbf"), Bytes{'x'});
    ASSERT_TRUE(p.LoadFromFile(dir.file("a.qx2")));
    EXPECT_EQ(qxtest::ReadFileBytes(dir.file("a2Obj.dbf")), Bytes{'x'});

    // A table that cannot be created does not stop the load.
    std::filesystem::remove(dir.file("a2Obj.dbf"));
    std::filesystem::remove(dir.file("a2Coord.dbf"));
    // A directory in the table's place makes creating it fail; the load must still succeed without
    // any message.
    std::filesystem::create_directory(dir.file("a2Coord.dbf"));
    TProject q;
    EXPECT_TRUE(q.LoadFromFile(dir.file("a.qx2")));
    EXPECT_EQ(q.Header.Name, "Old valley");
    EXPECT_TRUE(prompt.shown.empty());

    // Saving never creates them.
    std::filesystem::remove(dir.file("a2Obj.dbf"));
    // Saving as b.qx2 must create no b2 tables.
    ASSERT_TRUE(q.SaveToFile(dir.file("b.qx2")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b2Obj.dbf")));
}

TEST(ProjectFile, RejectedFileCreatesNoSideTables)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject p;
    // Compatibility 17 is refused before any side table is made.
    EXPECT_FALSE(LoadBytes(p, PutI32At(BuildOldFile(192), 0, 262 | 17 << 16), dir, "a.qx2"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a2Obj.dbf")));
}

} // namespace
