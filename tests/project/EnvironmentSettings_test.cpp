/*
 * Checks that a project's environment settings survive the trip through an INI file: a project is
 * exported, either to disk or into a TIniFile through WriteEnvironmentSettings, then read back
 * through ImportEnvironmentSettings, the per-section imports or the Read*Settings functions.
 * Results are compared by the project's whole binary encoding from WriteProject, so one comparison
 * covers every field, including those the INI does not carry. RecordingPrompt collects the
 * messages shown to the user, so a success can be checked to show none and a refused import or
 * failed export to show one each. TempDir holds the files each test writes.
 */
#include "project/EnvironmentSettings.h"
#include "project/Messages.h"
#include "project/projectio.h"
#include "support/TestSupport.h"
#include "support/MessageLog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using RecordingPrompt = qxtest::TInstalledMessageLog;

// Serialises the whole project, so two projects compare equal only if every saved field matches.
std::vector<uint8_t> Encode(TProject& p)
{
    std::vector<uint8_t> out;
    WriteProject(p, out);
    return out;
}

// Colours whose channels are exact multiples of 1/255, so they survive the 24-bit form.
TFloatColor Exact(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

// Moves carried fields away from a fresh project's values, so an export that drops or swaps a
// field shows up as an encoding difference.
void Vary(TProject& p)
{
    p.Atmosphere.SkyColor = Exact(10, 20, 30);
    p.Atmosphere.DecayColor = Exact(40, 50, 60);
    // Fourteen significant digits: the real must come back exactly, which needs the fifteen digits
    // FormatReal writes.
    p.Atmosphere.Infinity = 12345.678901234;
    p.Atmosphere.MistHeight = 0.33;
    p.Lighting.AmbientLightColor = Exact(1, 2, 3);
    p.Lighting.SunSize = 7.25;
    p.Clouds.Items[0].Draw = 0;
    p.Clouds.Items[0].Density = 77;
    p.Clouds.Items[0].CloudColor2 = Exact(200, 100, 0);
    p.Clouds.Items[0].YOffset = -3.5;
    p.Fractal.BaseTerrainBias = 12;
    // A copy of surface 0 becomes the fourth entry, index 3; the reference is taken only after
    // push_back, which may reallocate the list.
    p.Fractal.TerrainSurfaces.push_back(p.Fractal.TerrainSurfaces[0]);
    TTerrainSurface& s = p.Fractal.TerrainSurfaces[3];
    s.SurfaceID = 3;
    s.ParentID = 0;
    // The name holds '=' so that only the first '=' on the line may split key from value.
    s.SurfaceName = "Meadow = green";
    s.MinSlope = 1;
    s.MaxSlopeEdge = 2.5;
    s.Bumpiness = 4.75;
    s.Material.Shininess = 17;
    s.Material.SecondaryColor = Exact(9, 8, 7);
    // Count and next ID are kept in step with the list by hand, as the export reads them.
    p.Fractal.TerrainSurfaceCount = 4;
    p.Fractal.TerrainSurfaceNextID = 4;
    p.Water.WaterTurbulance = 33;
    p.Water.Surface.Emission = 0.125;
    p.Water.Surface.PrimaryColor = Exact(0, 64, 128);
    // Every other carried colour exact as well, so that only field mix-ups can differ.
    int k = 0;
    // k runs on through the surfaces below, so no two colours share channels: the fifth here is
    // (5, 10, 15) and the surfaces start at 6, 7. Two swapped colours therefore change the
    // encoding.
    for (TFloatColor* c : {&p.Atmosphere.HorizonColor, &p.Atmosphere.FogColor, &p.Lighting.PrimaryLightColor,
                           &p.Clouds.Items[0].CloudColor1, &p.Water.Surface.SecondaryColor}) {
        ++k;
        *c = Exact(k, 2 * k, 3 * k);
    }
    for (TTerrainSurface& t : p.Fractal.TerrainSurfaces) {
        t.Material.PrimaryColor = Exact(++k, 100, 50);
        t.Material.SecondaryColor = Exact(++k, 50, 100);
    }
}

TEST(EnvironmentSettings, ExportThenImportKeepsEveryCarriedField)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject source;
    Vary(source);
    source.Header.Name = "Alps";
    // The header name is written under [Environment] but is not read back, as the check below
    // shows.
    ASSERT_TRUE(source.ExportEnvironmentSettings(dir.file("env.ini")));

    TProject target;
    ASSERT_TRUE(target.ImportEnvironmentSettings(dir.file("env.ini")));
    EXPECT_TRUE(prompt.shown.empty());
    // What is carried now matches; what is not carried (the header name, seeds) is untouched.
    EXPECT_NE(target.Header.Name, "Alps");
    target.Header.Name = source.Header.Name;
    // With the name copied over, equal encodings mean every other field was carried or left alone.
    EXPECT_EQ(Encode(target), Encode(source));

    const std::string text = qxtest::ReadFileText(dir.file("env.ini"));
    // The exact lines: surface keys are prefixed with their index, water-surface keys with
    // "Water-", a name holding '=' is written as it stands, and the real keeps every digit.
    for (const char* line : {"[Environment]\nName=Alps\n", "WaterTurbulance=33\n", "3-Bumpiness=4.75\n",
                             "Water-Emission=0.125\n", "3-SurfaceName=Meadow = green\n", "Infinity=12345.678901234\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Sections are written in a fixed order: Environment before Atmosphere, Fractal before
    // Lighting, Lighting before Water.
    EXPECT_LT(text.find("[Environment]"), text.find("[Atmosphere]"));
    EXPECT_LT(text.find("[Fractal]"), text.find("[Lighting]"));
    EXPECT_LT(text.find("[Lighting]"), text.find("[Water]"));
}

TEST(EnvironmentSettings, ColoursCarryTwentyFourBitsAndAlphaOne)
{
    TProject p;
    p.Atmosphere.FogColor = {1.0f, 0.5f, 0.0f, 0.25f};
    TIniFile ini;
    WriteEnvironmentSettings(ini, p);
    EXPECT_EQ(ini.ReadInteger("Atmosphere", "FogColor", -1), 255 + 256 * 127);
    ReadAtmosphereSettings(ini, p.Atmosphere, p.Lighting);
    EXPECT_EQ(p.Atmosphere.FogColor.G, 127 / 255.0f);
    EXPECT_EQ(p.Atmosphere.FogColor.A, 1.0f);
}

// Exporting over an existing file replaces carried keys where they stand (WaveHeight 1 becomes the
// default 3), keeps unknown sections and keys, and adds missing keys after the section's last key.
// rfind at 0 checks that the text starts with this.
TEST(EnvironmentSettings, ExportKeepsTheRestOfAnExistingFile)
{
    qxtest::TempDir dir;
    qxtest::WriteFileText(dir.file("env.ini"), "[Notes]\nAuthor=me\n[Water]\nWaveHeight=1\nExtra=x\n");
    TProject p;
    ASSERT_TRUE(p.ExportEnvironmentSettings(dir.file("env.ini")));
    const std::string text = qxtest::ReadFileText(dir.file("env.ini"));
    EXPECT_EQ(text.rfind("[Notes]\nAuthor=me\n[Water]\nWaveHeight=3\nExtra=x\nWaveLength=3\n", 0), 0u) << text;
}

// The water-surface keys come in two forms, "Water-0--Name" and "Water-Name". Shininess is only in
// the first form; Roughness is in both, and the second is used. "9,5" is read with the comma as a
// decimal point.
TEST(EnvironmentSettings, AFileWithOnlyWaterChangesOnlyTheWater)
{
    qxtest::TempDir dir;
    qxtest::WriteFileText(dir.file("w.ini"), "[Water]\nWaveHeight=9,5\nWater-0--Shininess=4\nWater-0--Roughness=1\n"
                                             "Water-Roughness=2\nWater-PrimaryColor=255\n");
    TProject p, untouched;
    ASSERT_TRUE(p.ImportEnvironmentSettings(dir.file("w.ini")));
    EXPECT_EQ(p.Water.WaveHeight, 9.5);
    EXPECT_EQ(p.Water.Surface.Shininess, 4);      // only the first form has it
    EXPECT_EQ(p.Water.Surface.Roughness, 2.0);    // the second form wins
    EXPECT_EQ(p.Water.Surface.PrimaryColor.R, 1.0f);
    // With the water copied back, equal encodings show that no other section changed.
    p.Water = untouched.Water;
    EXPECT_EQ(Encode(p), Encode(untouched));
}

// TerrainSurfaceCount sets the list length. 3 drops the fourth surface; 5 regrows it from the keys
// still in the ini, while index 4 has no keys and keeps zero fields.
TEST(EnvironmentSettings, SurfaceCountShortensOrGrowsTheList)
{
    TProject p;
    Vary(p);
    TIniFile ini;
    WriteEnvironmentSettings(ini, p);
    ini.WriteInteger("Fractal", "TerrainSurfaceCount", 3);
    std::string error;
    ASSERT_TRUE(ReadFractalSettings(ini, p.Fractal, error));
    EXPECT_EQ(p.Fractal.TerrainSurfaces.size(), 3u);

    ini.WriteInteger("Fractal", "TerrainSurfaceCount", 5);
    ASSERT_TRUE(ReadFractalSettings(ini, p.Fractal, error));
    ASSERT_EQ(p.Fractal.TerrainSurfaces.size(), 5u);
    EXPECT_EQ(p.Fractal.TerrainSurfaces[3].SurfaceName, "Meadow = green"); // keys of surface 3 are there
    EXPECT_EQ(p.Fractal.TerrainSurfaces[4].SurfaceName, "");                // a new entry without keys stays zero
    EXPECT_EQ(p.Fractal.TerrainSurfaces[4].Coverage, 0.0);
}

// Each case makes the Fractal section unusable: a negative or oversized count, a surface that is
// its own parent, or two surfaces that are each other's parent. Both imports return false and each
// shows one message. Ambient from [Atmosphere] is still applied, and TreeLine=5 from the refused
// section is not.
TEST(EnvironmentSettings, UnusableFractalSectionsApplyNothingButTheOtherSectionsApply)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    struct Case {
        const char* name;
        const char* fractal;
    } cases[] = {
        {"negative count", "TerrainSurfaceCount=-1\n"},
        {"huge count", "TerrainSurfaceCount=2000000000\n"},
        {"own parent", "0-ParentID=0\n"},
        {"parent cycle", "1-ParentID=2\n2-ParentID=1\n"},
    };
    for (const Case& c : cases) {
        qxtest::WriteFileText(dir.file("f.ini"), std::string("[Atmosphere]\nAmbient=0.99\n[Fractal]\nTreeLine=5\n") +
                                                     c.fractal);
        TProject p, expected;
        expected.Atmosphere.Ambient = 0.99; // the refused Fractal section does not stop the Atmosphere
        prompt.shown.clear();
        EXPECT_FALSE(p.ImportEnvironmentSettings(dir.file("f.ini"))) << c.name;
        EXPECT_FALSE(p.ImportFractalSettings(dir.file("f.ini"))) << c.name;
        EXPECT_EQ(prompt.shown.size(), 2u) << c.name;
        EXPECT_EQ(Encode(p), Encode(expected)) << c.name;
    }
}

// The count of 2 decides how many surfaces are read, although the file has keys for five. IDs and
// the next ID are taken from the file as they stand, even when they differ from the index.
TEST(EnvironmentSettings, TwoSurfacesAreTakenAsTheyStandAndExportedAgain)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    std::string text = "[Atmosphere]\nAmbient=0.42\n[Fractal]\nTreeLine=7\nTerrainSurfaceCount=2\nTerrainSurfaceNextID=9\n";
    for (int i = 0; i < 5; ++i)
        text += std::to_string(i) + "-SurfaceName=From file " + std::to_string(i) + "\n" + std::to_string(i) +
                "-SurfaceID=" + std::to_string(i + 3) + "\n" + std::to_string(i) + "-ParentID=-1\n";
    text += "[Water]\nWaterTurbulance=61\n";
    qxtest::WriteFileText(dir.file("t.ini"), text);

    TProject p;
    EXPECT_TRUE(p.ImportEnvironmentSettings(dir.file("t.ini")));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(p.Atmosphere.Ambient, 0.42);
    EXPECT_EQ(p.Fractal.TreeLine, 7);
    EXPECT_EQ(p.Water.WaterTurbulance, 61);
    // The list takes the two surfaces it holds (the keys of 2 to 4 are ignored) and nothing more:
    // the renderer copes with a list shorter than the three bands.
    const auto& surfaces = p.Fractal.TerrainSurfaces;
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(p.Fractal.TerrainSurfaceCount, 2);
    EXPECT_EQ(surfaces[0].SurfaceName, "From file 0");
    EXPECT_EQ(surfaces[1].SurfaceName, "From file 1");
    EXPECT_EQ(surfaces[0].SurfaceID, 3);
    EXPECT_EQ(surfaces[1].SurfaceID, 4);
    EXPECT_EQ(p.Fractal.TerrainSurfaceNextID, 9);

    // Exported again, the file says the same.
    ASSERT_TRUE(p.ExportEnvironmentSettings(dir.file("again.ini")));
    TIniFile again;
    ASSERT_TRUE(again.LoadFromFile(dir.file("again.ini")));
    EXPECT_EQ(again.ReadInteger("Fractal", "TerrainSurfaceCount", -1), 2);
    EXPECT_EQ(again.ReadInteger("Fractal", "TerrainSurfaceNextID", -1), 9);
    EXPECT_EQ(again.ReadInteger("Fractal", "1-SurfaceID", -1), 4);
    // Value gives nothing for a key that is absent, so the re-export wrote no third surface.
    EXPECT_FALSE(again.Value("Fractal", "2-SurfaceName"));

    // A count of 0 leaves no surface.
    qxtest::WriteFileText(dir.file("z.ini"), "[Fractal]\nTerrainSurfaceCount=0\n");
    TProject q;
    // A count of 0 is accepted and empties the list.
    EXPECT_TRUE(q.ImportFractalSettings(dir.file("z.ini")));
    EXPECT_TRUE(q.Fractal.TerrainSurfaces.empty());
    EXPECT_EQ(q.Fractal.TerrainSurfaceCount, 0);
}

