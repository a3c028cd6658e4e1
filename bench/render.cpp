// The landscape renderer off screen: a project file or a seeded synthetic landscape, the time of
// each stage, the quads drawn, the completion text, and the floor measured in the same run and
// context (the same number of triangles drawn as one vertex array) with the ratio to it. Then the
// textured floor: the same triangles with as many texels uploaded as the render uploaded, in the
// texture sizes it used and in as many uploads and draws, and the ratio of the first and of the
// last render to it. Before the first render it prepares what the program prepares in the
// background once its main window shows, and the panel's context, and says how long that took
// (not counted in any render); each render's page faults tell how much memory it touched for the
// first time.
// Needs a display (run under xvfb-run).
//
//   render [PROJECT.qx2 | --synthetic N] [--depth D] [--size WxH] [--out FILE.bmp]
//          [--repeat N] [--plants] [--shipped-plants] [--forest TYPE] [--oak-forest DIR] [--alike]
//          [--save FILE.qx2] [--window] [--project-plants] [--threads N] [--bands N] [--compare-bands N]
//
// --repeat N renders N times in one process and prints each render's peak resident memory.
// --plants plants a wood of our own tree over half the land, renders without and then with the
// plants (N times each) and ends with the ratio of the two render times.
// --shipped-plants grows every plant type of the plants folder beside the program on the synthetic
// landscape, each in a strip of its own terrain layer, and counts the triangles each type adds.
// --forest TYPE grows the plant type TYPE of the plants folder beside the program as a user sets
// up a forest: a vegetation layer (made as the terrain layers editor makes one) planting it at
// density 50 per 10000 square world units, painted over most of the land.
// --oak-forest DIR writes a plant type of our own into DIR, a large oak (its near file grows some
// 3,500 triangles, differently from every seed), and grows it as --forest does, the trees four grid
// spacings tall: on the synthetic landscape of 129 x 129 vertices a dense forest whose trees stand
// 50 to 120 pixels tall in a picture of 1436 x 885. With --save the project keeps DIR as its plants
// folder:
//   render --synthetic 129 --depth 3 --oak-forest DIR --save DIR/forest.qx2
// With --alike the near file grows the same oak from every seed (its limbs fork one way only).
// --project-plants renders the project's own vegetation as a user waits for it, in one process: the
// first render with plants (after what the program prepares once its windows show), the later
// renders with plants and the same render without plants (N times each), the plants drawn and their
// triangles, the cores kept busy (CPU time over wall time), and the one-context plant floor: every
// plant triangle of a render drawn as vertex arrays with their colours through one context, timed
// alone. It ends with the lines "plants over their one-context floor = P", P = (first render with
// plants - render without plants) / floor, and "forest first / later = F".
// --save FILE.qx2 writes the project, with every option above applied, and renders nothing (not
// with --plants, whose plant files live in a temporary folder).
// --window renders the same project at the same depth and size through the fractal renderer
// window inside a main window (its message pumping, status bar, progress and partial pictures, the
// read-back of the finished picture) and through the engine alone, alternately, N times each after
// the window's first render (the one a user waits for: the window shown, what the program prepares
// once its main window shows prepared) and one warm-up render of the engine; it prints both median
// times, whether the two pictures agree, the window's first render time (with the page faults it
// took, and the most any later render took) and its ratio to the median of its later ones, and
// ends with the line "window / engine = R". For each of the window's renders it prints the longest
// time it went without letting messages run (from the start of the render to its first pump,
// between two pumps, from the last pump to its end) and how its meter moved, and before the last
// line the longest of them all. The window draws as a new installation does (off the window), the
// engine alone in as many bands (--bands); --out saves the window's picture. Settings are kept in a
// temporary folder, never the user's.
// --threads N shades the texels on N threads (1: one by one in drawing order; default: every core;
// --window always uses every core).
// --bands N lets a picture be drawn in at most N bands, each by a context of its own (1: in one
// context; default 0, as many as the renderer window's), when its plants are many, as the renderer
// window draws; each render says how many bands drew it.
// --compare-bands N renders the scene the other options give in one context and in bands (as many
// as --bands says), alternately, each way in N processes of its own that render --repeat times (3
// when not given; with --plants only the renders with plants count), and prints each process's
// render times and peak memory, then the medians, and ends with the line
// "bands / one context: time T, peak memory M": the median render time in bands over the one in
// one context, and the same for the processes' peak resident memory.
#include "editors/Actors.h"
#include "editors/EditorPattern.h"
#include "editors/Terrain.h"
#include "platform/GLEntryPoints.h"
#include "platform/ProcessMemory.h"
#include "project/MathUtils.h"
#include "project/Project.h"
#include "project/WinReg.h"
#include "render/FractalRender.h"
#include "render/FractalRendererEngine.h"
#include "render/GLBands.h"
#include "render/GLPanel.h"
#include "render/ParallelFor.h"
#include "render/RenderPreparation.h"
#include "render/SyntheticLandscape.h"
#include "render/TexelAtlas.h"
#include "shell/Main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using TVertexPointer = void (*)(GLint, GLenum, GLsizei, const void*);
using TClientState = void (*)(GLenum);
using TDrawArrays = void (*)(GLenum, GLint, GLsizei);

int Usage()
{
    std::fprintf(stderr, "usage: render [PROJECT.qx2 | --synthetic N] [--depth D] [--size WxH] [--out FILE.bmp]"
                         " [--repeat N] [--plants] [--shipped-plants] [--forest TYPE] [--oak-forest DIR] [--alike]"
                         " [--save FILE.qx2] [--window] [--project-plants] [--threads N] [--bands N]"
                         " [--compare-bands N]\n");
    return 2;
}

