/*
 * Checks how a plant is drawn in OpenGL. One of three shape files is chosen from the plant's
 * height on the screen. Triangles are coloured from the actor's palette, then shaded by the sun
 * and blended with haze. Parsed shapes are cached per file and seed, and plants can be batched or
 * split across bands. Each test builds a fresh TPlant against the fixture's project and temporary
 * .ls files. Drawing tests run inside a GL context and set the projection with Ortho or
 * Perspective before any plant call.
 */
#include "render/GLPlant.h"

#include "platform/GLEntryPoints.h"
#include "platform/LSystem.h"
#include "project/MathUtils.h"
#include "project/Project.h"
#include "render/GLBands.h"
#include "render/GLPanel.h"
#include "render/rrColors.h"
#include "support/TestSupport.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Each test gets a new project with one actor and a temporary directory holding four shape files.
// Those files differ only in their last line, so the expected triangle counts tell them apart.
class PlantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = new TProject();
        project->Atmosphere.Ambient = 1.0; // lit colour = palette colour unless a test says otherwise
        project->Atmosphere.Diffuse = 0.0;
        // The plant reads colours from actor 0, so Items and Count must both say one actor is
        // present.
        project->Actors.Items.resize(1);
        project->Actors.Count = 1;
        // The counts grow by four triangles per F, so a fourth F gives 16, as a later cache test
        // expects.
        qxtest::WriteFileText(dir.file("far.ls"), "0\n90\n50\nF\n");      // 4 triangles
        qxtest::WriteFileText(dir.file("mid.ls"), "0\n90\n50\nFF\n");     // 8
        qxtest::WriteFileText(dir.file("near.ls"), "0\n90\n50\nFFF\n");   // 12
        qxtest::WriteFileText(dir.file("flat.ls"), "0\n90\n50\n&{.f+.f+.}\n"); // no height at all
    }
    void TearDown() override
    {
        delete project;
        // Each test may open its own GL context, so the libraries are unloaded after every test
        // rather than once.
        UnloadOpenGLLibraries();
    }
    void Files(TPlant& plant)
    {
        // The plant is given the address of the fixture's pointer, not the project itself. The
        // file names carry no .ls extension.
        plant.SetProject(&project);
        plant.FarFile = dir.file("far");
        plant.MidFile = dir.file("mid");
        plant.NearFile = dir.file("near");
    }
    void WithContext(int width, int height, const std::function<void()>& body) { qxtest::WithGLContext(width, height, body); }
    // Window coordinates equal world x and y.
    static void Ortho(int size)
    {
        // With a viewport and ortho box of the same size, one world unit is one pixel. A plant of
        // height h at scale 1 is h pixels tall on the screen.
        const TGLEntryPoints& gl = GL();
        gl.glViewport(0, 0, size, size);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(0, size, 0, size, -100, 100);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        // Depth, lighting and texturing are off, so pixels show exactly the colours the plant code
        // sets. Clearing to black makes any lit pixel count as drawn.
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_LIGHTING);
        gl.glDisable(GL_TEXTURE_2D);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    // The camera sits at z 10 looking at the origin, so a point at z 20 lies behind it.
    static void Perspective(int size)
    {
        const TGLEntryPoints& gl = GL();
        gl.glViewport(0, 0, size, size);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.gluPerspective(60, 1, 0.1, 100);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.gluLookAt(0, 0, 10, 0, 0, 0, 0, 1, 0);
    }
    // glFinish makes sure drawing has finished before the read. Only red, green and blue are
    // returned, so comparisons ignore alpha.
    static std::array<int, 3> Pixel(int x, int y)
    {
        const TGLEntryPoints& gl = GL();
        gl.glFinish();
        unsigned char p[4] = {};
        gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    // The screen size measured the slow way, with OpenGL feedback.
    static double FeedbackSize(const TVector3& p, double height)
    {
        // The two points, base and top, are sent in feedback mode, so nothing is drawn and GL
        // reports the window position of each point that survives clipping.
        const TGLEntryPoints& gl = GL();
        GLfloat buffer[8] = {};
        gl.glFeedbackBuffer(8, GL_3D, buffer);
        gl.glRenderMode(GL_FEEDBACK);
        gl.glBegin(GL_POINTS);
        gl.glVertex3f(p.X, p.Y, p.Z);
        gl.glVertex3f(p.X, float(p.Y + height), p.Z);
        gl.glEnd();
        const int n = gl.glRenderMode(GL_RENDER);
        std::vector<float> ys;
        // In GL_3D feedback each point is four floats: token, x, y, z. Index i + 2 is therefore
        // the window y.
        for (int i = 0; i + 4 <= n; i += 4)
            if (buffer[i] == GL_POINT_TOKEN) ys.push_back(buffer[i + 2]);
        // Both points visible: the size is the distance between their window y values.
        if (ys.size() == 2) return std::fabs(ys[0] - ys[1]);
        // Only one point visible gives 256 in place of a measured size, and none visible gives 0.
        // These are the values the test expects from EstimateScreenSize for a top outside the view
        // and for a point behind the camera.
        return ys.size() == 1 ? 256.0 : 0.0;
    }

    qxtest::TempDir dir;
    TProject* project = nullptr;
};