// The export skips deleted surfaces and renumbers the rest by position, so the live fifth surface
// (ID 7) is written as index 3.
TEST(EnvironmentSettings, WhatIsExportedComesBackLiveAndDeletedSurfacesStayGone)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    // Five surfaces; the fourth (a child) deleted in the editor, the fifth live.
    TProject source;
    Vary(source);
    TFractalBlock& f = source.Fractal;
    // The copy of surface 1 keeps its fields; ID 7 and parent 1 make it a child of surface 1.
    f.TerrainSurfaces.push_back(f.TerrainSurfaces[1]);
    f.TerrainSurfaces[4].SurfaceID = 7;
    f.TerrainSurfaces[4].ParentID = 1;
    f.TerrainSurfaces[4].SurfaceName = "Scree";
    f.TerrainSurfaces[3].Deleted = 1;
    f.TerrainSurfaceCount = 5;
    f.TerrainSurfaceNextID = 8;
    ASSERT_TRUE(source.ExportEnvironmentSettings(dir.file("env.ini")));

    // The deleted surface is not exported: a fresh project gets the four live ones, in order.
    TProject fresh;
    ASSERT_TRUE(fresh.ImportEnvironmentSettings(dir.file("env.ini")));
    const TFractalBlock& g = fresh.Fractal;
    ASSERT_EQ(g.TerrainSurfaces.size(), 4u);
    EXPECT_EQ(g.TerrainSurfaceCount, 4);
    EXPECT_EQ(g.TerrainSurfaceNextID, 8);
    const int32_t ids[] = {0, 1, 2, 7};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g.TerrainSurfaces[i].SurfaceID, ids[i]) << i;
        EXPECT_EQ(g.TerrainSurfaces[i].Deleted, 0) << i;
    }
    EXPECT_EQ(g.TerrainSurfaces[3].SurfaceName, "Scree");

    // Imported onto a project whose fourth entry the user had deleted, the surface is live and
    // the project saves it.
    TProject open;
    Vary(open);
    open.Fractal.TerrainSurfaces[3].Deleted = 1;
    // Importing over an entry that is marked deleted overwrites it and clears Deleted, so the
    // project save keeps it.
    ASSERT_TRUE(open.ImportFractalSettings(dir.file("env.ini")));
    EXPECT_EQ(open.Fractal.TerrainSurfaces[3].Deleted, 0);
    std::vector<uint8_t> file = Encode(open);
    TProject reopened;
    ReadProject(file.data(), file.size(), reopened);
    ASSERT_EQ(reopened.Fractal.TerrainSurfaceCount, 4);
    EXPECT_EQ(reopened.Fractal.TerrainSurfaces[3].SurfaceName, "Scree");
    EXPECT_EQ(reopened.Fractal.TerrainSurfaces[3].SurfaceID, 7);
    EXPECT_TRUE(prompt.shown.empty());
}

