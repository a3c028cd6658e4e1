/*
 * Tests for applying one numbered animation frame from a script's [Path Data] section to a
 * project: FRAME-n sets the camera and path values, and the optional LIGHT-n and CLOUDS-n entries
 * set lighting, sky colours and the first cloud layer. Each test builds a fresh Fixture, applies a
 * frame through ApplyAnimationFrame or TProject::LoadAnimationFrame, and checks both the result
 * code and the project fields. TFixtureState snapshots the serialized project plus the values that
 * serialization leaves out, so a refused frame can be shown to have changed nothing.
 */
#include "project/AnimationFrames.h"
#include "project/projectio.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using R = TProject::TFrameResult;

// What a frame can change (the stored blocks, the unstored path values, the shadows flag), to tell
// that a refused frame changed nothing.
struct TFixtureState {
    std::vector<uint8_t> blocks;
    double path[3];
    uint8_t shadows;
    // Takes the snapshot by serializing the whole project into blocks through WriteProject.
    explicit TFixtureState(TProject& p)
        : path{p.Camera.PathValue1, p.Camera.PathValue2, p.Camera.PathValue3}, shadows(p.ShadowsOutOfDate)
    {
        WriteProject(p, blocks);
    }
    // Builds a second snapshot of the project as it is now and compares it with this one field by
    // field, so any write that a refused frame leaves behind shows up.
    bool Same(TProject& p) const
    {
        const TFixtureState now(p);
        return now.blocks == blocks && std::equal(path, path + 3, now.path) && now.shadows == shadows;
    }
};

struct Fixture {
    TProject p;
    // The grid is 258 by 258 points at a spacing of 30. The shadows flag is cleared so a test can
    // tell whether a LIGHT entry set it.
    Fixture()
    {
        EXPECT_TRUE(p.NewGrid(258, 258, 30.0, 30.0));
        p.ShadowsOutOfDate = 0;
    }
};

TEST(AnimationFrames, FrameMovesCameraFromGeoreferencedPoints)
{
    Fixture f;
    // The nine fields are eye X, Y, Z, target X, Y, Z and the three path values. The "1,5" field
    // shows that a comma is read as the decimal point.
    const TIniFile script("[Path Data]\nFRAME-0=100:50:200:0:40:0:1,5:2:3\n");
    ASSERT_EQ(ApplyAnimationFrame(script, 0, f.p), R::Applied);
    // 7710 is (258 - 1) * 30, the span of the grid. X and Z are shifted by half of it (100 becomes
    // -3755), while the heights Y and the path values are taken unchanged.
    const double half = 7710.0 / 2;
    EXPECT_EQ(f.p.Camera.Eye.X, static_cast<float>(100 - half));
    EXPECT_EQ(f.p.Camera.Eye.Y, 50.0f);
    EXPECT_EQ(f.p.Camera.Eye.Z, static_cast<float>(200 - half));
    EXPECT_EQ(f.p.Camera.Target.X, static_cast<float>(-half));
    EXPECT_EQ(f.p.Camera.Target.Y, 40.0f);
    EXPECT_EQ(f.p.Camera.PathValue1, 1.5);
    EXPECT_EQ(f.p.Camera.PathValue3, 3.0);
    EXPECT_EQ(f.p.ShadowsOutOfDate, 0); // no LIGHT entry
}