// Plant types named "<type>_far.ls", "<type>_mid.ls", "<type>_near.ls" with the colour file
// "<type>.ini" in folder; each grows in a strip of the map of its own vegetation layer, the strips
// side by side across the camera's view. Returns the type names.
std::vector<std::string> AddPlantStrips(TProject& p, const std::string& folder)
{
    std::vector<std::string> types;
    for (const QString& f : QDir(QString::fromStdString(folder)).entryList({"*_near.ls"}, QDir::Files, QDir::Name))
        types.push_back(f.left(f.size() - 8).toStdString());
    p.Actors.Directory = folder;
    const int n = static_cast<int>(types.size());
    for (int i = 0; i < n; ++i) {
        TActor& actor = p.Actors.Items[AddPlantType(p.Actors)];
        actor.Name = types[i];
        actor.FarActorSource = types[i] + "_far.ls";
        actor.MidActorSource = types[i] + "_mid.ls";
        actor.NearActorSource = types[i] + "_near.ls";
        std::string error;
        if (!LoadPlantColors(actor, folder + types[i] + ".ini", &error))
            std::fprintf(stderr, "%s: no colours (%s)\n", types[i].c_str(), error.c_str());
        actor.HueVariability = actor.BrightnessVariability = 0.1;

        TTerrainLayer layer;
        layer.ID = p.TerrainLayers.NextID++;
        layer.Name = types[i];
        layer.LayerType = ltVegetation;
        layer.Visible = 1;
        layer.DrawPlants = 1;
        // Trees stand a little over a grid spacing tall, bushes a third of that.
        const bool bush = types[i].find("bush") != std::string::npos;
        layer.Plants[0].TreeID = actor.ID;
        layer.Plants[0].TreeSize = p.Grid.SpacingX * (bush ? 0.4 : 1.2);
        layer.Plants[0].TreeDensity = bush ? 6.0 : 3.0;
        AppendInUse(p.TerrainLayers.Count, p.TerrainLayers.Items, layer);

        TTerrainPoly strip;
        strip.ID = p.TerrainPolys.NextID++;
        strip.TerrainLayerID = layer.ID;
        const double x0 = double(i) / n, x1 = double(i + 1) / n;
        strip.Points = {{x0, 0.0}, {x1, 0.0}, {x1, 1.0}, {x0, 1.0}};
        strip.PointCount = 4;
        AppendInUse(p.TerrainPolys.Count, p.TerrainPolys.Items, strip);
    }
    p.Fractal.DrawNoModels = 0;
    return types;
}

// The forest of --forest: plant type `type` of folder at density 50 in a vegetation layer painted
// over the land but a margin of a twentieth on each side, the plants `size` world units tall (0:
// the size the terrain layers editor gives a new layer). False when the type has no files there.
bool AddForest(TProject& p, const std::string& folder, const std::string& type, double size = 0)
{
    const std::string far = type + "_far.ls", mid = type + "_mid.ls", near = type + "_near.ls";
    if (!QFile::exists(QString::fromStdString(folder + near)))
        return false;
    p.Actors.Directory = folder;
    TActor& actor = p.Actors.Items[AddPlantType(p.Actors)];
    actor.Name = type;
    actor.FarActorSource = far;
    actor.MidActorSource = mid;
    actor.NearActorSource = near;
    std::string error;
    if (!LoadPlantColors(actor, folder + type + ".ini", &error))
        std::fprintf(stderr, "%s: no colours (%s)\n", type.c_str(), error.c_str());

    // The layer as the terrain layers editor adds it (its default plant size), then the choices.
    TTerrainLayer& layer = p.TerrainLayers.Items[AddTerrainLayer(p, ltVegetation)];
    layer.Name = type + " forest";
    layer.DrawPlants = 1;
    layer.Plants[0].TreeID = actor.ID;
    layer.Plants[0].TreeDensity = 50.0;
    if (size > 0)
        layer.Plants[0].TreeSize = size;

    TTerrainPoly region;
    region.ID = p.TerrainPolys.NextID++;
    region.TerrainLayerID = layer.ID;
    region.Points = {{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}};
    region.PointCount = 4;
    AppendInUse(p.TerrainPolys.Count, p.TerrainPolys.Items, region);
    p.Fractal.DrawNoModels = 0;
    return true;
}

// The oak of --oak-forest, a plant type of our own: a stout trunk splitting into four limbs that
// fork in two at every step with a tuft of leaves at each fork; the near view grows some 3,500
// triangles and, like the middle view, differently from every seed.
const char* const kOakNear = R"(# Oak, near view: a stout trunk that splits into four spreading limbs; every limb forks in two
# at each step and carries a tuft of leaves at every fork, which fills out a broad, low crown.
# A limb forks one of two ways, so no two oaks are alike.
6          # generations
30         # turning angle
16         # limb thickness, percent of the segment length
FF[&&A]////[&&A]////[&&A]////[&&A]
A=!"F[+TA][-TA]
A=!"F[&TA]//[^TA]
T=[&'~][^'~][+'~][-'~][//'~]
@
)";
const char* const kOakMid = R"(# Oak, middle view: the near oak's trunk and four limbs, forking for fewer steps, with a tuft of
# three leaves at every fork. A limb forks one of two ways, as in the near view.
4          # generations
30         # turning angle
16         # limb thickness, percent of the segment length
FF[&&A]////[&&A]////[&&A]////[&&A]
A=!"F[+TA][-TA]
A=!"F[&TA]//[^TA]
T=[&'~][^'~][+'~]
@
)";
const char* const kOakFar = R"(# Oak, far view: the trunk, four limbs forking twice, and a leaf at every fork: the broad crown
# without its detail. Every seed grows the same tree.
3          # generations
30         # turning angle
16         # limb thickness, percent of the segment length
FF[&&A]////[&&A]////[&&A]////[&&A]
A=!"F[+TA][-TA]
T=['~]
@
)";
// Writes the oak's three files and its colours into folder ("oak_far.ls", "oak_mid.ls",
// "oak_near.ls", "oak.ini"); alike: the near file without the second way a limb forks.
bool WriteOak(const std::string& folder, bool alike)
{
    std::string nearOak = kOakNear;
    if (alike) {
        const std::string secondWay = "A=!\"F[&TA]//[^TA]\n";
        nearOak.erase(nearOak.find(secondWay), secondWay.size());
    }
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out.flush());
    };
    std::string colours = "[Plant Colors]\n";
    for (int n = 0; n < 16; ++n) {
        // Colour 0 bark brown; the others greens, darker to lighter.
        const int r = n == 0 ? 92 : 40 + 4 * n, g = n == 0 ? 64 : 90 + 8 * n, b = n == 0 ? 40 : 30 + 2 * n;
        colours += "Color" + std::to_string(n) + "=" + std::to_string(r + 256 * g + 65536 * b) + "\n";
    }
    return QDir().mkpath(QString::fromStdString(folder)) && write("oak_far.ls", kOakFar) &&
           write("oak_mid.ls", kOakMid) && write("oak_near.ls", nearOak) && write("oak.ini", colours);
}