// Every exported key except the names is given, one at a time, each non-finite or overflowing
// value. Reading into a project that already holds the clean values must leave its encoding
// unchanged, so a bad number counts as missing and the current value stays.
TEST(EnvironmentSettings, AValueThatIsNotAFiniteNumberIsReadAsNoValue)
{
    // Every key the export writes (but the names, which are text) in turn holds a value that is not
    // a finite number: reading the file into a project that holds the file's look changes nothing.
    TProject source;
    Vary(source);
    TIniFile clean;
    WriteEnvironmentSettings(clean, source);
    const auto readAll = [](const TIniFile& ini, TProject& p) {
        std::string error;
        ReadAtmosphereSettings(ini, p.Atmosphere, p.Lighting);
        EXPECT_TRUE(ReadCloudSettings(ini, p.Clouds, error)) << error;
        EXPECT_TRUE(ReadFractalSettings(ini, p.Fractal, error)) << error;
        ReadWaterSettings(ini, p.Water);
    };
    TProject target;
    // The clean read sets the look that every damaged read must keep.
    readAll(clean, target);
    const std::vector<uint8_t> look = Encode(target);

    std::vector<std::pair<std::string, std::string>> keys; // section, key
    std::string section;
    std::istringstream lines(clean.Text());
    // Keys are gathered from the written text: a "[...]" line starts a section, and any other line
    // with '=' gives a key. Names and the [Environment] section are left out.
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line.front() == '[')
            section = line.substr(1, line.find(']') - 1);
        else if (const size_t eq = line.find('='); eq != std::string::npos && section != "Environment" &&
                                                   line.find("-SurfaceName") == std::string::npos)
            keys.emplace_back(section, line.substr(0, eq));
    }
    // Guards against a parse that found almost no keys, which would make the loop below prove
    // nothing.
    ASSERT_GT(keys.size(), 100u);
    for (const auto& [sectionName, key] : keys)
        for (const char* value : {"nan", "-NaN", "inf", "-Infinity", "1e999", "-1e400"}) {
            TIniFile damaged = clean;
            damaged.WriteString(sectionName, key, value);
            readAll(damaged, target);
            EXPECT_EQ(Encode(target), look) << sectionName << " " << key << "=" << value;
        }
}