TEST(AnimationFrames, LightAndCloudEntries)
{
    Fixture f;
    // LIGHT fields are altitude, azimuth, sky colour, horizon colour and five reals, the last of
    // which is the shadow depth. CLOUDS fields map the second to YOffset and the fifth to Size.
    // Frame 4 gives a 3-field CLOUDS entry and a 2-field LIGHT entry.
    const TIniFile script("[Path Data]\nFRAME-3=0:0:0:0:0:0:0:0:0\nLIGHT-3=45:270:255:65280:0.1:0.2:0.3:0.4:0.5\n"
                          "CLOUDS-3=1.5:2.5:60:30:150\nCLOUDS-4=1:2:3\nFRAME-4=1:1:1:1:1:1:1:1:1\nLIGHT-4=1:2\n");
    ASSERT_EQ(ApplyAnimationFrame(script, 3, f.p), R::Applied);
    EXPECT_EQ(f.p.ShadowsOutOfDate, 1);
    EXPECT_EQ(f.p.Lighting.LightAltitude, 45.0);
    EXPECT_EQ(f.p.Lighting.LightAzimuth, 270.0);
    // Colour 255 sets red to 1, so red is the low byte; 65280 (0xFF00) sets only green.
    EXPECT_EQ(f.p.Atmosphere.SkyColor.R, 1.0f);
    EXPECT_EQ(f.p.Atmosphere.HorizonColor.G, 1.0f);
    EXPECT_EQ(f.p.Atmosphere.HorizonColor.R, 0.0f);
    EXPECT_EQ(f.p.Atmosphere.ShadowDepth, 0.5);
    EXPECT_EQ(f.p.Clouds.Items[0].YOffset, 2.5);
    EXPECT_EQ(f.p.Clouds.Items[0].Size, 150);

    // Entries with the wrong number of fields are left out; the frame still applies.
    f.p.ShadowsOutOfDate = 0;
    ASSERT_EQ(ApplyAnimationFrame(script, 4, f.p), R::Applied);
    // The short entries of frame 4 are skipped, so the frame 3 values stay and the shadows flag
    // stays clear, while Eye.Y shows that FRAME-4 itself applied.
    EXPECT_EQ(f.p.Lighting.LightAltitude, 45.0);
    EXPECT_EQ(f.p.Clouds.Items[0].Size, 150);
    EXPECT_EQ(f.p.ShadowsOutOfDate, 0);
    EXPECT_EQ(f.p.Camera.Eye.Y, 1.0f);
}

TEST(AnimationFrames, LightColoursAboveTwentyFourBitsAreMasked)
{
    // Each value is used as both the sky and the horizon colour. Only the low 24 bits count, as
    // blue, green, red from high byte to low.
    struct Case {
        const char* value;
        float r, g, b;
    } cases[] = {
        {"33488896", 0.0f, 0.0f, 1.0f}, // 0x1FF0000: 0xFF0000, full blue
        {"16777216", 0.0f, 0.0f, 0.0f}, // 0x1000000: black
        {"16777471", 1.0f, 0.0f, 0.0f}, // 0x10000FF: full red
        {"16777215", 1.0f, 1.0f, 1.0f}, // the largest 24-bit value as it stands
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::string text = std::string("[Path Data]\nFRAME-0=1:2:3:4:5:6:7:8:9\nLIGHT-0=10:20:") + c.value + ":" +
                                 c.value + ":0.1:0.2:0.3:0.4:0.5\n";
        ASSERT_EQ(ApplyAnimationFrame(TIniFile(text), 0, f.p), R::Applied) << c.value;
        for (const TFloatColor& colour : {f.p.Atmosphere.SkyColor, f.p.Atmosphere.HorizonColor}) {
            EXPECT_EQ(colour.R, c.r) << c.value;
            EXPECT_EQ(colour.G, c.g) << c.value;
            EXPECT_EQ(colour.B, c.b) << c.value;
        }
        EXPECT_EQ(f.p.Atmosphere.ShadowDepth, 0.5) << c.value; // the fields after the colours apply too
    }
}

TEST(AnimationFrames, MissingAndMalformedFramesChangeNothing)
{
    struct Case {
        const char* name;
        const char* text;
        R result;
    } cases[] = {
        {"no frame", "[Path Data]\nFRAME-1=1:2:3:4:5:6:7:8:9\n", R::Missing},
        {"eight fields", "[Path Data]\nFRAME-0=1:2:3:4:5:6:7:8\n", R::Missing},
        {"empty field dropped", "[Path Data]\nFRAME-0=1:2::3:4:5:6:7:8\n", R::Missing},
        {"no section", "FRAME-0=1:2:3:4:5:6:7:8:9\n", R::Missing},
        {"not a number", "[Path Data]\nFRAME-0=1:2:3:4:x:6:7:8:9\n", R::Malformed},
        {"negative colour", "[Path Data]\nFRAME-0=1:2:3:4:5:6:7:8:9\nLIGHT-0=10:20:-1:0:0:0:0:0:0\n", R::Malformed},
        {"real cloud cover", "[Path Data]\nFRAME-0=1:2:3:4:5:6:7:8:9\nCLOUDS-0=1:2:3.5:4:5\n", R::Malformed},
    };
    for (const Case& c : cases) {
        Fixture f;
        const TCameraBlock camera = f.p.Camera;
        const double altitude = f.p.Lighting.LightAltitude;
        EXPECT_EQ(ApplyAnimationFrame(TIniFile(c.text), 0, f.p), c.result) << c.name;
        EXPECT_EQ(f.p.Camera.Eye.X, camera.Eye.X) << c.name;
        EXPECT_EQ(f.p.Camera.PathValue1, camera.PathValue1) << c.name;
        EXPECT_EQ(f.p.Lighting.LightAltitude, altitude) << c.name;
        EXPECT_EQ(f.p.ShadowsOutOfDate, 0) << c.name;
    }
}