// The main window's status sink with the times its pumps let messages run: the longest stretch
// without one while a render runs (its start and end count as pumps), over all renders watched
// and in the last one; and the meter's values in the last render.
class TPumpWatch final : public IStatusSink {
public:
    using TClock = std::chrono::steady_clock;
    explicit TPumpWatch(IStatusSink& inner) : inner_(inner) {}
    void SetOperationText(const std::string& text) override { inner_.SetOperationText(text); }
    void SetStepText(const std::string& text) override { inner_.SetStepText(text); }
    void SetProgress(int percent) override
    {
        if (percent > 0 && (meter_.empty() || meter_.back() != percent))
            meter_.push_back(percent);
        inner_.SetProgress(percent);
    }
    void SetBusyCursor(bool busy) override { inner_.SetBusyCursor(busy); }
    void ProcessMessages() override
    {
        Mark();
        inner_.ProcessMessages();
        last_ = TClock::now(); // the time the messages took is no wait
    }
    void Start()
    {
        last_ = TClock::now();
        render_ = 0;
        meter_.clear();
    }
    void Stop() { Mark(); }
    double LongestMs() const { return longest_ * 1000.0; }
    double RenderLongestMs() const { return render_ * 1000.0; }
    // The meter's values in the last render, each different from the one before.
    const std::vector<int>& Meter() const { return meter_; }

private:
    void Mark()
    {
        const double wait = std::chrono::duration<double>(TClock::now() - last_).count();
        longest_ = std::max(longest_, wait);
        render_ = std::max(render_, wait);
    }
    IStatusSink& inner_;
    TClock::time_point last_ = TClock::now();
    double longest_ = 0, render_ = 0;
    std::vector<int> meter_;
};

// Triangles handed to OpenGL (GL_TRIANGLES, drawn one by one or as arrays) while body runs: the
// table's drawing entries are replaced by counting ones that pass every call on.
int64_t CountTriangles(const std::function<void()>& body)
{
    static TGLEntryPoints real;
    static int64_t vertices = 0;
    static GLenum mode = 0;
    // The loaded table itself is not const; only its accessor is.
    TGLEntryPoints& table = const_cast<TGLEntryPoints&>(GL());
    real = table;
    vertices = 0;
    table.glBegin = [](GLenum m) { mode = m; real.glBegin(m); };
    table.glEnd = [] { mode = 0; real.glEnd(); };
    table.glVertex3f = [](GLfloat x, GLfloat y, GLfloat z) { vertices += mode == GL_TRIANGLES; real.glVertex3f(x, y, z); };
    table.glVertex3fv = [](const GLfloat* v) { vertices += mode == GL_TRIANGLES; real.glVertex3fv(v); };
    table.glVertex3d = [](GLdouble x, GLdouble y, GLdouble z) { vertices += mode == GL_TRIANGLES; real.glVertex3d(x, y, z); };
    table.glVertex3dv = [](const GLdouble* v) { vertices += mode == GL_TRIANGLES; real.glVertex3dv(v); };
    table.glDrawArrays = [](GLenum m, GLint first, GLsizei count) {
        if (m == GL_TRIANGLES) vertices += count;
        real.glDrawArrays(m, first, count);
    };
    body();
    table = real;
    return vertices / 3;
}

// Page faults of the process so far: memory touched for the first time, load-independent.
long PageFaults()
{
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt + usage.ru_majflt : 0;
}

// Exactly as many quads as the renderer drew, spread over the cells the picture shows (a corner in
// view, no null corner): each cell cut into s x s quads, s just large enough, until the count is
// reached; two triangles per quad, coloured.
void BuildFloorMesh(TProject& p, int64_t quads, std::vector<float>& xyz, std::vector<float>& rgb)
{
    std::vector<TCellGeometry> cells;
    for (int c = 0; c + 1 < p.Grid.SizeX; ++c)
        for (int r = 0; r + 1 < p.Grid.SizeY; ++r) {
            TCellGeometry g;
            if (p.GetCellGeometry(c, r, g) && g.Depth >= 0 && !g.HasNull)
                cells.push_back(g);
        }
    if (cells.empty() || quads <= 0)
        return;
    const int s = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(quads) / cells.size()))));
    xyz.reserve(static_cast<size_t>(quads) * 18);
    rgb.reserve(static_cast<size_t>(quads) * 18);
    int64_t made = 0;
    for (const TCellGeometry& g : cells) {
        auto at = [&](double u, double v) {
            const TVector3* k = g.Corners;
            return TVector3{static_cast<float>((k[0].X * (1 - u) + k[1].X * u) * (1 - v) + (k[3].X * (1 - u) + k[2].X * u) * v),
                            static_cast<float>((k[0].Y * (1 - u) + k[1].Y * u) * (1 - v) + (k[3].Y * (1 - u) + k[2].Y * u) * v),
                            static_cast<float>((k[0].Z * (1 - u) + k[1].Z * u) * (1 - v) + (k[3].Z * (1 - u) + k[2].Z * u) * v)};
        };
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < s && made < quads; ++j, ++made) {
                const double u0 = double(i) / s, u1 = double(i + 1) / s, v0 = double(j) / s, v1 = double(j + 1) / s;
                const TVector3 q[6] = {at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v0), at(u1, v1), at(u0, v1)};
                for (const TVector3& v : q) {
                    xyz.insert(xyz.end(), {v.X, v.Y, v.Z});
                    rgb.insert(rgb.end(), {0.3f + 0.002f * (v.Y > 0 ? v.Y : 0), 0.5f, 0.3f});
                }
            }
    }
}

// The floor's quads drawn textured the way the render draws its sub-quads: each quad takes a slot
// of the side the render gave its sub-quad (in the same order) in an atlas of the same size, and a
// batch is uploaded (the rows in use) and drawn as one vertex array whenever the render would have
// done so. The texels are not shaded: the atlas holds a fixed colour.
struct TTexturedFloor {
    struct TBatch {
        int Rows = 0;
        std::vector<float> Vertices; // s, t, x, y, z per vertex
    };
    std::vector<TBatch> Batches;
    TTexelAtlas Atlas;