// Each section import reads only its own sections: the cloud import leaves Ambient alone, and the
// atmosphere import reads both [Atmosphere] and [Lighting].
TEST(EnvironmentSettings, SectionImportsReadTheirOwnSections)
{
    qxtest::TempDir dir;
    qxtest::WriteFileText(dir.file("all.ini"), "[Atmosphere]\nAmbient=0.5\n[Lighting]\nSunSize=3\n[Cloud]\nCover-0=9\n"
                                               "[Fractal]\nTreeLine=11\n[Water]\nWindDirection=90\n");
    TProject p;
    ASSERT_TRUE(p.ImportCloudSettings(dir.file("all.ini")));
    EXPECT_EQ(p.Clouds.Items[0].Cover, 9);
    EXPECT_NE(p.Atmosphere.Ambient, 0.5);
    ASSERT_TRUE(p.ImportAtmosphereSettings(dir.file("all.ini")));
    EXPECT_EQ(p.Atmosphere.Ambient, 0.5);
    EXPECT_EQ(p.Lighting.SunSize, 3.0);
    EXPECT_NE(p.Fractal.TreeLine, 11);
    ASSERT_TRUE(p.ImportFractalSettings(dir.file("all.ini")));
    EXPECT_EQ(p.Fractal.TreeLine, 11);
    ASSERT_TRUE(p.ImportWaterSettings(dir.file("all.ini")));
    EXPECT_EQ(p.Water.WindDirection, 90);
}