TEST(AnimationFrames, ANumberThatIsNotFiniteInAnyRealFieldRefusesTheFrame)
{
    // Every real field of the three entries in turn; the fields around it are good numbers.
    struct Entry {
        const char* key;
        std::vector<int> realFields; // 0-based
        int fields;
    } entries[] = {
        {"FRAME-0", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9},
        {"LIGHT-0", {0, 1, 4, 5, 6, 7, 8}, 9},
        {"CLOUDS-0", {0, 1}, 5},
    };
    // "1e999" and "-1e400" overflow a double to infinity, so they are refused like the literal
    // spellings.
    const char* values[] = {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "-1e400"};
    // LIGHT fields 2 and 3 are the integer colours and CLOUDS fields 2 to 4 are integers, so they
    // are left out of the real fields tested here.
    for (const Entry& e : entries)
        for (int field : e.realFields)
            for (const char* value : values) {
                std::string entryText;
                for (int i = 0; i < e.fields; ++i) {
                    if (i)
                        entryText += ":";
                    entryText += i == field ? std::string(value) : std::to_string(i + 1);
                }
                std::string text = "[Path Data]\n";
                // A bad LIGHT or CLOUDS entry is tested beside a good FRAME-0, so that the bad
                // entry alone has to cause the refusal.
                if (std::string(e.key) != "FRAME-0")
                    text += "FRAME-0=1:2:3:4:5:6:7:8:9\n";
                text += std::string(e.key) + "=" + entryText + "\n";
                Fixture f;
                const TFixtureState before(f.p);
                EXPECT_EQ(ApplyAnimationFrame(TIniFile(text), 0, f.p), R::Malformed) << text;
                EXPECT_TRUE(before.Same(f.p)) << text;
            }

    // A finite position beyond the range of the singles the camera is stored in is refused too;
    // a large finite sun angle (a double) is taken.
    Fixture f;
    const TFixtureState before(f.p);
    EXPECT_EQ(ApplyAnimationFrame(TIniFile("[Path Data]\nFRAME-0=1e300:2:3:4:5:6:7:8:9\n"), 0, f.p), R::Malformed);
    EXPECT_TRUE(before.Same(f.p));
    EXPECT_EQ(ApplyAnimationFrame(TIniFile("[Path Data]\nFRAME-0=1:2:3:4:5:6:7:8:9\n"
                                           "LIGHT-0=1e300:20:0:0:0.1:0.2:0.3:0.4:0.5\n"),
                                  0, f.p),
              R::Applied);
    EXPECT_EQ(f.p.Lighting.LightAltitude, 1e300);
}

TEST(AnimationFrames, LoadFromScriptFile)
{
    qxtest::TempDir dir;
    // The CRLF line endings must parse like plain newlines.
    qxtest::WriteFileText(dir.file("a.srp"), "[Path Data]\r\nFRAME-0=1:2:3:4:5:6:7:8:9\r\n");
    Fixture f;
    EXPECT_EQ(f.p.LoadAnimationFrame(dir.file("a.srp"), 0), R::Applied);
    EXPECT_EQ(f.p.Camera.Eye.Y, 2.0f);
    // Both a frame number absent from the script and a file that does not exist give Missing, not
    // an error.
    EXPECT_EQ(f.p.LoadAnimationFrame(dir.file("a.srp"), 1), R::Missing);
    EXPECT_EQ(f.p.LoadAnimationFrame(dir.file("none.srp"), 0), R::Missing);
}

} // namespace