    void Build(const std::vector<float>& xyz, const std::vector<uint8_t>& sides, size_t quadsPerBatch)
    {
        const size_t quads = std::min(xyz.size() / 18, sides.size());
        TTexelAtlas::TSlot slot;
        TBatch batch;
        Atlas.Reset();
        const auto close = [&] {
            if (batch.Vertices.empty())
                return;
            batch.Rows = Atlas.UsedRows();
            Batches.push_back(std::move(batch));
            batch = {};
            Atlas.Reset();
        };
        // The fan (0, 1, 2, 3), four vertices a quad, as the render sends it.
        constexpr float corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        constexpr int fanCorner[4] = {0, 1, 2, 5}; // where the fan's corners are among the floor's six
        for (size_t q = 0; q < quads; ++q) {
            if (batch.Vertices.size() / 20 >= quadsPerBatch)
                close();
            if (!Atlas.Allocate(sides[q], slot)) {
                close();
                if (!Atlas.Allocate(sides[q], slot))
                    continue;
            }
            for (int k = 0; k < 4; ++k) {
                float s = 0, t = 0;
                TTexelAtlas::TexCoord(slot, corner[k][0], corner[k][1], s, t);
                const float* v = &xyz[(q * 6 + fanCorner[k]) * 3];
                batch.Vertices.insert(batch.Vertices.end(), {s, t, v[0], v[1], v[2]});
            }
        }
        close();
        // Every texel the batches upload, in one colour.
        for (int row = 0; row < TTexelAtlas::Height && Atlas.Allocate(32, slot); ++row)
            for (int i = 0; i < 32; ++i)
                for (int j = 0; j < 32; ++j) {
                    uint8_t* texel = Atlas.Texel(slot, i, j);
                    texel[0] = 90;
                    texel[1] = 140;
                    texel[2] = 70;
                }
    }
    size_t Quads() const
    {
        size_t n = 0;
        for (const TBatch& b : Batches)
            n += b.Vertices.size() / 20;
        return n;
    }
    // The render's two atlas textures taken in turn, uploaded to and drawn with as the render does
    // it (made in the context when it has none, and kept there).
    void Draw() const
    {
        for (size_t b = 0; b < Batches.size(); ++b) {
            const TBatch& batch = Batches[b];
            TFractalRenderEngine::DrawAtlasQuads(static_cast<int>(b % 2), Atlas.Data(), batch.Rows, batch.Vertices.data(),
                                                 batch.Vertices.size() / 20);
        }
    }
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Pixels that differ between two pictures of the same size (-1 when the sizes differ).
int64_t DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int64_t differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differ += (p[col] & 0xFFFFFF) != (q[col] & 0xFFFFFF);
    }
    return differ;
}

// The --window mode. Takes over the project (the main window frees it).
int CompareWindowWithEngine(TProject* project, int width, int height, int repeat, int bands, const std::string& outFile)
{
    // The main window reads and writes settings: keep them away from the user's.
    QTemporaryDir settingsFolder, pluginFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settingsFolder.path());

    TMainFormOptions options;
    options.ShowAboutBox = false;
    options.LoadOpenGL = [](const std::string&, std::string*) { return true; }; // loaded already
    options.UnloadOpenGL = [] {};
    options.PluginFolder = pluginFolder.path().toStdString();
    TMainForm::RegisterChildWindow(TChildKind::FractalRender, [] { return new TFFractalRender; });
    TMainForm main(options);
    main.show();
    // As the program does once its main window shows; a user opens the renderer after that.
    PrepareRenderingAhead();
    WaitForRenderPreparation();
    delete CurrentProject;
    CurrentProject = project;
    auto* window = dynamic_cast<TFFractalRender*>(main.OpenChildWindow(TChildKind::FractalRender));
    if (!window) {
        std::fprintf(stderr, "cannot open the fractal renderer window\n");
        return 1;
    }
    QCoreApplication::processEvents();
    window->SetRenderSize(width, height);
    // The main window's status bar while the window renders; none (as in the plain benchmark)
    // while the engine renders alone.
    IStatusSink* mainSink = SetStatusSink(nullptr);
    TPumpWatch watch(mainSink ? *mainSink : StatusSink());

    TFractalRenderEngine engine;
    engine.SetProject(&CurrentProject);
    TGLPanel panel;
    panel.SetDrawingBands(bands);
    panel.resize(window->MainGLPanel->width(), window->MainGLPanel->height());
    panel.GLObjectLoaded = true;
    panel.OnGLDraw = [&](TGLPanel& p) { engine.Render(p); };

    const auto timed = [](const std::function<void()>& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto engineRender = [&] {
        CurrentProject->ShadowsOutOfDate = 1;
        return timed([&] { panel.Redraw(); });
    };
    bool windowOk = true;
    const auto windowRender = [&] {
        CurrentProject->ShadowsOutOfDate = 1;
        SetStatusSink(&watch);
        watch.Start();
        const double seconds = timed([&] { windowOk = window->RenderPicture() && windowOk; });
        watch.Stop();
        SetStatusSink(nullptr);
        return seconds;
    };
    // The meter of the render just watched: how many times it moved, up to where.
    const auto meter = [&] {
        const std::vector<int>& m = watch.Meter();
        return std::to_string(m.size()) + " steps up to " + std::to_string(m.empty() ? 0 : m.back()) + "%";
    };
    std::printf("size %d x %d, fractal depth %d\n", panel.width(), panel.height(), CurrentProject->Fractal.FractalDepth);
    // The render a user waits for first: the window's, once the window shows (the program has
    // prepared what every render needs by then, and the window its panel's context). Then the
    // engine's first render, which also pays for starting the driver: not counted.
    // The user looks at the window for a moment before asking for the render.
    QElapsedTimer looking;
    looking.start();
    while (looking.elapsed() < 300) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    long faults = PageFaults();
    const double windowFirst = windowRender();
    const long windowFirstFaults = PageFaults() - faults;
    std::printf("window first render: longest wait between pumped messages %.0f ms, meter %s\n",
                watch.RenderLongestMs(), meter().c_str());
    long windowLaterFaults = 0; // the most of any later render
    engineRender();
    std::vector<double> engineTimes, windowTimes;
    for (int k = 1; k <= repeat; ++k) {
        engineTimes.push_back(engineRender());
        faults = PageFaults();
        windowTimes.push_back(windowRender());
        windowLaterFaults = std::max(windowLaterFaults, PageFaults() - faults);
        std::printf("run %d: engine %.3f s, window %.3f s, longest wait between pumped messages %.0f ms, meter %s\n", k,
                    engineTimes.back(), windowTimes.back(), watch.RenderLongestMs(), meter().c_str());
        std::fflush(stdout);
    }
    const auto stages = [](const char* title, const TFractalRenderEngine& e) {
        std::printf("%s stages, last run (texels shaded %lld):\n", title, static_cast<long long>(e.TexelsShaded));
        for (const auto& [name, seconds] : e.StageTimes)
            std::printf("  %-22s %9.3f s\n", name.c_str(), seconds);
    };
    stages("engine", engine);
    stages("window", window->Engine());
    std::printf("engine: %s\n", engine.LastError.empty() ? engine.CompletionText.c_str() : ("failed: " + engine.LastError).c_str());
    std::printf("window: %s%s\n", main.PanelText(1).c_str(), windowOk ? "" : " (the window reported a failure)");
    const int64_t differ = DifferentPixels(panel.Picture(), window->MainGLPanel->Picture());
    if (differ == 0)
        std::printf("pictures: the same\n");
    else if (differ < 0)
        std::printf("pictures: of different sizes\n");
    else
        std::printf("pictures: %lld pixels differ\n", static_cast<long long>(differ));
    if (!outFile.empty() && !window->MainGLPanel->SaveImageToFile(outFile))
        std::fprintf(stderr, "cannot write %s\n", outFile.c_str());
    SetStatusSink(mainSink);

    const double engineMedian = Median(engineTimes), windowMedian = Median(windowTimes);
    std::printf("engine median %.3f s, window median %.3f s (%d runs each)\n", engineMedian, windowMedian, repeat);
    std::printf("window first render %.3f s, page faults %ld (later renders: %ld at most)\n", windowFirst,
                windowFirstFaults, windowLaterFaults);
    std::printf("window first / later = %.2f\n", windowMedian > 0 ? windowFirst / windowMedian : 0.0);
    std::printf("longest wait between pumped messages: %.0f ms\n", watch.LongestMs());
    std::printf("window / engine = %.2f\n", engineMedian > 0 ? windowMedian / engineMedian : 0.0);
    std::fflush(stdout);
    main.Modified = 0; // nothing to ask about on closing
    return windowOk && engine.LastError.empty() ? 0 : 1;
}