// A name cut to 255 bytes when read ends in blanks. The export must keep them, so reading the
// value back does not trim them away.
TEST(EnvironmentSettings, ASurfaceNameCutInsideBlanksComesBackWhole)
{
    // What the environment template fuzz target found: a Windows-1252 template whose surface name,
    // cut to 255 bytes when read, ends inside a run of blanks; exporting and importing it again
    // must not lose them.
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    qxtest::WriteFileText(dir.file("t.ini"), "[Fractal]\nTerrainSurfaceCount=1\n0-SurfaceName=Above Sno" +
                                                 std::string(100, '\xFF') + std::string(50, ' ') + "wline\n");
    TProject p;
    ASSERT_TRUE(p.ImportFractalSettings(dir.file("t.ini")));
    const std::string name = p.Fractal.TerrainSurfaces.at(0).SurfaceName;
    ASSERT_EQ(name.size(), 255u);
    EXPECT_EQ(name.back(), ' ');
    ASSERT_TRUE(p.ExportEnvironmentSettings(dir.file("out.ini")));
    TProject q;
    ASSERT_TRUE(q.ImportFractalSettings(dir.file("out.ini")));
    EXPECT_EQ(q.Fractal.TerrainSurfaces.at(0).SurfaceName, name);
    EXPECT_TRUE(prompt.shown.empty());
}

// A missing folder fails at saving. A channel of 2.0 has no 24-bit value, and that export fails
// before any file is written, so none exists afterwards. Each failure shows one message.
TEST(EnvironmentSettings, ExportFailuresAreReported)
{
    RecordingPrompt prompt;
    qxtest::TempDir dir;
    TProject p;
    EXPECT_FALSE(p.ExportEnvironmentSettings(dir.file("missing/env.ini")));
    p.Atmosphere.SkyColor.R = 2.0f; // no 24-bit value
    EXPECT_FALSE(p.ExportEnvironmentSettings(dir.file("env.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("env.ini")));
    EXPECT_EQ(prompt.shown.size(), 2u);
}

} // namespace