// Under Ortho(256) at scale 1 the screen height equals the given height. The test then expects
// nothing to load up to 0.5, far below 16, mid from 16 up to just under 32, and near from 32.
TEST_F(PlantTest, FileIsChosenByTheHeightOnTheScreen)
{
    struct Case {
        double height;
        const char* file; // nullptr: nothing loaded
        int triangles;
    };
    // The pairs 15.9 and 16, and 31.9 and 32, sit on either side of each switch point.
    const Case cases[] = {
        {0.4, nullptr, 0}, {0.5, nullptr, 0}, {10, "far", 4}, {15.9, "far", 4}, {16, "mid", 8},
        {20, "mid", 8},    {31.9, "mid", 8},  {32, "near", 12}, {100, "near", 12},
    };
    WithContext(256, 256, [&] {
        Ortho(256);
        for (const Case& c : cases) {
            TPlant plant;
            Files(plant);
            // The two empty vectors are the haze colour and haze amount. The 1.0 is passed as the
            // same argument that the later tests set to 0.8 or 0.9.
            plant.DrawPlant(MakeVector3(100, 10, 0), {}, {}, 1.0, c.height);
            if (!c.file) {
                EXPECT_EQ(plant.CurrentShape(), nullptr) << c.height;
                // Nothing may be parsed when the plant is too small, not even the far file.
                EXPECT_EQ(plant.ParserRuns(), 0) << c.height;
                continue;
            }
            ASSERT_NE(plant.CurrentShape(), nullptr) << c.height;
            EXPECT_EQ(plant.CurrentFile(), dir.file(c.file)) << c.height;
            EXPECT_EQ(plant.CurrentShape()->Count(), c.triangles) << c.height;
        }
        // An empty name keeps the shape drawn last.
        TPlant plant;
        // Height 40 loads the near file first.
        Files(plant);
        plant.DrawPlant(MakeVector3(100, 10, 0), {}, {}, 1.0, 40);
        // Height 20 would pick the mid file. With its name cleared the plant keeps the near shape,
        // and the test expects no error.
        plant.MidFile.clear();
        plant.DrawPlant(MakeVector3(100, 10, 0), {}, {}, 1.0, 20);
        EXPECT_EQ(plant.CurrentFile(), dir.file("near"));
    });
}

// Each measured size must match the feedback measurement within 1e-3. The cases behind the camera
// and partly outside the view also check the exact values 0 and 256.
TEST_F(PlantTest, ScreenSizeAgreesWithFeedbackInFrontBehindAndHalfIn)
{
    struct Case {
        TVector3 point;
        double height;
        double expected; // < 0: anything in the view
    };
    const Case cases[] = {
        {{0, 0, 0}, 1, -1},     // both points in view
        {{1, -2, 3}, 2.5, -1},
        {{0, 0, 20}, 1, 0},     // behind the camera
        {{0, 0, 0}, 1000, 256}, // the top leaves the view volume
    };
    WithContext(200, 200, [&] {
        Perspective(200);
        TPlant plant;
        Files(plant);
        for (const Case& c : cases) {
            // One plant is reused across all cases, so EstimateScreenSize keeps no state that
            // changes between calls.
            const double size = plant.EstimateScreenSize(c.point, c.height);
            EXPECT_NEAR(size, FeedbackSize(c.point, c.height), 1e-3) << c.height;
            if (c.expected >= 0) {
                EXPECT_EQ(size, c.expected) << c.height;
            }
        }
        // A plant behind the camera draws the shape it already has; a half-visible one the near file.
        plant.DrawPlant(MakeVector3(0, 0, 0), {}, {}, 1.0, 1000);
        // Height 1000 with its top out of view yields 256, which is at or above 32, so the near
        // file is used.
        EXPECT_EQ(plant.CurrentFile(), dir.file("near"));
        plant.FarFile = dir.file("flat");
        // A point at z 20 is behind the camera, so its size is 0. The flat far file must not be
        // parsed, and the near shape stays current.
        plant.DrawPlant(MakeVector3(0, 0, 20), {}, {}, 1.0, 1);
        EXPECT_EQ(plant.CurrentFile(), dir.file("near"));
        // Only the near file was ever parsed, so the count stays at one.
        EXPECT_EQ(plant.ParserRuns(), 1);
    });
}