// CPU time of the process and of the calling thread so far, in seconds.
double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The plant floor: the triangles the plants hand to OpenGL as vertex arrays with their colours
// (every plant batch is one glDrawArrays of GL_TRIANGLES), kept instead of drawn and drawn through
// the same context, in arrays of up to Capacity triangles, each between two glFinish calls; the
// time of those draws is the floor. Drawn where the render would have drawn them (same state and
// matrices); what is left at the end of the render is drawn with the matrices of the last batch.
class TPlantFloor {
public:
    static constexpr size_t Capacity = size_t(1) << 22;
    int64_t Triangles = 0;
    double Seconds = 0;
    // CPU time of the drawing thread (vertex work, clipping, binning) and of the others (the
    // driver's rasterisers) during the floor's draws.
    double DrawingCpu = 0, OtherCpu = 0;

    // Runs body (a render, its context current) with the plant batches taken.
    void Capture(const std::function<void()>& body)
    {
        TGLEntryPoints& table = const_cast<TGLEntryPoints&>(GL());
        real_ = table;
        self_ = this;
        table.glVertexPointer = [](GLint size, GLenum type, GLsizei stride, const void* p) {
            self_->vertices_ = size == 3 && type == GL_FLOAT && stride == 0 ? static_cast<const float*>(p) : nullptr;
            real_.glVertexPointer(size, type, stride, p);
        };
        table.glColorPointer = [](GLint size, GLenum type, GLsizei stride, const void* p) {
            self_->colours_ = size == 3 && type == GL_FLOAT && stride == 0 ? static_cast<const float*>(p) : nullptr;
            real_.glColorPointer(size, type, stride, p);
        };
        table.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            if (mode == GL_TRIANGLES && self_->vertices_ && self_->colours_ && real_.glIsEnabled(GL_COLOR_ARRAY))
                self_->Keep(first, count);
            else
                real_.glDrawArrays(mode, first, count);
        };
        body();
        DrawKept(true);
        table = real_;
        self_ = nullptr;
    }

private:
    void Keep(GLint first, GLsizei count)
    {
        const size_t n = static_cast<size_t>(count) * 3;
        xyz_.insert(xyz_.end(), vertices_ + size_t(first) * 3, vertices_ + size_t(first) * 3 + n);
        rgb_.insert(rgb_.end(), colours_ + size_t(first) * 3, colours_ + size_t(first) * 3 + n);
        real_.glGetDoublev(GL_MODELVIEW_MATRIX, model_);
        real_.glGetDoublev(GL_PROJECTION_MATRIX, projection_);
        real_.glGetIntegerv(GL_VIEWPORT, viewport_);
        if (xyz_.size() / 9 >= Capacity)
            DrawKept(false);
    }
    void DrawKept(bool atEnd)
    {
        if (xyz_.empty())
            return;
        const TGLEntryPoints& gl = real_;
        if (atEnd) {
            // The render has put its state back: the plants' own again.
            gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
            gl.glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
            gl.glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
            gl.glMatrixMode(GL_PROJECTION);
            gl.glPushMatrix();
            gl.glLoadMatrixd(projection_);
            gl.glMatrixMode(GL_MODELVIEW);
            gl.glPushMatrix();
            gl.glLoadMatrixd(model_);
            gl.glEnable(GL_DEPTH_TEST);
            gl.glDisable(GL_CULL_FACE);
            gl.glDisable(GL_LIGHTING);
            gl.glEnableClientState(GL_VERTEX_ARRAY);
            gl.glEnableClientState(GL_COLOR_ARRAY);
        }
        gl.glFinish();
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ProcessCpuSeconds(), own = ThreadCpuSeconds();
        gl.glVertexPointer(3, GL_FLOAT, 0, xyz_.data());
        gl.glColorPointer(3, GL_FLOAT, 0, rgb_.data());
        gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(xyz_.size() / 3));
        gl.glFinish();
        Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double drawing = ThreadCpuSeconds() - own;
        DrawingCpu += drawing;
        OtherCpu += ProcessCpuSeconds() - cpu - drawing;
        Triangles += static_cast<int64_t>(xyz_.size() / 9);
        xyz_.clear();
        rgb_.clear();
        if (atEnd) {
            gl.glMatrixMode(GL_MODELVIEW);
            gl.glPopMatrix();
            gl.glMatrixMode(GL_PROJECTION);
            gl.glPopMatrix();
            gl.glPopClientAttrib();
            gl.glPopAttrib();
        } else {
            // The render's own arrays again, as it set them.
            gl.glVertexPointer(3, GL_FLOAT, 0, vertices_);
            gl.glColorPointer(3, GL_FLOAT, 0, colours_);
        }
    }

    static inline TGLEntryPoints real_;
    static inline TPlantFloor* self_ = nullptr;
    const float* vertices_ = nullptr;
    const float* colours_ = nullptr;
    std::vector<float> xyz_, rgb_;
    GLdouble model_[16] = {}, projection_[16] = {};
    GLint viewport_[4] = {};
};

