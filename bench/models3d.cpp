// Drawing a placed 3DS model: a textured and an untextured mesh of 800 triangles each, drawn
// repeatedly as many placements of one layer would be. Prints the time of the first draw (reading
// and building), of further draws of the unchanged file, and of textured triangles lit per texel
// against the per-triangle light coefficients. Needs a display (run under xvfb-run).
//
//   models3d --texture PICTURE
// builds (without drawing, so without a display) a one-sheet model whose texture is the picture and
// prints what its texture holds and the peak memory of the process: a picture file of a few bytes
// must not make a model take more than its texels need, nor more than the picture limit allows.
#include "platform/GLEntryPoints.h"
#include "project/Project.h"
#include "render/GLPanel.h"
#include "render/ML3DS.h"
#include "render/RendererEngine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Draws nothing of its own: the bench calls PrepareScene, SetupCamera and SetupLights itself and
// uses the engine only as the target of RenderModelAt.
class TBenchEngine : public TRenderEngine {
public:
    void Render(TGLPanel&) override {}
};

using Bytes = std::vector<unsigned char>;
// Little-endian: 0x1234 is written as 0x34 then 0x12.
void Put16(Bytes& b, unsigned v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); }
void Put32(Bytes& b, unsigned v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); }
// Writes the float's four bytes as an unsigned, by bit copy, in the same little-endian order.
void PutF(Bytes& b, float f) { unsigned u; std::memcpy(&u, &f, 4); Put32(b, u); }
// A chunk is a 2-byte tag and a 4-byte length that counts its own 6-byte header, so a 10-byte body
// gets the length 16.
Bytes Chunk(unsigned tag, const Bytes& body)
{
    Bytes out;
    Put16(out, tag);
    Put32(out, unsigned(body.size() + 6));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Strings are stored with their terminating zero byte.
Bytes Str(const char* s) { Bytes b(s, s + std::strlen(s)); b.push_back(0); return b; }

// Bytes a built texture holds.
double TexelBytes(const TML3DS::TMaterial& m) { return double(m.Texels.sizeInBytes()); }

// A wavy sheet of n x n quads standing upright, mapped once with the texture when given.
Bytes Sheet(int n, const char* texture)
{
    Bytes pts, uv, faces;
    // Point and mapping counts are 16-bit, so (n + 1)^2 must stay below 65536. For n = 20 that is
    // 441.
    Put16(pts, unsigned((n + 1) * (n + 1)));
    Put16(uv, unsigned((n + 1) * (n + 1)));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            // x runs -1 to 1 and z 0 to 2; y is 0.1 times (i * 7 + j * 3) % 5, a ripple of 0 to
            // 0.4.
            PutF(pts, float(i) / n * 2 - 1), PutF(pts, 0.1f * float((i * 7 + j * 3) % 5)), PutF(pts, float(j) / n * 2);
            PutF(uv, float(i) / n), PutF(uv, float(j) / n);
        }
    Put16(faces, unsigned(n * n * 2));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // a is the quad's corner, b the one to its right, d the one a row on, and c diagonal
            // from a. For n = 1 and i = j = 0: a = 0, b = 1, c = 3, d = 2. Each face ends with a
            // 16-bit flag word.
            const unsigned a = unsigned(j * (n + 1) + i), b = a + 1, c = a + unsigned(n) + 2, d = a + unsigned(n) + 1;
            Put16(faces, a), Put16(faces, b), Put16(faces, c), Put16(faces, 7);
            Put16(faces, a), Put16(faces, c), Put16(faces, d), Put16(faces, 7);
        }
    // Assigns every face, by index, to the material named skin.
    Bytes group = Str("skin");
    Put16(group, unsigned(n * n * 2));
    for (int f = 0; f < n * n * 2; ++f) Put16(group, unsigned(f));
    Bytes smooth;
    // One 32-bit smoothing word per face, all of them in the same group.
    for (int f = 0; f < n * n * 2; ++f) Put32(smooth, 1);
    // The texture chunk is added only when a texture name is given; the plain model has the colour
    // alone.
    Bytes material = Chunk(0xAFFF, Cat({Chunk(0xA000, Str("skin")),
                                        Chunk(0xA020, Chunk(0x0011, Bytes{200, 180, 90})),
                                        texture ? Chunk(0xA200, Chunk(0xA300, Str(texture))) : Bytes{}}));
    Bytes tri = Chunk(0x4100, Cat({Chunk(0x4110, pts), Chunk(0x4140, uv),
                                   Chunk(0x4120, Cat({faces, Chunk(0x4130, group), Chunk(0x4150, smooth)}))}));
    Bytes version;
    Put32(version, 3);
    return Chunk(0x4D4D, Cat({Chunk(0x0002, version), Chunk(0x3D3D, Cat({material, Chunk(0x4000, Cat({Str("sheet"), tri}))}))}));
}

long PeakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int TextureMemory(int argc, char** argv, const std::string& picture)
{
    // Only a core application, so this mode runs without a display.
    QCoreApplication app(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qx_bench_models3d_texture";
    // Clears what an earlier run left in the folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The copy keeps the picture's extension, and the sheet names it by this bare file name.
    const std::string name = "texture" + std::filesystem::path(picture).extension().string();
    std::error_code ec;
    std::filesystem::copy_file(picture, dir / name, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", picture.c_str(), ec.message().c_str());
        return 2;
    }
    // One quad, two triangles, so nearly all the memory the build takes is the texture's.
    const Bytes bytes = Sheet(1, name.c_str());
    std::ofstream((dir / "sheet.3ds").string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The peak is a high-water mark, so the value read after the build can only equal or exceed
    // this one.
    const double before = PeakKiB() / 1024.0;
    auto* project = new TProject();
    TML3DS models;
    models.Project = &project;
    models.LoadFromFile((dir / "sheet.3ds").string());
    models.Build();
    const TML3DS::TMaterial& m = models.Materials().at(0).Material;
    const double peak = PeakKiB() / 1024.0;
    // Bytes per texel: for example, 64 x 64 texels kept in 16,384 bytes prints 4.00.
    if (m.Textured)
        std::printf("texture %d x %d texels, %.1f MiB kept (%.2f bytes a texel)\n", m.TexWidth, m.TexHeight,
                    TexelBytes(m) / 1048576.0, TexelBytes(m) / (double(m.TexWidth) * m.TexHeight));
    else
        std::printf("texture refused\n");
    std::printf("peak memory %.1f MiB (%.1f MiB before the build)\n", peak, before);
    delete project;
    std::filesystem::remove_all(dir);
    // Exits 0 when the texture was built, 1 when it was refused, and 2 when the picture could not
    // be copied.
    return m.Textured ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before QApplication is made, so that --texture needs no display.
    if (argc == 3 && std::strcmp(argv[1], "--texture") == 0)
        return TextureMemory(argc, argv, argv[2]);
    QApplication app(argc, argv);
    std::string error;
    // Without the OpenGL libraries nothing can be drawn, so the program exits 1 with the loader's
    // message.
    if (!LoadOpenGLLibraries("SGI", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qx_bench_models3d";
    std::filesystem::create_directories(dir);
    // A 64 x 64 gradient, red and green rising by 4 a pixel, up to 252.
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    picture.save(QString::fromStdString((dir / "skin.bmp").string()), "BMP");
    // Both files hold the same 800-triangle sheet; only the first names skin.bmp as its texture.
    for (const auto& [name, texture] : {std::pair{"textured.3ds", "skin.bmp"}, std::pair{"plain.3ds", (const char*)nullptr}}) {
        const Bytes bytes = Sheet(20, texture);
        std::ofstream((dir / name).string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    auto* project = new TProject();
    project->NewGrid(4, 4, 10.0, 10.0);
    project->ComputeWorldScale();
    project->Camera.Eye = {0, 5, 30};
    project->Atmosphere.Ambient = 0.3;
    project->Atmosphere.Diffuse = 0.8;
    TBenchEngine engine;
    // The engine and the models get the address of the project pointer, not the project itself.
    engine.SetProject(&project);
    TML3DS models;
    models.Project = &project;
    TGLPanel panel;
    panel.resize(320, 240);
    // All timing happens in this callback, which Redraw runs with the panel's context current.
    panel.OnGLDraw = [&](TGLPanel&) {
        engine.PrepareScene(320, 240);
        engine.SetupCamera();
        engine.SetupLights();
        using clock = std::chrono::steady_clock;
        const auto ms = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        // The first draw after a load pays for reading and building; the ten after it reload the
        // unchanged file, and their average includes those reloads.
        for (const char* name : {"plain.3ds", "textured.3ds"}) {
            models.LoadFromFile((dir / name).string());
            auto t0 = clock::now();
            models.RenderModelAt(engine, {0, 0, 0}, 30, 5, 1);
            auto t1 = clock::now();
            for (int i = 0; i < 10; ++i) {
                models.LoadFromFile((dir / name).string());
                // Each further draw moves one unit along x, as separate placements of one layer
                // would.
                models.RenderModelAt(engine, {float(i), 0, 0}, 30, 5, 1);
            }
            auto t2 = clock::now();
            std::printf("%-13s 800 triangles: first draw %.1f ms, further draws %.2f ms each\n", name, ms(t0, t1), ms(t1, t2) / 10);
        }
        // The last file loaded above is textured.3ds, so both settings light the textured sheet.
        for (bool fast : {true, false}) {
            models.FastTexelLighting = fast;
            auto t0 = clock::now();
            models.RenderModelAt(engine, {0, 0, 0}, 30, 5, 1);
            auto t1 = clock::now();
            std::printf("textured draw, texels lit %s: %.1f ms\n", fast ? "per triangle coefficients" : "one by one", ms(t0, t1));
        }
        // Counts the builds over every load above, which shows whether reloading an unchanged file
        // built it again.
        std::printf("models built: %d\n", models.BuildCount);
    };
    // One redraw runs everything in OnGLDraw.
    panel.Redraw();
    delete project;
    std::filesystem::remove_all(dir);
    return 0;
}