// Runs without a GL context: palette lookup and colour variation need only the project.
TEST_F(PlantTest, PaletteLookupsAndVariation)
{
    TPlant plant;
    plant.SetProject(&project);
    // Indices outside 0..15, here -1 and 16, give mid grey. Indices 0 and 15 are the ends of the
    // valid range.
    for (auto [index, grey] : {std::pair{-1, true}, std::pair{0, false}, std::pair{15, false}, std::pair{16, true}}) {
        TFloatRGB c;
        plant.GetPlantColor(index, c);
        if (grey) {
            EXPECT_FLOAT_EQ(c.R, 0.5f);
            EXPECT_FLOAT_EQ(c.G, 0.5f);
            EXPECT_FLOAT_EQ(c.B, 0.5f);
        } else {
            EXPECT_FLOAT_EQ(c.B, plant.Palette[index].B);
        }
    }
    TActor& actor = project->Actors.Items[0];
    // Colour c gets red c/15, so the 16 entries run from 0 to 1.
    for (int c = 0; c < 16; ++c) actor.Colors[c] = {c / 15.0f, 0.6f, 0.2f};
    actor.Colors[3] = {1.5f, -0.5f, 0.3f}; // outside 0 .. 1: clamped, not an error
    // With every variability left at its default, the test expects the palette to copy the actor's
    // colours exactly, except where a channel must be clamped.
    plant.VaryPlantColor(0, MakeVector3(12.3f, 4.5f, 6.7f));
    for (int c = 0; c < 16; ++c) {
        if (c == 3) continue;
        EXPECT_NEAR(plant.Palette[c].R, actor.Colors[c].R, 1e-5) << c;
        EXPECT_NEAR(plant.Palette[c].G, actor.Colors[c].G, 1e-5) << c;
        EXPECT_NEAR(plant.Palette[c].B, actor.Colors[c].B, 1e-5) << c;
    }
    // Red 1.5 is clamped to 1 and green -0.5 to 0.
    EXPECT_NEAR(plant.Palette[3].R, 1.0, 1e-5);
    EXPECT_NEAR(plant.Palette[3].G, 0.0, 1e-5);

    // Hue varies alone: every colour keeps its lightness, some change.
    actor.HueVariability = 0.3;
    // Counts the colours whose red moved by more than 1e-3 across three positions. At least one
    // must have moved, so hue variation cannot be a no-op.
    int changed = 0;
    for (float x : {0.13f, 0.41f, 0.77f}) {
        // Only x changes between the three positions.
        plant.VaryPlantColor(0, MakeVector3(x, 0.29f, 0.58f));
        for (int c = 1; c < 15; ++c) {
            if (c == 3) continue;
            TColorTriple in, out;
            RGBToHLS({actor.Colors[c].R, actor.Colors[c].G, actor.Colors[c].B}, in);
            RGBToHLS({plant.Palette[c].R, plant.Palette[c].G, plant.Palette[c].B}, out);
            // Index 1 in the HLS triple is compared, and its colours must stay equal. Entries 0,
            // 15 and the clamped 3 are skipped.
            EXPECT_NEAR(out[1], in[1], 1e-5) << c;
            changed += std::fabs(plant.Palette[c].R - actor.Colors[c].R) > 1e-3;
        }
    }
    EXPECT_GT(changed, 0);
    // An index that names no plant type keeps the palette.
    const TFloatRGB before = plant.Palette[7];
    // The project has a single actor, so 1 is past the end and -1 is below it. Both calls must
    // leave the palette alone.
    plant.VaryPlantColor(1, MakeVector3(0.5f, 0.5f, 0.5f));
    plant.VaryPlantColor(-1, MakeVector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(plant.Palette[7].R, before.R);
}

TEST_F(PlantTest, ShadingLightsBothFacesAlikeAndHazeBlends)
{
    TPlant plant;
    plant.SetProject(&project);
    project->Atmosphere.Ambient = 0.2;
    project->Atmosphere.Diffuse = 0.8;
    // The engine's sun: horizontal part (sin Az, -cos Az), vertical part cos(altitude).
    const TVector3 sun = TPlant::SunDirectionFor(0, 0);
    EXPECT_NEAR(sun.X, 0.0, 1e-6);
    EXPECT_NEAR(sun.Y, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(sun.Z, -std::sqrt(0.5), 1e-6);
    const TFloatRGB c{0.5f, 1.0f, 0.25f};
    // The light weights are ambient 0.2 and diffuse 0.8. A normal facing the sun gets ambient plus
    // half the diffuse: green 1.0 becomes 0.2 + 0.4 = 0.6.
    const TFloatRGB up = plant.ShadePlantColour(c, sun, sun, 1.0);
    // The reversed normal must light the same as the facing one, so the back of a leaf looks like
    // its front.
    const TFloatRGB down = plant.ShadePlantColour(c, ScaleVector(sun, -1.0), sun, 1.0);
    const TFloatRGB side = plant.ShadePlantColour(c, {1, 0, 0}, sun, 1.0);
    EXPECT_NEAR(up.G, 0.2 + 0.8 * 0.5, 1e-6);
    EXPECT_FLOAT_EQ(up.R, down.R);
    // A normal at right angles to the sun gets only the ambient share, 0.2.
    EXPECT_NEAR(side.G, 0.2, 1e-6);
    plant.HazeColour[0] = 1.0f;
    plant.HazeAmount[0] = 0.5f;
    plant.HazeAmount[1] = 2.0f; // blends past the haze colour are clamped
    const TFloatRGB hazed = plant.ApplyHaze({0.2f, 0.8f, 0.4f});
    // Red moves halfway from 0.2 toward 1.0, giving 0.6. Green, blended twice as far as the haze
    // colour, falls below 0 and is clamped. Blue has no haze amount set and keeps 0.4.
    EXPECT_NEAR(hazed.R, 0.6, 1e-6);
    EXPECT_FLOAT_EQ(hazed.G, 0.0f);
    EXPECT_FLOAT_EQ(hazed.B, 0.4f);
}

TEST_F(PlantTest, PlantAppearsInThePictureInItsColourAndHaze)
{
    // With ambient 1 and diffuse 0 the drawn colour is the palette colour: 0.2, 0.6, 0.4 times 255
    // gives about 51, 153, 102.
    project->Actors.Items[0].Colors[0] = {0.2f, 0.6f, 0.4f};
    WithContext(64, 64, [&] {
        Ortho(64);
        TPlant plant;
        Files(plant);
        plant.VaryPlantColor(0, MakeVector3(1, 2, 3));
        const GLboolean culledBefore = GL().glIsEnabled(GL_CULL_FACE);
        // The trunk rises from y 10 to 50 at x 32. The test reads inside it at y 30, above it at y
        // 55, and beside it at x 5.
        plant.DrawPlant(MakeVector3(32, 10, 0), {}, {}, 1.0, 40); // near file: a trunk 40 high
        // DrawPlant must leave face culling as it found it, off here and on in the second draw.
        EXPECT_EQ(GL().glIsEnabled(GL_CULL_FACE), culledBefore);
        const auto trunk = Pixel(32, 30);
        EXPECT_NEAR(trunk[0], 51, 2);
        EXPECT_NEAR(trunk[1], 153, 2);
        EXPECT_NEAR(trunk[2], 102, 2);
        EXPECT_EQ(Pixel(32, 55), (std::array<int, 3>{0, 0, 0})); // above the top
        EXPECT_EQ(Pixel(5, 30), (std::array<int, 3>{0, 0, 0}));  // beside it

        GL().glEnable(GL_CULL_FACE);
        // Haze red with amount 1 in every channel replaces the colour entirely, so the trunk reads
        // pure red even with culling switched on.
        plant.DrawPlant(MakeVector3(32, 10, 0), MakeVector3(1, 0, 0), MakeVector3(1, 1, 1), 1.0, 40);
        EXPECT_TRUE(GL().glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(Pixel(32, 30), (std::array<int, 3>{255, 0, 0}));
    });
}

// The batch of triangles draws the same picture as one GL_POLYGON per polygon.
TEST_F(PlantTest, BatchedTrianglesDrawTheSamePictureAsOnePolygonEach)
{
    // A bush with branches and colour changes, large enough to hold more than 50 triangles of
    // varied colours.
    qxtest::WriteFileText(dir.file("bush.ls"), "3\n35\n30\nF\nF=F[+F'~][-F''~][&F~]\n");
    project->Atmosphere.Ambient = 0.3;
    project->Atmosphere.Diffuse = 0.9;
    project->Lighting.LightAzimuth = 40;
    project->Lighting.LightAltitude = 35;
    for (int c = 0; c < 16; ++c) project->Actors.Items[0].Colors[c] = {c / 16.0f, 0.7f, 1 - c / 16.0f};
    WithContext(128, 128, [&] {
        const TGLEntryPoints& gl = GL();
        auto read = [&] {
            gl.glFinish();
            std::vector<unsigned char> pixels(128 * 128 * 4);
            gl.glReadPixels(0, 0, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        };
        Ortho(128);
        TPlant plant;
        Files(plant);
        // Height 100 picks the near file, now replaced by the bush.
        plant.NearFile = dir.file("bush");
        plant.VaryPlantColor(0, MakeVector3(3, 4, 5));
        const TVector3 at = MakeVector3(64, 10, 0), haze = MakeVector3(0.2f, 0.3f, 0.9f), amount = MakeVector3(0.3f, 0.2f, 0.1f);
        plant.DrawPlant(at, haze, amount, 0.8, 100);
        const auto batched = read();
        const TPlantShape* shape = plant.CurrentShape();
        ASSERT_NE(shape, nullptr);
        ASSERT_GT(shape->Count(), 50);

        Ortho(128);
        // The manual redraw scales the shape so its Extent becomes height 100. It uses the same
        // sun, shading and haze the plant used, with 0.8 passed as the light argument.
        const float k = float(100 / shape->Extent);
        const TVector3 sun = TPlant::SunDirectionFor(40, 35);
        for (int i = 0; i < shape->Count(); ++i) {
            TFloatRGB base;
            plant.GetPlantColor(shape->Colours[i], base);
            const float* t = &shape->Vertices[i * 9];
            const TVector3 normal = TriangleNormal(MakeVector3(t[0], t[1], t[2]), MakeVector3(t[3], t[4], t[5]),
                                                   MakeVector3(t[6], t[7], t[8]));
            // Each triangle's flat normal goes through ShadePlantColour and then ApplyHaze. The
            // batch must produce these exact colours for the pictures to match byte for byte.
            const TFloatRGB c = plant.ApplyHaze(plant.ShadePlantColour(base, normal, sun, 0.8));
            gl.glBegin(GL_POLYGON);
            gl.glColor3f(c.R, c.G, c.B);
            for (int j = 0; j < 3; ++j) {
                const float* v = &shape->Vertices[i * 9 + j * 3];
                gl.glVertex3f(at.X + v[0] * k, at.Y + v[1] * k, at.Z + v[2] * k);
            }
            gl.glEnd();
        }
        const auto single = read();
        int lit = 0;
        // More than 100 lit pixels ensures the match is not just two empty pictures.
        for (size_t i = 0; i < batched.size(); i += 4) lit += batched[i] + batched[i + 1] + batched[i + 2] > 0;
        EXPECT_GT(lit, 100);
        EXPECT_TRUE(batched == single);
    });
}

// A file that cannot be read is tried only once. A file with no height is cached but draws
// nothing.
TEST_F(PlantTest, BadAndFlatFilesDrawNothingAndAreReadOnce)
{
    WithContext(64, 64, [&] {
        Ortho(64);
        TPlant plant;
        Files(plant);
        plant.NearFile = dir.file("missing");
        for (int i = 0; i < 10; ++i) plant.DrawPlant(MakeVector3(32, 10, 0), {}, {}, 1.0, 40);
        EXPECT_EQ(plant.CurrentShape(), nullptr);
        // Ten draws of a missing file parse it once, so the failure itself is remembered.
        EXPECT_EQ(plant.ParserRuns(), 1);
        plant.NearFile = dir.file("flat");
        plant.DrawPlant(MakeVector3(32, 10, 0), {}, {}, 1.0, 40);
        ASSERT_NE(plant.CurrentShape(), nullptr);
        // An Extent of 0 must not be used to scale the shape. Every sampled pixel must stay black.
        EXPECT_EQ(plant.CurrentShape()->Extent, 0.0f);
        for (int x = 0; x < 64; x += 4)
            for (int y = 0; y < 64; y += 4) ASSERT_EQ(Pixel(x, y), (std::array<int, 3>{0, 0, 0}));
        // A forest of one file whose rules leave nothing to chance expands it once.
        plant.NearFile = dir.file("NEAR"); // found whatever the case
        // Fixes the random generator so the 60 draws are repeatable.
        SetRandSeed(5);
        for (int i = 0; i < 60; ++i) plant.DrawPlant(MakeVector3(32, 10, 0), {}, {}, 1.0, 40);
        // One run each for the missing, flat and upper-case near files. The near file has no
        // random rules, so 60 plants share a single expansion.
        EXPECT_EQ(plant.ParserRuns(), 3);
        ASSERT_NE(plant.CurrentShape(), nullptr);
        EXPECT_EQ(plant.CurrentShape()->Count(), 12);
    });
}

// A stochastic file: every plant its own seed from the shared generator, so two plants differ;
// the cache gives exactly the shapes the parser grows for each seed.
TEST_F(PlantTest, EveryPlantGrowsFromItsOwnSeedAndTheCacheGivesTheSamePlants)
{
    // The repeated A rules make the file stochastic, so each seed may grow a different plant.
    qxtest::WriteFileText(dir.file("wild.ls"), "5\n30\n20\nA\nA=F[+A]\nA=F[-A]A\nA=F[&A][^A]\n@\n");
    WithContext(64, 64, [&] {
        Ortho(64);
        TPlant plant;
        Files(plant);
        plant.NearFile = dir.file("wild");
        SetRandSeed(11);
        std::vector<std::vector<float>> drawn;
        for (int i = 0; i < 8; ++i) {
            plant.DrawPlant(MakeVector3(32, 10, 0), {}, {}, 1.0, 40);
            ASSERT_NE(plant.CurrentShape(), nullptr);
            drawn.push_back(plant.CurrentShape()->Vertices);
        }
        // Eight plants with eight seeds mean eight parser runs, with no reuse between them.
        EXPECT_EQ(plant.ParserRuns(), 8);
        int different = 0;
        for (size_t i = 1; i < drawn.size(); ++i) different += drawn[i] != drawn[0];
        // At least five of the seven later plants must differ from the first.
        EXPECT_GE(different, 5);
        // The seeds were the generator's next eight draws below 2147483647.
        SetRandSeed(11);
        for (const auto& vertices : drawn) {
            // Replays the same eight draws after reseeding with 11, then parses each seed
            // directly.
            const int32_t seed = Random(2147483647);
            auto buf = std::make_unique<TLParserBuffer>();
            ASSERT_TRUE(getLParserData((dir.file("wild") + ".ls").c_str(), seed, 0, buf.get()));
            // Each triangle takes nine floats in Vertices.
            ASSERT_EQ(vertices.size(), size_t(buf->Count) * 9);
            const TLParserPolygon& last = buf->Polygons[buf->Count - 1];
            // The last float triple in Vertices is matched against the parser's last polygon's
            // third vertex: first float to its component 0, last float to its component 1.
            EXPECT_EQ(vertices[vertices.size() - 3], last.Vertices[2][0]);
            EXPECT_EQ(vertices[vertices.size() - 1], last.Vertices[2][1]);
        }
    });

    // The same seeds through a cache, a cache that keeps nothing, and one that must evict.
    TPlantShapeCache kept, none(0), small(40);
    // Seeds and files repeat in this list, so the kept cache reuses entries while the small one
    // has to evict them.
    struct Case { const char* file; int32_t seed; };
    const Case cases[] = {{"wild", 1}, {"wild", 2}, {"wild", 1}, {"near", 7}, {"wild", 99}, {"near", 8},
                          {"wild", 2}, {"wild", 123456789}, {"wild", 1}, {"near", 7}};
    // Every cache must return a shape whose vertices, colours and extent match the cache of size
    // 0, which parses each time.
    for (const Case& c : cases) {
        const auto a = kept.Shape(dir.file(c.file), c.seed);
        const auto b = none.Shape(dir.file(c.file), c.seed);
        const auto d = small.Shape(dir.file(c.file), c.seed);
        ASSERT_TRUE(a && b && d) << c.file << c.seed;
        EXPECT_EQ(a->Vertices, b->Vertices) << c.file << c.seed;
        EXPECT_EQ(a->Colours, b->Colours) << c.file << c.seed;
        EXPECT_EQ(d->Vertices, b->Vertices) << c.file << c.seed;
        EXPECT_EQ(a->Extent, b->Extent) << c.file << c.seed;
    }
    // Near has no random rules, so its seeds 7 and 8 share one entry: 4 wild plus 1 near gives 5.
    EXPECT_EQ(kept.Shapes(), 5u); // wild 1, 2, 99, 123456789; near once for every seed
    EXPECT_EQ(none.Shapes(), 0u);
    // The small cache is limited to 40 triangles in total.
    EXPECT_LE(small.Triangles(), 40u + 0u);
    bool parsed = true;
    // Seed 2 of wild is already cached, so the optional flag reports that no parse happened.
    kept.Shape(dir.file("wild"), 2, &parsed);
    EXPECT_FALSE(parsed);

    // An edited file grows anew; an unchanged one is kept.
    kept.ForgetChangedFiles();
    EXPECT_EQ(kept.Shapes(), 5u);
    qxtest::WriteFileText(dir.file("near.ls"), "0\n90\n50\nFFFF\n");
    kept.ForgetChangedFiles();
    // Rewriting near.ls drops its one entry, leaving the four wild shapes. The next request
    // reparses and gets four F, that is 16 triangles.
    EXPECT_EQ(kept.Shapes(), 4u);
    EXPECT_EQ(kept.Shape(dir.file("near"), 7)->Count(), 16);
}

// Plants gathered into one batch draw the picture of drawing them one by one, overlaps included.
TEST_F(PlantTest, ABatchOfPlantsDrawsThePictureOfDrawingThemOneByOne)
{
    // Colour changes in the rules give the triangles different palette entries.
    qxtest::WriteFileText(dir.file("wild.ls"), "4\n30\n30\nA\nA=F[+'~A]\nA=F[-''~A]A\nA=F[&A][^'~A]\n@\n");
    project->Atmosphere.Ambient = 0.4;
    project->Atmosphere.Diffuse = 0.8;
    project->Lighting.LightAzimuth = 120;
    project->Lighting.LightAltitude = 50;
    for (int c = 0; c < 16; ++c) project->Actors.Items[0].Colors[c] = {c / 16.0f, 0.6f, 1 - c / 20.0f};
    struct Spot { TVector3 at; double height; };
    // The spots overlap at different depths. The last one, at height 0.2, is too small to draw at
    // all.
    const Spot spots[] = {{MakeVector3(30, 5, 0), 60}, {MakeVector3(40, 8, 10), 70}, {MakeVector3(80, 2, -20), 90},
                          {MakeVector3(60, 30, 5), 8}, {MakeVector3(100, 12, 30), 25}, {MakeVector3(50, 10, 0), 0.2}};
    WithContext(128, 128, [&] {
        const TGLEntryPoints& gl = GL();
        // Both passes use the same seed, palette variation and depth test. In the one-by-one pass
        // the batch stays empty and its Draw does nothing.
        auto draw = [&](bool batched) {
            Ortho(128);
            gl.glEnable(GL_DEPTH_TEST);
            gl.glClear(GL_DEPTH_BUFFER_BIT);
            TPlant plant;
            Files(plant);
            // Near and mid both use the wild file, so the larger plants draw stochastic shapes.
            plant.NearFile = plant.MidFile = dir.file("wild");
            TPlantBatch batch;
            SetRandSeed(77);
            for (const Spot& s : spots) {
                plant.VaryPlantColor(0, s.at);
                const TVector3 haze = MakeVector3(0.7f, 0.8f, 0.9f), amount = MakeVector3(0.1f, 0.2f, 0.3f);
                if (batched)
                    plant.AddPlant(batch, s.at, haze, amount, 0.9, s.height);
                else
                    plant.DrawPlant(s.at, haze, amount, 0.9, s.height);
            }
            // Only AddPlant fills the batch; DrawPlant draws at once.
            EXPECT_EQ(batch.VertexCount() > 0, batched);
            batch.Draw();
            // Draw empties the batch, so it can be filled again.
            EXPECT_EQ(batch.VertexCount(), 0u);
            gl.glFinish();
            std::vector<unsigned char> pixels(128 * 128 * 4);
            gl.glReadPixels(0, 0, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            gl.glDisable(GL_DEPTH_TEST);
            return pixels;
        };
        const auto single = draw(false);
        const auto batched = draw(true);
        int lit = 0;
        for (size_t i = 0; i < single.size(); i += 4) lit += single[i] + single[i + 1] + single[i + 2] > 0;
        EXPECT_GT(lit, 500);
        EXPECT_TRUE(single == batched);
        // After drawing, the batch must switch the vertex and colour client arrays back off.
        EXPECT_FALSE(gl.glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(gl.glIsEnabled(GL_COLOR_ARRAY));
    });
}

// Drawn in bands, a plant's shape is held until every band it reaches has made its triangles: a
// band far behind holds only the shapes of its own columns, and together the bands draw the
// picture the whole picture's run draws.
TEST_F(PlantTest, BandsLetGoOfAPlantOnceEveryBandItReachesHasDrawnIt)
{
    WithContext(64, 64, [&] {
        TPlant plant;
        Files(plant);
        struct Spot {
            float X;
            uint32_t Triangles;
        };
        // Left of the middle, right of it, across it, and off the picture.
        const Spot spots[] = {{8, 100}, {56, 200}, {32, 400}, {300, 800}};
        // Each plant is placed at height 20 and given a fixed triangle count from the table. The
        // four counts add up to 1500. If a counter is passed, it holds the sum of the counts of
        // plants still kept.
        const auto work = [&](std::shared_ptr<std::atomic<int64_t>> held) {
            std::vector<TPlantDrawing> drawings;
            std::vector<uint32_t> counts;
            for (const Spot& s : spots) {
                TPlantDrawing d;
                EXPECT_TRUE(plant.PlacePlant(MakeVector3(s.X, 10, 0), {}, {}, 1.0, 20, d));
                drawings.push_back(std::move(d));
                counts.push_back(s.Triangles);
            }
            // Prepare runs before any band, and then held shows all 1500.
            std::unique_ptr<TBandWork> w = PlantsBandWork(std::move(drawings), std::move(counts), std::move(held));
            w->Prepare();
            return w;
        };
        const auto picture = [] {
            std::vector<unsigned char> pixels(64 * 64 * 4);
            GL().glFinish();
            GL().glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        };
        Ortho(64);
        TGLBand whole;
        // One band covering all 64 columns draws the reference picture, with no counter.
        whole.Width = whole.Right = whole.Height = 64;
        work(nullptr)->Run(whole);
        const auto expected = picture();
        int lit = 0;
        for (size_t i = 0; i < expected.size(); i += 4) lit += expected[i] + expected[i + 1] + expected[i + 2] > 0;
        EXPECT_GT(lit, 100);

        Ortho(64);
        auto held = std::make_shared<std::atomic<int64_t>>(0);
        std::unique_ptr<TBandWork> w = work(held);
        EXPECT_EQ(held->load(), 1500);
        TGLBand bands[2];
        for (int k = 0; k < 2; ++k) {
            bands[k].Index = k;
            bands[k].Width = bands[k].Height = 64;
            // Two bands split the picture at column 32.
            bands[k].Edges = {0, 32, 64};
            bands[k].Left = bands[k].Edges[k];
            bands[k].Right = bands[k].Edges[k + 1];
        }
        // The left band releases the plant at x 8 and the one at x 300, which lies off the
        // picture: 1500 - 100 - 800 = 600.
        w->Run(bands[0]);
        EXPECT_EQ(held->load(), 600); // the right one and the one across wait for the right band
        w->Run(bands[1]);
        // The right band releases the plant at x 56 and the one across column 32, leaving nothing
        // held.
        EXPECT_EQ(held->load(), 0);
        // The two bands together must produce the exact pixels of the whole-picture run.
        EXPECT_TRUE(picture() == expected);
        w.reset();
        EXPECT_EQ(held->load(), 0);

        // A work let go of before every band ran it gives back what it held.
        w = work(held);
        // Running only the right band releases 200 and 800, so 100 + 400 = 500 is still held.
        w->Run(bands[1]);
        EXPECT_EQ(held->load(), 500);
        w.reset();
        // Destroying the work returns the rest of what it held.
        EXPECT_EQ(held->load(), 0);
    });
}

} // namespace