// The --project-plants mode: the project's own vegetation as a user waits for it.
int MeasureProjectPlants(TProject*& project, int width, int height, int repeat, int bands)
{
    TFractalRenderEngine engine;
    engine.SetProject(&project);
    TGLPanel panel;
    panel.SetDrawingBands(bands);
    panel.resize(width, height);
    panel.GLObjectLoaded = true;
    panel.OnGLDraw = [&](TGLPanel& p) { engine.Render(p); };
    panel.OnGLPrep = [](TGLPanel& p) { TFractalRenderEngine::PrepareContext(p.width(), p.height()); };
    // As the program prepares once its main window shows and the renderer's panel once it shows.
    PrepareRenderingAhead();
    WaitForRenderPreparation();
    panel.PrepareContext();

    struct TTimed {
        double Seconds = 0, Cores = 0;
    };
    const auto render = [&](bool plants) {
        project->Fractal.DrawNoModels = plants ? 0 : 1;
        project->ShadowsOutOfDate = 1; // every render does the same work
        const double cpu = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        panel.Redraw();
        TTimed t;
        t.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t.Cores = t.Seconds > 0 ? (ProcessCpuSeconds() - cpu) / t.Seconds : 0;
        if (!engine.LastError.empty())
            std::printf("render failed: %s\n", engine.LastError.c_str());
        std::fflush(stdout);
        return t;
    };
    const auto series = [&](const char* title, bool plants) {
        std::vector<double> seconds, cores;
        for (int k = 0; k < repeat; ++k) {
            const TTimed t = render(plants);
            seconds.push_back(t.Seconds);
            cores.push_back(t.Cores);
            std::printf("%s %d: %.3f s, %.1f cores busy\n", title, k + 1, t.Seconds, t.Cores);
        }
        return std::make_pair(Median(seconds), Median(cores));
    };

    std::printf("size %d x %d, fractal depth %d\n", width, height, FractalTables::ClampFractalDepth(project->Fractal.FractalDepth));
    const TTimed first = render(true);
    const int64_t plants = engine.PlantsDrawn;
    std::printf("first render with plants: %.3f s, %.1f cores busy\n", first.Seconds, first.Cores);
    const auto [later, laterCores] = series("later render with plants", true);
    const auto [bare, bareCores] = series("render without plants", false);

    // The floor, in a context of its own: one context, whatever the panel above uses.
    TPlantFloor floor;
    TGLPanel floorPanel;
    floorPanel.resize(width, height);
    project->Fractal.DrawNoModels = 0;
    floorPanel.OnGLDraw = [&](TGLPanel& p) { floor.Capture([&] { engine.Render(p); }); };
    floorPanel.Redraw();

    std::printf("plants drawn: %lld, %lld triangles\n", static_cast<long long>(plants),
                static_cast<long long>(floor.Triangles));
    std::printf("render with plants: first %.3f s, later %.3f s (median of %d), %.1f cores busy\n", first.Seconds,
                later, repeat, laterCores);
    std::printf("render without plants: %.3f s (median of %d), %.1f cores busy\n", bare, repeat, bareCores);
    std::printf("one-context plant floor: %lld triangles as vertex arrays of up to %zu in %.3f s (%.1f million a second;"
                " CPU %.3f s drawing, %.3f s rasterising)\n",
                static_cast<long long>(floor.Triangles), TPlantFloor::Capacity, floor.Seconds,
                floor.Seconds > 0 ? floor.Triangles / floor.Seconds / 1e6 : 0.0, floor.DrawingCpu, floor.OtherCpu);
    std::printf("plants over their one-context floor = %.2f\n", floor.Seconds > 0 ? (first.Seconds - bare) / floor.Seconds : 0.0);
    std::printf("forest first / later = %.2f\n", later > 0 ? first.Seconds / later : 0.0);
    std::fflush(stdout);
    return engine.LastError.empty() ? 0 : 1;
}

// ---- --compare-bands: the same scene in one context and in bands, each in processes of its own ----

// What one process of the comparison rendered: its counted render times and its peak memory.
struct TComparedRun {
    std::vector<double> Seconds;
    double PeakMiB = 0;
    bool Ok = false;
};

// Runs this program with args, its output read for the "compare: render S" lines it prints with
// --compare-child; the peak resident memory is the whole process's, as the system counted it.
TComparedRun RunCompared(const std::vector<std::string>& args)
{
    TComparedRun run;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB
    for (size_t at = 0; (at = text.find("compare: render ", at)) != std::string::npos; at += 16)
        run.Seconds.push_back(std::atof(text.c_str() + at + 16));
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !run.Seconds.empty();
    if (!run.Ok)
        std::fprintf(stderr, "a compared process failed (status %d):\n%s\n", status, text.c_str());
    return run;
}

