// A 3DS model from untrusted bytes built for drawing as the fractal renderer builds each placed
// model: loaded from a file, its bounding box, then materials, texture pictures (found in the
// model's folder and its Textures and Maps subfolders, as small pictures of every format the
// loader reads) and meshes split by smoothing group. What is built must be consistent: every
// index names a vertex, every face group a material, every texture a power-of-two picture of
// 32-bit pixels.
#include "FuzzSupport.h"
#include "project/MathUtils.h"
#include "project/Project.h"
#include "render/ML3DS.h"

#include <QImage>

#include <cstdlib>

namespace {

bool PowerOfTwo(int32_t v) { return v > 2 && (v & (v - 1)) == 0; }

// The texture pictures the seeds name: each format the loader reads, in the model's folder and in
// its Textures and Maps subfolders.
void WriteTextures()
{
    namespace fs = std::filesystem;
    fs::create_directories(fuzzfiles::Folder() / "Textures");
    fs::create_directories(fuzzfiles::Folder() / "Maps");
    QImage picture(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, y, qRgb(x * 30, y * 60, 200));
    for (const char* name : {"tex.bmp", "tex.png", "tex.jpg", "Textures/sub.bmp", "Maps/map.png"})
        picture.save(QString::fromStdString(fuzzfiles::Path(name)));
    // SGI: 4 x 4 grey, stored as it stands.
    std::vector<uint8_t> sgi(512 + 16, 90);
    std::fill(sgi.begin(), sgi.begin() + 512, 0);
    sgi[0] = 0x01, sgi[1] = 0xDA, sgi[3] = 1, sgi[5] = 2, sgi[7] = 4, sgi[9] = 4, sgi[11] = 1;
    fuzzfiles::Write(fuzzfiles::Path("tex.bw"), sgi.data(), sgi.size());
    // TGA: 4 x 4, 24 bits.
    std::vector<uint8_t> tga(18 + 48, 120);
    std::fill(tga.begin(), tga.begin() + 18, 0);
    tga[2] = 2, tga[12] = 4, tga[14] = 4, tga[16] = 24;
    fuzzfiles::Write(fuzzfiles::Path("tex.tga"), tga.data(), tga.size());
    // GIF: one pixel (Qt writes no GIF).
    static const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 10, 20, 30, 40, 50, 60,
                                  ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'};
    fuzzfiles::Write(fuzzfiles::Path("tex.gif"), gif, sizeof gif);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TML3DS* model = [] {
        InitRandomTables();
        fuzzfiles::QuietPrompt();
        WriteTextures();
        auto* project = new TProject*(new TProject);
        (*project)->Models.Directory = fuzzfiles::Path("Textures");
        auto* m = new TML3DS;
        m->Project = project;
        return m;
    }();
    const std::string file = fuzzfiles::Path("model.3ds");
    fuzzfiles::Write(file, data, size);
    model->ClearCache();
    try {
        model->LoadFromFile(file);
    } catch (const E3DSError&) {
        return 0;
    }
    try {
        model->ComputeBoundingBox(); // reads every mesh: a damaged one raises, as the engine expects
        model->Build();
    } catch (const E3DSError&) {
        return 0;
    }
    const auto& materials = model->Materials();
    if (materials.empty() && !model->Meshes().empty())
        std::abort(); // meshes are drawn in a material, the default one at least
    for (size_t i = 0; i < materials.size(); ++i) {
        const TML3DS::TMaterial& m = materials[i].Material;
        if (i > 0 && CompareMaterialNames(materials[i - 1].Name, materials[i].Name) >= 0)
            std::abort(); // sorted, no name twice
        if (m.Textured && (!PowerOfTwo(m.TexWidth) || !PowerOfTwo(m.TexHeight) || m.Texels.isNull() ||
                           m.Texels.format() != QImage::Format_RGB32 || m.Texels.width() != m.TexWidth ||
                           m.Texels.height() != m.TexHeight))
            std::abort();
    }
    for (const TML3DS::TMesh& mesh : model->Meshes()) {
        const size_t n = mesh.Vertices.size();
        if (mesh.Normals.size() != n || (!mesh.TexCoords.empty() && mesh.TexCoords.size() != 2 * n))
            std::abort();
        for (const TML3DS::TFaceGroup& group : mesh.FaceGroups) {
            if (group.MaterialIndex < 0 || size_t(group.MaterialIndex) >= materials.size() || group.Indices.size() % 3 != 0)
                std::abort();
            for (uint32_t v : group.Indices)
                if (v >= n)
                    std::abort();
        }
    }
    return 0;
}