// The --compare-bands mode: processes in one context and in bands, alternately, `processes` of
// each, each rendering as the options say (--repeat renders, 3 when not given); the median render
// time and the median peak memory of each, and their ratios.
int CompareBands(int argc, char** argv, int processes)
{
    std::vector<std::string> common{argv[0], "--compare-child"};
    std::string bands = "0";
    bool repeatGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--compare-bands" || a == "--bands" || a == "--out" || a == "--save") {
            if (a == "--bands" && i + 1 < argc)
                bands = argv[i + 1];
            ++i;
            continue;
        }
        repeatGiven = repeatGiven || a == "--repeat";
        common.push_back(a);
    }
    if (!repeatGiven)
        common.insert(common.end(), {"--repeat", "3"});
    struct TWay {
        const char* Name;
        std::string Bands;
        std::vector<double> Seconds, Peaks;
    } ways[2] = {{"one context", "1", {}, {}}, {"bands", bands, {}, {}}};
    for (int k = 0; k < processes; ++k)
        for (TWay& way : ways) {
            std::vector<std::string> args = common;
            args.insert(args.end(), {"--bands", way.Bands});
            const TComparedRun run = RunCompared(args);
            if (!run.Ok)
                return 1;
            std::printf("%s, process %d: renders", way.Name, k + 1);
            for (double s : run.Seconds)
                std::printf(" %.3f", s);
            std::printf(" s, peak memory %.0f MiB\n", run.PeakMiB);
            std::fflush(stdout);
            way.Seconds.insert(way.Seconds.end(), run.Seconds.begin(), run.Seconds.end());
            way.Peaks.push_back(run.PeakMiB);
        }
    for (const TWay& way : ways)
        std::printf("%s: median render %.3f s, median peak memory %.0f MiB\n", way.Name, Median(way.Seconds),
                    Median(way.Peaks));
    const double t0 = Median(ways[0].Seconds), m0 = Median(ways[0].Peaks);
    std::printf("bands / one context: time %.2f, peak memory %.2f\n", t0 > 0 ? Median(ways[1].Seconds) / t0 : 0.0,
                m0 > 0 ? Median(ways[1].Peaks) / m0 : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does.
    KeepFreedMemoryReturnable();
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--compare-bands") {
            const int processes = std::atoi(argv[i + 1]);
            return processes > 0 ? CompareBands(argc, argv, processes) : Usage();
        }
    QApplication app(argc, argv);
    // As the program starts: the shared random sequence fills the noise tables first. Without them
    // every sub-quad grows its plants from one seed, and far more of them than the densities say.
    InitRandomTables();
    std::string projectFile, outFile, forestType, saveFile, oakFolder;
    int synthetic = 258, depth = -1, width = 640, height = 480, repeat = 1, threads = 0, bands = 0;
    bool plants = false, shippedPlants = false, windowMode = false, projectPlants = false, alikeOaks = false;
    bool compareChild = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--synthetic") {
            const char* v = next();
            if (!v) return Usage();
            synthetic = std::atoi(v);
            projectFile.clear();
        } else if (a == "--depth") {
            const char* v = next();
            if (!v) return Usage();
            depth = std::atoi(v);
        } else if (a == "--size") {
            const char* v = next();
            if (!v || std::sscanf(v, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return Usage();
        } else if (a == "--out") {
            const char* v = next();
            if (!v) return Usage();
            outFile = v;
        } else if (a == "--repeat") {
            const char* v = next();
            if (!v || (repeat = std::atoi(v)) <= 0) return Usage();
        } else if (a == "--threads") {
            const char* v = next();
            if (!v || (threads = std::atoi(v)) < 0) return Usage();
        } else if (a == "--bands") {
            const char* v = next();
            if (!v || (bands = std::atoi(v)) < 0) return Usage();
        } else if (a == "--plants") {
            plants = true;
        } else if (a == "--shipped-plants") {
            shippedPlants = true;
        } else if (a == "--forest") {
            const char* v = next();
            if (!v) return Usage();
            forestType = v;
        } else if (a == "--oak-forest") {
            const char* v = next();
            if (!v) return Usage();
            oakFolder = v;
        } else if (a == "--alike") {
            alikeOaks = true;
        } else if (a == "--compare-child") {
            compareChild = true;
        } else if (a == "--project-plants") {
            projectPlants = true;
        } else if (a == "--save") {
            const char* v = next();
            if (!v) return Usage();
            saveFile = v;
        } else if (a == "--window") {
            windowMode = true;
        } else if (!a.empty() && a[0] != '-') {
            projectFile = a;
        } else {
            return Usage();
        }
    }

    if (plants && !saveFile.empty())
        return Usage();

    std::string error;
    if (!LoadOpenGLLibraries("SGI", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    TProject* project = nullptr;
    if (!projectFile.empty()) {
        project = new TProject();
        if (!project->LoadFromFile(projectFile)) {
            std::fprintf(stderr, "cannot load %s\n", projectFile.c_str());
            delete project;
            return 1;
        }
        std::printf("project %s: %d x %d vertices\n", projectFile.c_str(), project->Grid.SizeX, project->Grid.SizeY);
    } else {
        TSyntheticLandscapeOptions options;
        options.Size = synthetic;
        options.FractalDepth = depth > 0 ? depth : 4;
        project = MakeSyntheticLandscape(options).release();
        if (!project) {
            std::fprintf(stderr, "cannot make a %d x %d landscape\n", synthetic, synthetic);
            return 1;
        }
        std::printf("synthetic landscape: %d x %d vertices, seed %u\n", synthetic, synthetic, options.Seed);
    }
    if (depth > 0)
        project->Fractal.FractalDepth = depth;

    std::vector<std::string> plantTypes;
    if (shippedPlants) {
        const std::string folder = ProgramFolder() + "Plants/";
        plantTypes = AddPlantStrips(*project, folder);
        std::printf("plant types of %s: %zu\n", folder.c_str(), plantTypes.size());
    }

    if (!forestType.empty()) {
        const std::string folder = ProgramFolder() + "Plants/";
        if (!AddForest(*project, folder, forestType)) {
            std::fprintf(stderr, "no plant type %s in %s\n", forestType.c_str(), folder.c_str());
            delete project;
            return 1;
        }
        std::printf("a forest of %s over most of the land, density 50\n", forestType.c_str());
    }

    if (!oakFolder.empty()) {
        // Trees four grid spacings tall: from the camera of the synthetic landscape they stand 50 to
        // 120 pixels tall in a picture of 1436 x 885, every one drawn from the near file.
        if (!WriteOak(oakFolder, alikeOaks) || !AddForest(*project, oakFolder + "/", "oak", 4 * project->Grid.SpacingX)) {
            std::fprintf(stderr, "cannot write the oak into %s\n", oakFolder.c_str());
            delete project;
            return 1;
        }
        std::printf("a forest of oaks over most of the land, density 50, %.0f world units tall\n",
                    4 * project->Grid.SpacingX);
    }

    // The wood: density 50 per 10000 square world units, trees about 12 world units tall.
    QTemporaryDir plantFolder;
    if (plants) {
        if (!plantFolder.isValid() || !PlantSyntheticLandscape(*project, plantFolder.path().toStdString(), 50.0, 12.0)) {
            std::fprintf(stderr, "cannot write the plant files\n");
            delete project;
            return 1;
        }
        std::string error;
        TActor& tree = project->Actors.Items.back();
        if (!LoadPlantColors(tree, (plantFolder.path() + "/kit_colors.ini").toStdString(), &error))
            std::fprintf(stderr, "plant colours: %s\n", error.c_str());
    }

    if (!saveFile.empty()) {
        const bool saved = project->SaveToFile(saveFile);
        if (saved)
            std::printf("saved %s\n", saveFile.c_str());
        else
            std::fprintf(stderr, "cannot write %s\n", saveFile.c_str());
        delete project;
        return saved ? 0 : 1;
    }

    if (windowMode)
        return CompareWindowWithEngine(project, width, height, repeat, bands, outFile);
    if (projectPlants) {
        const int result = MeasureProjectPlants(project, width, height, repeat, bands);
        delete project;
        return result;
    }

    TFractalRenderEngine engine;
    engine.SetProject(&project);
    engine.ThreadCount = threads;
    engine.KeepTextureSides = true; // for the textured floor
    TGLPanel panel;
    // The triangles of --shipped-plants are counted as one context draws them.
    panel.SetDrawingBands(plantTypes.empty() ? bands : 1);
    panel.resize(width, height);
    panel.GLObjectLoaded = true; // keep the finished picture for --out
    panel.OnGLDraw = [&](TGLPanel& p) { engine.Render(p); };
    // The program prepares this in the background once its main window shows, and the renderer's
    // panel makes its context (and what every render draws with in it) once it shows: the renders
    // below start where a user's first render starts. Not counted in any render.
    panel.OnGLPrep = [](TGLPanel& p) { TFractalRenderEngine::PrepareContext(p.width(), p.height()); };
    {
        const auto start = std::chrono::steady_clock::now();
        PrepareRenderingAhead();
        WaitForRenderPreparation();
        panel.PrepareContext();
        std::printf("prepared ahead (not counted): %.3f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double total = 0, surface = 0, first = 0;
    int renders = 0;
    // Renders `repeat` times; the mean time of a render.
    const auto renderSeries = [&](const char* title, bool counted) {
        if (title)
            std::printf("%s:\n", title);
        double sum = 0;
        for (int k = 1; k <= repeat; ++k) {
            project->ShadowsOutOfDate = 1; // every render does the same work
            ResetPeakMemory();
            const long faults = PageFaults();
            const auto start = std::chrono::steady_clock::now();
            panel.Redraw();
            total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            sum += total;
            if (renders == 0)
                first = total;
            if (++renders == 1 || k == repeat) {
                std::printf("size %d x %d, fractal depth %d\n", width, height, engine.RenderDepth);
                surface = 0;
                for (const auto& [name, seconds] : engine.StageTimes) {
                    std::printf("  %-22s %9.3f s\n", name.c_str(), seconds);
                    if (name == "Surface")
                        surface = seconds;
                }
            }
            std::printf("render total %.3f s, quads %d, drawn in %d bands\n", total, engine.QuadCount,
                        panel.Bands() ? panel.Bands()->DrewLast() : 0);
            std::printf("%s\n", engine.LastError.empty() ? engine.CompletionText.c_str()
                                                        : ("failed: " + engine.LastError).c_str());
            if (engine.PlantShapes.Shapes() > 0)
                std::printf("plant shapes kept: %zu (%zu triangles)\n", engine.PlantShapes.Shapes(),
                            engine.PlantShapes.Triangles());
            std::printf("render %d: peak resident memory %.0f MiB, %.0f MiB after it\n", k, PeakMemoryMiB(),
                        ResidentMemoryMiB());
            std::printf("render %d: page faults %ld\n", k, PageFaults() - faults);
            if (compareChild && counted)
                std::printf("compare: render %.6f\n", total);
            std::fflush(stdout);
        }
        return sum / repeat;
    };
    double withoutPlants = 0, withPlants = 0;
    if (plants) {
        // The first render of a process also pays for starting the driver: not counted.
        panel.Redraw();
        project->Fractal.DrawNoModels = 1;
        withoutPlants = renderSeries("without plants", false);
        project->Fractal.DrawNoModels = 0;
        withPlants = renderSeries("with plants", true);
    } else {
        renderSeries(nullptr, true);
    }
    if (compareChild) {
        delete project;
        return engine.LastError.empty() ? 0 : 1;
    }

    if (!plantTypes.empty()) {
        // The same render with the plants of one layer at a time, against none at all.
        auto countWith = [&](int only) {
            for (int i = 0; i < static_cast<int>(plantTypes.size()); ++i)
                project->TerrainLayers.Items[i].DrawPlants = only == i;
            return CountTriangles([&] { panel.Redraw(); });
        };
        const int64_t bare = countWith(-1);
        std::printf("triangles without plants: %lld\n", static_cast<long long>(bare));
        for (int i = 0; i < static_cast<int>(plantTypes.size()); ++i)
            std::printf("plant type %s: %lld triangles\n", plantTypes[i].c_str(),
                        static_cast<long long>(countWith(i) - bare));
        for (TTerrainLayer& layer : project->TerrainLayers.Items) layer.DrawPlants = 1;
    }
    if (surface > 0)
        std::printf("texels shaded %lld (%.0f per second of surface)\n", static_cast<long long>(engine.TexelsShaded),
                    engine.TexelsShaded / surface);
    std::printf("texel shading threads: %d\n", threads > 0 ? threads : MachineThreads());
    if (!outFile.empty() && !panel.SaveImageToFile(outFile))
        std::fprintf(stderr, "cannot write %s\n", outFile.c_str());

    // The floor: the same number of triangles as one vertex array, in the same context.
    std::vector<float> xyz, rgb;
    BuildFloorMesh(*project, engine.QuadCount, xyz, rgb);
    double floor = 0;
    panel.OnGLDraw = [&](TGLPanel&) {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context || xyz.empty())
            return;
        auto vertexPointer = reinterpret_cast<TVertexPointer>(context->getProcAddress("glVertexPointer"));
        auto colorPointer = reinterpret_cast<TVertexPointer>(context->getProcAddress("glColorPointer"));
        auto enable = reinterpret_cast<TClientState>(context->getProcAddress("glEnableClientState"));
        auto disable = reinterpret_cast<TClientState>(context->getProcAddress("glDisableClientState"));
        auto drawArrays = reinterpret_cast<TDrawArrays>(context->getProcAddress("glDrawArrays"));
        if (!vertexPointer || !colorPointer || !enable || !disable || !drawArrays)
            return;
        const TGLEntryPoints& gl = GL();
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDisable(GL_LIGHTING);
        gl.glDisable(GL_CULL_FACE);
        engine.SetViewport(width, height);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        engine.SetupCamera();
        gl.glFinish();
        const auto t0 = std::chrono::steady_clock::now();
        enable(GL_VERTEX_ARRAY);
        enable(GL_COLOR_ARRAY);
        vertexPointer(3, GL_FLOAT, 0, xyz.data());
        colorPointer(3, GL_FLOAT, 0, rgb.data());
        drawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(xyz.size() / 3));
        disable(GL_COLOR_ARRAY);
        disable(GL_VERTEX_ARRAY);
        gl.glFinish();
        floor = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    panel.Redraw();
    // The textured floor, drawn three times in a row; the median counts.
    TTexturedFloor textured;
    textured.Build(xyz, engine.TextureSides, engine.TexelBatchLimit);
    std::vector<double> texturedTimes;
    panel.OnGLDraw = [&](TGLPanel&) {
        const TGLEntryPoints& gl = GL();
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDisable(GL_LIGHTING);
        engine.SetViewport(width, height);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        engine.SetupCamera();
        gl.glFinish();
        const auto t0 = std::chrono::steady_clock::now();
        textured.Draw();
        gl.glFinish();
        texturedTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
    if (textured.Quads() > 0)
        for (int k = 0; k < 3; ++k)
            panel.Redraw();
    const double texturedFloor = Median(texturedTimes);

    if (floor > 0) {
        const size_t triangles = xyz.size() / 9;
        std::printf("floor: %zu triangles (%zu quads) as one vertex array in %.3f s (%.0f quads/s)\n", triangles,
                    triangles / 2, floor, triangles / 2 / floor);
        if (surface > 0)
            std::printf("surface stage / floor = %.1fx, whole render / floor = %.1fx\n", surface / floor, total / floor);
    } else {
        std::printf("floor: nothing drawn (no quads)\n");
    }

    if (texturedFloor > 0) {
        std::printf("whole render / textured floor = %.2f\n", total / texturedFloor);
        std::printf("first render / textured floor = %.2f\n", first / texturedFloor);
        std::printf("textured floor: %zu quads, %lld texels in %zu uploads and draws, in %.3f s (median of %zu)\n",
                    textured.Quads(), static_cast<long long>(engine.TexelsShaded), textured.Batches.size(),
                    texturedFloor, texturedTimes.size());
    } else {
        std::printf("textured floor: nothing drawn (no batched quads)\n");
    }
    if (plants && withoutPlants > 0)
        std::printf("plants / no plants = %.2f\n", withPlants / withoutPlants);
    delete project;
    return 0;
}
