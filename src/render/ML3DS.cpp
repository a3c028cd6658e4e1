/*
 * Reads 3DS model files, builds from each the meshes, materials and textures that are drawn, and
 * draws a model scaled to a given height at a place in the scene. LoadFromFile keeps one entry per
 * file in cache_, keyed by absolute path and reused while its size and time on disk stay the same;
 * current_ points at the entry the other calls work on. Build, called by DrawModel, turns the file
 * into TMesh and TMaterial data, then looks at it again once per render and rebuilds when a
 * texture picture changed or a message was shown. DrawModel lights every vertex, or every
 * triangle's texture, through the render engine and draws with immediate-mode GL.
 */
#include "render/ML3DS.h"

#include "models/GraphicEx.h"
#include "platform/GLEntryPoints.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/atmos32.h"
#include "render/RendererEngine.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The starting value of every bounding box: minima begin here and maxima at its negative, so the
// first vertex replaces both.
constexpr float kBoxStart = 2147483648.0f;

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
TVector3 Cross(const TVector3& a, const TVector3& b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

// An empty folder gives the name alone, and a folder already ending in either slash gets no second
// one: "maps" and "a.jpg" give "maps/a.jpg".
std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
    return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

int FindMaterial(const std::vector<TML3DS::TNamedMaterial>& list, const std::string& name)
{
    // A binary search, so list must be sorted by CompareMaterialNames, as BuildMaterials keeps it.
    // Returns -1 when no name matches in any case.
    const auto it = std::lower_bound(list.begin(), list.end(), name, [](const TML3DS::TNamedMaterial& m,
                                                                         const std::string& n) {
        return CompareMaterialNames(m.Name, n) < 0;
    });
    if (it != list.end() && CompareMaterialNames(it->Name, name) == 0)
        return static_cast<int>(it - list.begin());
    return -1;
}

// Messages a build has shown so far (on the one thread that builds): a build that showed one
// shows it again at the next render.
int buildMessages = 0;

void Tell(const std::string& text, TMsgIcon icon)
{
    // Counting before showing lets DoBuild tell, by comparing counts, whether a build showed
    // anything.
    ++buildMessages;
    Prompt().ShowMessage(text, icon);
}

void Info(const std::string& text) { Tell(text, TMsgIcon::Information); }

// Deletes a texture made for one draw on every path out of it.
class TDrawTexture {
public:
    // A name of 0 from glGenTextures is never deleted.
    TDrawTexture() { GL().glGenTextures(1, &name_); }
    ~TDrawTexture()
    {
        if (name_ != 0)
            GL().glDeleteTextures(1, &name_);
    }
    TDrawTexture(const TDrawTexture&) = delete;
    TDrawTexture& operator=(const TDrawTexture&) = delete;
    GLuint Name() const { return name_; }

private:
    GLuint name_ = 0;
};

// Byte rows of RGB texels are not padded: unpack with alignment 1 while drawing, then restore.
class TUnpackAlignment {
public:
    TUnpackAlignment()
    {
        // The old alignment is read before 1 is set, and the destructor puts it back on every path
        // out of the scope.
        GL().glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_);
        GL().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TUnpackAlignment() { GL().glPixelStorei(GL_UNPACK_ALIGNMENT, previous_); }
    TUnpackAlignment(const TUnpackAlignment&) = delete;
    TUnpackAlignment& operator=(const TUnpackAlignment&) = delete;

private:
    GLint previous_ = 4;
};

// What a texture picture takes at the most: the picture and its reader while it is read; then
// the picture, its 32-bit copy when it comes as 8-bit indices, and its copy stretched to powers of
// two when its sides are not. A texture is kept in 4 bytes a texel, within the picture limits.
bool TextureFits(const TPictureSize& size, std::string* error)
{
    const uint64_t pixels = size.Pixels();
    // A picture of fewer than 4 bytes a pixel needs a 32-bit copy, at 4 bytes for each pixel.
    const uint64_t copied = size.BytesPerPixel < 4 ? pixels * 4 : 0;
    const uint64_t w = uint64_t(LargestPowerOfTwo(int32_t(std::min<uint64_t>(size.Width, INT32_MAX))));
    const uint64_t h = uint64_t(LargestPowerOfTwo(int32_t(std::min<uint64_t>(size.Height, INT32_MAX))));
    // The stretched copy counts only when a side changes. If LargestPowerOfTwo gave 256 and 128
    // for a 300 × 200 picture, the copy would add 256 * 128 * 4 = 131072 bytes.
    const uint64_t stretched = (w != size.Width || h != size.Height) ? w * h * 4 : 0;
    TPictureSize texture = size;
    // The working bytes are raised to what the copies need, never lowered, before the usual
    // picture limits decide.
    texture.WorkingBytes = std::max(size.WorkingBytes, copied + stretched);
    return WithinPictureLimits(texture, error);
}

// Texel bytes as the levels they stand for: c / 255, the float OpenGL makes of the byte c.
const std::array<float, 256>& TexelLevels()
{
    // Built once on first use; 255 maps to 1 and 0 to 0.
    static const std::array<float, 256> levels = [] {
        std::array<float, 256> l{};
        for (int c = 0; c < 256; ++c)
            l[std::size_t(c)] = float(c) / 255.0f;
        return l;
    }();
    return levels;
}

} // namespace

int CompareMaterialNames(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    // Compares byte by byte after tolower on the unsigned byte, so "Brick" and "BRICK" are equal.
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first: "Wall" comes before
    // "wall2".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Everything known about one model file: its reader and, once built, what is drawn.
struct TML3DS::TEntry {
    // The size and time of the file when it was read; LoadFromFile reads the file again when they
    // differ.
    TFileStamp Stamp;
    TFile3DS File;
    bool Built = false;
    bool Failed = false; // the last build raised; not retried until the file or a texture changes
    std::string FailText;
    std::vector<TMesh> Meshes;
    std::vector<TNamedMaterial> Materials;
    // The box of the built meshes with file Y and Z swapped as drawn: minima in 0 .. 2, maxima in
    // 3 .. 5.
    float Box[6] = {kBoxStart, kBoxStart, kBoxStart, -kBoxStart, -kBoxStart, -kBoxStart};
    // The texture pictures the build looked for, each with the file it found (a stamp without a
    // path when it found none).
    struct TTextureLookup {
        std::string Name;
        TFileStamp Found;
    };
    // Every texture name a build looked for, found or not, so that TexturesAsBuilt can notice one
    // that appears later.
    std::vector<TTextureLookup> Textures;
    bool Told = false;       // the build showed a message
    uint64_t CheckedIn = 0;  // the render in which the build was last looked at
};

TML3DS::TML3DS() = default;
TML3DS::~TML3DS() = default;

TML3DS::TFileStamp TML3DS::StampOf(const std::string& path)
{
    // A file whose size cannot be read gets a stamp carrying only its path. A time that cannot be
    // read leaves Time at its default.
    TFileStamp s;
    s.Path = path;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return s;
    s.Size = static_cast<int64_t>(size);
    const auto time = fs::last_write_time(path, ec);
    if (!ec)
        s.Time = static_cast<int64_t>(time.time_since_epoch().count());
    return s;
}

void TML3DS::ResetBoundingBox()
{
    MinX = MinY = MinZ = kBoxStart;
    MaxX = MaxY = MaxZ = -kBoxStart;
}

void TML3DS::LoadFromFile(const std::string& fileName)
{
    current_ = nullptr;
    // A name found in another case is used as found; otherwise the name as given is used.
    std::string path = FindFileCaseInsensitive(fileName);
    if (path.empty())
        path = fileName;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // The absolute, normalised path is the cache key, so two spellings of one file share an entry.
    const std::string key = ec ? path : absolute.lexically_normal().string();
    const TFileStamp stamp = StampOf(key);
    auto& slot = cache_[key];
    // An entry is reused only when size and time still match and the size is not negative;
    // otherwise the file is read again.
    if (slot && slot->Stamp == stamp && stamp.Size >= 0) {
        current_ = slot.get();
        return;
    }
    auto entry = std::make_unique<TEntry>();
    entry->Stamp = stamp;
    try {
        // If the reader throws, the slot is erased, taking any older entry for that file with it,
        // and current_ stays null.
        entry->File.LoadFromFile(key);
    } catch (...) {
        cache_.erase(key);
        throw;
    }
    // The new entry replaces the old one only after the read succeeds, so its meshes are built
    // from scratch.
    slot = std::move(entry);
    current_ = slot.get();
}

void TML3DS::ComputeBoundingBox()
{
    ResetBoundingBox();
    if (!current_)
        return;
    TFile3DS& file = current_->File;
    const int count = file.Objects.MeshCount();
    for (int i = 0; i < count; ++i)
        for (const TPoint3DS& v : file.Objects.Mesh(i).VertexArray) {
            MinX = std::min(MinX, v.X), MaxX = std::max(MaxX, v.X);
            MinY = std::min(MinY, v.Z), MaxY = std::max(MaxY, v.Z);
            MinZ = std::min(MinZ, v.Y), MaxZ = std::max(MaxZ, v.Y);
        }
}

void TML3DS::Clear()
{
    if (current_) {
        // Makes the next Build run again; the file stays loaded.
        current_->Built = current_->Failed = false;
        current_->Meshes.clear();
        current_->Materials.clear();
        current_->Textures.clear();
    }
}

void TML3DS::ClearCache()
{
    current_ = nullptr;
    cache_.clear();
}

// With no current file, callers get empty_.
TFile3DS& TML3DS::File3DS() { return current_ ? current_->File : empty_; }

const std::vector<TML3DS::TMesh>& TML3DS::Meshes() const
{
    static const std::vector<TMesh> none;
    return current_ ? current_->Meshes : none;
}

const std::vector<TML3DS::TNamedMaterial>& TML3DS::Materials() const
{
    static const std::vector<TNamedMaterial> none;
    return current_ ? current_->Materials : none;
}

int TML3DS::MaterialIndexOf(const std::string& name) const { return FindMaterial(Materials(), name); }

std::string TML3DS::ModelFolder() const
{
    // The folder of the cache key, which LocateTexture searches for textures.
    return current_ ? fs::path(current_->Stamp.Path).parent_path().string() : std::string();
}

// ---- Building ------------------------------------------------------------------------------------

bool TML3DS::TexturesAsBuilt(const TEntry& e) const
{
    // Looks each texture up again and compares stamps. A texture that appeared, went, moved to
    // another path, or changed size or time makes this false.
    for (const TEntry::TTextureLookup& t : e.Textures) {
        std::string path;
        const TFileStamp now = LocateTexture(t.Name, path) ? StampOf(path) : TFileStamp{};
        if (!(now == t.Found))
            return false;
    }
    return true;
}

void TML3DS::Build()
{
    if (!current_)
        return;
    TEntry& e = *current_;
    // Once in each render the build is looked at again: it is done again when a texture picture
    // it looked for appeared, changed or went (the models folder may be another), and when it
    // showed a message, so that the message comes again while its cause lasts.
    if ((e.Built || e.Failed) && (e.CheckedIn == render_ || (!e.Told && TexturesAsBuilt(e)))) {
        // A second look within the same render is skipped outright, so the texture search runs at
        // most once per render for this entry.
        e.CheckedIn = render_;
        // A failed build throws its saved text again on each draw, without building again, until a
        // look finds a texture changed or a message was told.
        if (e.Failed)
            throw E3DSError(e.FailText);
        return;
    }
    e.CheckedIn = render_;
    // On failure the meshes are cleared so nothing half built is drawn, and the text is kept for
    // later throws.
    try {
        DoBuild(e);
    } catch (const std::exception& ex) {
        e.Meshes.clear();
        e.Built = false;
        e.Failed = true;
        e.FailText = ex.what();
        throw;
    }
}

void TML3DS::DoBuild(TEntry& e)
{
    // Counts every build that actually runs.
    ++BuildCount;
    e.Built = e.Failed = false;
    e.Meshes.clear();
    e.Materials.clear();
    e.Textures.clear();
    const int messagesBefore = buildMessages;
    struct TTold {
        TEntry& Entry;
        int Before;
        // Runs on every way out of DoBuild, throws included, so Told records whether this build
        // showed any message.
        ~TTold() { Entry.Told = buildMessages != Before; }
    } told{e, messagesBefore};
    std::fill(e.Box, e.Box + 3, kBoxStart);
    std::fill(e.Box + 3, e.Box + 6, -kBoxStart);
    TFile3DS& file = e.File;
    const int meshCount = file.Objects.MeshCount();
    // A file with no meshes builds to nothing, and DrawModel then draws nothing.
    if (meshCount < 1) {
        e.Built = true;
        return;
    }
    // The release decides which way face normals are wound in BuildModelMesh. It is the mesh
    // release when known, raised to at least the database release.
    int release = file.GetMeshRelease();
    if (release == rlReleaseNotKnown)
        release = file.GetDatabaseRelease();
    else
        release = std::max(release, static_cast<int>(file.GetDatabaseRelease()));
    BuildMaterials(e);
    LoadTextureImages(e);
    for (int i = 0; i < meshCount; ++i) {
        const TMesh3DS& fileMesh = file.Objects.Mesh(i);
        // Meshes of fewer than 3 vertices are left out and do not count towards the box.
        if (fileMesh.VertexArray.size() < 3)
            continue;
        TMesh mesh;
        BuildModelMesh(release, fileMesh, e.Materials, mesh);
        for (const TVector3& v : mesh.Vertices) {
            e.Box[0] = std::min(e.Box[0], v.X), e.Box[3] = std::max(e.Box[3], v.X);
            // Y and Z swap as in ComputeBoundingBox: Box[1] and Box[4] hold the file's Z, the
            // drawn height.
            e.Box[1] = std::min(e.Box[1], v.Z), e.Box[4] = std::max(e.Box[4], v.Z);
            e.Box[2] = std::min(e.Box[2], v.Y), e.Box[5] = std::max(e.Box[5], v.Y);
        }
        e.Meshes.push_back(std::move(mesh));
    }
    e.Built = true;
}

void TML3DS::BuildMaterials(TEntry& e)
{
    TFile3DS& file = e.File;
    const int count = file.Materials.Count();
    // A file with no materials gets one named Default, so material index 0 exists for face groups
    // to fall back on.
    if (count == 0) {
        e.Materials.push_back({"Default", TMaterial{}});
        return;
    }
    for (int i = 0; i < count; ++i) {
        const TMaterial3DS& m = file.Materials.Material(i);
        TMaterial t;
        // The same alpha goes into the fourth component of ambient, diffuse and specular.
        const float alpha = std::fabs(m.Transparency);
        const auto fill = [alpha](float (&out)[4], const TFColor3DS& c) {
            out[0] = c.R, out[1] = c.G, out[2] = c.B, out[3] = alpha;
        };
        fill(t.Ambient, m.Ambient);
        fill(t.Diffuse, m.Diffuse);
        fill(t.Specular, m.Specular);
        t.Emission[0] = t.Emission[1] = t.Emission[2] = t.Emission[3] = 0;
        // A shininess of 0.5 becomes 64 on the 0 .. 128 GL_SHININESS scale.
        t.Shininess = Round(m.Shininess * 128.0);
        // Shading 0 draws wireframe, 1 draws flat, and anything higher draws smooth.
        t.PolygonMode = m.Shading == 0 ? GL_LINE : GL_FILL;
        t.ShadeModel = m.Shading <= 1 ? GL_FLAT : GL_SMOOTH;
        t.TwoSided = m.TwoSided;
        t.TextureFile = m.Texture.Name;
        t.WrapS = t.WrapT = GL_REPEAT;
        t.MinFilter = t.MagFilter = GL_NEAREST;
        // A dull material shows its texture as a decal; a shiny one modulates it.
        t.EnvMode = m.Shininess == 0.0f ? GL_DECAL : GL_MODULATE;
        // Inserting at the sorted position keeps e.Materials ordered for FindMaterial. A name
        // equal, in any case, to one already there fails the whole build.
        const auto at = std::lower_bound(e.Materials.begin(), e.Materials.end(), m.Name,
                                         [](const TNamedMaterial& a, const std::string& n) {
                                             return CompareMaterialNames(a.Name, n) < 0;
                                         });
        if (at != e.Materials.end() && CompareMaterialNames(at->Name, m.Name) == 0)
            throw E3DSError("Duplicate material name '" + m.Name + "'.");
        e.Materials.insert(at, {m.Name, std::move(t)});
    }
}

bool TML3DS::FindTextureFile(const std::string& name, std::string& found) const
{
    // Only a miss shows a message; TexturesAsBuilt uses LocateTexture silently.
    if (LocateTexture(name, found))
        return true;
    Info("Texture image not found (" + name + ")");
    return false;
}

bool TML3DS::LocateTexture(const std::string& name, std::string& found) const
{
    std::vector<std::string> candidates;
    // The project's models folder only when it exists: an empty folder would look in the
    // working directory of the program instead.
    if (Project && *Project) {
        const std::string dir = (*Project)->Models.Directory;
        std::string slashed = dir;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::error_code ec;
        // The folder is tested both as written and with backslashes turned into slashes.
        if (!dir.empty() && (fs::is_directory(dir, ec) || fs::is_directory(slashed, ec)))
            candidates.push_back(JoinFolder(dir, name));
    }
    const std::string folder = ModelFolder();
    candidates.push_back(JoinFolder(folder, name));
    candidates.push_back(JoinFolder(folder, "Textures\\" + name));
    candidates.push_back(JoinFolder(folder, "Maps\\" + name));
    for (const std::string& c : candidates) {
        const std::string hit = FindFileCaseInsensitive(c);
        std::error_code ec;
        if (!hit.empty() && fs::is_regular_file(hit, ec)) {
            found = hit;
            return true;
        }
    }
    return false;
}

void TML3DS::LoadTextureImages(TEntry& e)
{
    for (TNamedMaterial& named : e.Materials) {
        TMaterial& m = named.Material;
        if (m.TextureFile.empty())
            continue;
        std::string path;
        const bool found = FindTextureFile(m.TextureFile, path);
        // Recorded before the picture is read, found or not, so a later change to it is noticed.
        e.Textures.push_back({m.TextureFile, found ? StampOf(path) : TFileStamp{}});
        if (!found)
            continue;
        QImage picture;
        // A picture that cannot be read, or would not fit in the memory a texture may take, counts
        // as an empty one.
        if (!LoadPicture(path, picture, nullptr, TextureFits) || picture.width() == 0 || picture.height() == 0) {
            Info("Invalid texture image  (" + m.TextureFile + ")");
            continue;
        }
        // Both sides are taken to powers of two with LargestPowerOfTwo. A side that comes out at 2
        // or less leaves the material untextured.
        const int w = LargestPowerOfTwo(picture.width()), h = LargestPowerOfTwo(picture.height());
        if (!(w > 2 && h > 2)) {
            Info("Texture object could not be created (" + m.TextureFile + ")");
            continue;
        }
        // In place where the picture already has 32 bits a pixel; the picture is let go as soon as
        // its stretched copy is made.
        picture.convertTo(QImage::Format_RGB32);
        // Stretched only when a side changed, ignoring the aspect ratio and without smoothing
        // between pixels.
        if (w != picture.width() || h != picture.height())
            picture = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (picture.isNull()) {
            Info("Invalid texture image  (" + m.TextureFile + ")");
            continue;
        }
        // TexWidth and TexHeight record the stretched size, and DrawModel textures only while
        // Texels still matches them.
        m.TexWidth = w;
        m.TexHeight = h;
        m.Texels = std::move(picture);
        m.Textured = true;
    }
}

void TML3DS::BuildModelMesh(int release, const TMesh3DS& fileMesh, const std::vector<TNamedMaterial>& materials,
                            TMesh& built)
{
    // Builds the drawn mesh: one normal per vertex use, with a vertex split where faces must not
    // share a normal, plus per-material face groups of indices.
    const std::size_t count = fileMesh.VertexArray.size();
    built = TMesh{};
    built.Name = fileMesh.Name;
    built.Vertices.reserve(count);
    for (const TPoint3DS& p : fileMesh.VertexArray)
        built.Vertices.push_back({p.X, p.Y, p.Z});
    const bool textured = !fileMesh.TextArray.empty();
    if (textured) {
        built.TexCoords.reserve(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            // A vertex beyond the texture coordinate list gets a default coordinate, so TexCoords
            // holds two values for every vertex.
            const TTexVert3DS t = i < fileMesh.TextArray.size() ? fileMesh.TextArray[i] : TTexVert3DS{};
            built.TexCoords.push_back(t.U);
            built.TexCoords.push_back(t.V);
        }
    }
    built.Normals.assign(count, TVector3{0, 0, 0});
    // used marks vertices that have taken their first face's normal. groupSlots[i][b] is the
    // vertex carrying i's normal for smoothing bit b, or -1 when there is none yet.
    std::vector<uint8_t> used(count, 0);
    const bool smoothing = !fileMesh.SmoothArray.empty();
    using TSlots = std::array<int32_t, 32>;
    std::vector<TSlots> groupSlots;
    if (smoothing)
        groupSlots.resize(count);

    // Appends a copy of vertex i with a zero normal, empty group slots and the same texture
    // coordinate, and returns its index, so every per-vertex vector grows together.
    const auto duplicate = [&](uint32_t i) -> uint32_t {
        const uint32_t k = static_cast<uint32_t>(built.Vertices.size());
        built.Vertices.push_back(built.Vertices[i]);
        built.Normals.push_back({0, 0, 0});
        used.push_back(0);
        if (smoothing) {
            TSlots empty;
            empty.fill(-1);
            groupSlots.push_back(empty);
        }
        if (textured) {
            built.TexCoords.push_back(built.TexCoords[2 * i]);
            built.TexCoords.push_back(built.TexCoords[2 * i + 1]);
        }
        return k;
    };
    const auto add = [](TVector3& a, const TVector3& b) { a = {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; };

    const std::size_t faces = fileMesh.FaceArray.size();
    // For each face corner, the built vertex it finally uses, which may be a copy.
    std::vector<uint32_t> corners(faces * 3);
    for (std::size_t f = 0; f < faces; ++f) {
        const TFace3DS& face = fileMesh.FaceArray[f];
        const uint32_t abc[3] = {face.V1, face.V2, face.V3};
        // A face naming a vertex past the end fails the build, giving its mesh, face and index.
        for (uint32_t v : abc)
            if (v >= count)
                throw E3DSError("Mesh \"" + fileMesh.Name + "\": face " + std::to_string(f) + " uses vertex " +
                                std::to_string(v) + " of " + std::to_string(count) + ".");
        const TVector3 e1 = Sub(built.Vertices[abc[0]], built.Vertices[abc[1]]);
        const TVector3 e2 = Sub(built.Vertices[abc[2]], built.Vertices[abc[1]]);
        // e1 = v0 - v1 and e2 = v2 - v1. Meshes of release 3 or later take the cross product the
        // other way round, which reverses the normal.
        const TVector3 n = release < rlRelease3 ? Cross(e1, e2) : Cross(e2, e1);
        // Only the lowest set bit b of a face's smoothing mask counts: a mask of 6 (bits 1 and 2)
        // gives b = 1. A mask of 0, or a face past the smoothing list, has no group.
        const uint32_t g = smoothing && f < fileMesh.SmoothArray.size() ? fileMesh.SmoothArray[f] : 0;
        int b = 0;
        while (g != 0 && !(g & (uint32_t(1) << b)))
            ++b;
        for (int c = 0; c < 3; ++c) {
            const uint32_t i = abc[c];
            uint32_t corner = i;
            // First use: the vertex takes this face's normal and, when the face has a group,
            // becomes that group's slot.
            if (!used[i]) {
                built.Normals[i] = n;
                if (smoothing) {
                    groupSlots[i].fill(-1);
                    if (g != 0)
                        groupSlots[i][b] = int32_t(i);
                }
                used[i] = 1;
            } else if (!smoothing || g == 0) {
                corner = duplicate(i);
                built.Normals[corner] = n;
                used[corner] = 1;
            } else if (groupSlots[i][b] == -1) {
                corner = duplicate(i);
                built.Normals[corner] = n;
                groupSlots[i][b] = int32_t(corner);
                groupSlots[corner][b] = int32_t(corner);
                used[corner] = 1;
            } else {
                corner = uint32_t(groupSlots[i][b]);
                add(built.Normals[corner], n);
            }
            corners[f * 3 + c] = corner;
        }
    }
    // The normals are sums of unnormalised cross products, so a larger face weighs more in a
    // smoothed normal.
    for (TVector3& n : built.Normals)
        n = NormalizeVector(n);

    if (fileMesh.MatArray.empty()) {
        // With no material list, every face goes into one group of material 0.
        built.FaceGroups.push_back({0, corners});
        return;
    }
    for (const TObjMat3DS& assignment : fileMesh.MatArray) {
        TFaceGroup group;
        group.MaterialIndex = FindMaterial(materials, assignment.Name);
        if (group.MaterialIndex < 0) {
            // An unknown name falls back to material 0, the first in sorted order.
            Tell("Material '" + assignment.Name + "' not found. Using default material.", TMsgIcon::None);
            group.MaterialIndex = 0;
        }
        group.Indices.reserve(assignment.Faces.size() * 3);
        // Faces no assignment names belong to no group and are not drawn; a face index past the
        // end fails the build.
        for (uint16_t f : assignment.Faces) {
            if (f >= faces)
                throw E3DSError("Mesh \"" + fileMesh.Name + "\": material '" + assignment.Name + "' names face " +
                                std::to_string(f) + " of " + std::to_string(faces) + ".");
            group.Indices.insert(group.Indices.end(), corners.begin() + f * 3, corners.begin() + f * 3 + 3);
        }
        built.FaceGroups.push_back(std::move(group));
    }
}

// ---- Drawing -------------------------------------------------------------------------------------

void TML3DS::RenderModelAt(TRenderEngine& engine, const TVector3& position, double angle, double height,
                           double lightFactor)
{
    // The box is reset first, so a model that draws nothing leaves the empty box.
    ResetBoundingBox();
    try {
        DrawModel(engine, position, angle, height, lightFactor);
    } catch (...) {
        // A model that fails simply does not appear; the GL scopes have been unwound.
    }
}

void TML3DS::DrawModel(TRenderEngine& engine, const TVector3& position, double angle, double height,
                       double lightFactor)
{
    if (!current_)
        return;
    // Build may throw a saved or a new failure, which RenderModelAt catches.
    Build();
    TEntry& e = *current_;
    if (e.Meshes.empty())
        return;
    MinX = e.Box[0], MinY = e.Box[1], MinZ = e.Box[2];
    MaxX = e.Box[3], MaxY = e.Box[4], MaxZ = e.Box[5];
    // A model without height cannot be scaled to one.
    const double extent = double(MaxY) - double(MinY);
    // Flat or broken boxes draw nothing: an extent of 0, NaN or infinity fails the test.
    if (!(extent > 0) || !std::isfinite(extent))
        return;
    // A model 4 units tall drawn 2 tall gets s = 0.5.
    const double s = height / extent;
    if (!std::isfinite(s))
        return;

    const TGLEntryPoints& gl = GL();
    // Enable, lighting and texture state come back when this scope ends, and TGLMatrixScope
    // restores the matrix.
    TGLAttribScope attribs(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT);
    gl.glDisable(GL_COLOR_MATERIAL);
    gl.glDisable(GL_CULL_FACE);
    gl.glShadeModel(GL_SMOOTH);
    TGLMatrixScope matrix;
    gl.glTranslatef(position.X, position.Y, position.Z);
    // Turns the model by -angle degrees about the vertical axis through position.
    gl.glRotatef(static_cast<GLfloat>(-angle), 0, 1, 0);
    gl.glTranslatef(-position.X, -position.Y, -position.Z);

    const float fs = static_cast<float>(s);
    // Lifts the model so its lowest point, MinY * s, lands on position.Y: MinY = -2 and s = 0.5
    // give baseY = position.Y + 1.
    const float baseY = static_cast<float>(position.Y - double(MinY) * s);
    // File (X, Y, Z) is drawn as (X, Z, Y), because the file's Z is the height; normals swap the
    // same way.
    const auto point = [&](const TVector3& v) {
        return TVector3{v.X * fs + position.X, v.Z * fs + baseY, v.Y * fs + position.Z};
    };
    const auto normal = [](const TVector3& n) { return TVector3{n.X, n.Z, n.Y}; };

    std::vector<TVector3> points, normals;
    std::vector<TFloatRGB> colours;
    std::vector<uint8_t> coloured;
    std::vector<float> lit;
    std::vector<uint8_t> litBytes;
    for (const TMesh& mesh : e.Meshes) {
        // Culling is off while each mesh draws, so both sides of every triangle show, and it is
        // turned on again after the mesh.
        gl.glDisable(GL_CULL_FACE);
        points.resize(mesh.Vertices.size());
        normals.resize(mesh.Vertices.size());
        for (std::size_t i = 0; i < mesh.Vertices.size(); ++i) {
            points[i] = point(mesh.Vertices[i]);
            normals[i] = normal(mesh.Normals[i]);
        }
        for (const TFaceGroup& group : mesh.FaceGroups) {
            const std::size_t index = group.MaterialIndex >= 0 && std::size_t(group.MaterialIndex) < e.Materials.size()
                                          ? std::size_t(group.MaterialIndex)
                                          : 0;
            const TMaterial& m = e.Materials[index].Material;
            const std::size_t triangles = group.Indices.size() / 3;
            // Textured only with coordinates and a 32-bit picture still at the recorded size,
            // because eachTexel reads its rows as QRgb.
            const bool textured = m.Textured && !mesh.TexCoords.empty() && m.Texels.format() == QImage::Format_RGB32 &&
                                  m.Texels.width() == m.TexWidth && m.Texels.height() == m.TexHeight;
            if (!textured) {
                // Untextured: one colour per vertex (shared corners have the same point and normal).
                const TFloatRGB colour{m.Diffuse[0], m.Diffuse[1], m.Diffuse[2]};
                // The per-vertex colours are worked out again for each group, since the material's
                // colour differs between groups.
                colours.resize(mesh.Vertices.size());
                coloured.assign(mesh.Vertices.size(), 0);
                gl.glDisable(GL_TEXTURE_2D);
                SafeGLBegin(gl, GL_TRIANGLES);
                for (std::size_t k = 0; k < triangles * 3; ++k) {
                    const uint32_t v = group.Indices[k];
                    if (!coloured[v]) {
                        engine.PointColour(true, colour, points[v], normals[v], -angle, 0, lightFactor, colours[v]);
                        coloured[v] = 1;
                    }
                    gl.glColor4f(colours[v].R, colours[v].G, colours[v].B, 1.0f);
                    gl.glVertex3f(points[v].X, points[v].Y, points[v].Z);
                }
                SafeGLEnd(gl);
                continue;
            }
            // Textured: the texture is lit anew for every triangle at its centre and mean normal.
            const QImage& source = m.Texels;
            const std::size_t texels = std::size_t(m.TexWidth) * m.TexHeight;
            const std::array<float, 256>& levels = TexelLevels();
            // Every texel in OpenGL's order, the picture's bottom row first.
            const auto eachTexel = [&](auto&& take) {
                for (int y = m.TexHeight - 1; y >= 0; --y) {
                    const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
                    for (int x = 0; x < m.TexWidth; ++x)
                        take(row[x]);
                }
            };
            // The float buffer is needed only by the per-texel path.
            lit.resize(FastTexelLighting ? 0 : texels * 3);
            // Filled first with the raw texels, which the first upload uses to create the texture;
            // every triangle then overwrites it.
            litBytes.resize(texels * 3);
            {
                uint8_t* out = litBytes.data();
                eachTexel([&out](QRgb c) {
                    *out++ = static_cast<uint8_t>(qRed(c));
                    *out++ = static_cast<uint8_t>(qGreen(c));
                    *out++ = static_cast<uint8_t>(qBlue(c));
                });
            }
            TDrawTexture texture;
            TUnpackAlignment tightRows;
            gl.glBindTexture(GL_TEXTURE_2D, texture.Name());
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(m.WrapS));
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(m.WrapT));
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(m.MinFilter));
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(m.MagFilter));
            // Decal mode shows the texture's colour alone, as the lighting is already in the
            // texels.
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
            // Allocates the texture at full size once; each triangle then only replaces its
            // contents with glTexSubImage2D.
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, m.TexWidth, m.TexHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                            litBytes.data());
            gl.glEnable(GL_TEXTURE_2D);
            StatusSink().ProcessMessages();
            // The camera position is read once per group; the haze blend depends on it and on each
            // triangle's centre.
            const TVector3 eye = engine.Project().GetCameraPosition();
            // Each triangle is drawn on its own after the whole texture is lit for its centre and
            // mean normal, so the work grows as triangles times texels.
            for (std::size_t t = 0; t < triangles; ++t) {
                const uint32_t* tri = &group.Indices[t * 3];
                const TVector3& a = points[tri[0]];
                const TVector3& b = points[tri[1]];
                const TVector3& c = points[tri[2]];
                const TVector3 centre{(a.X + b.X + c.X) / 3.0f, (a.Y + b.Y + c.Y) / 3.0f, (a.Z + b.Z + c.Z) / 3.0f};
                const TVector3& na = normals[tri[0]];
                const TVector3& nb = normals[tri[1]];
                const TVector3& nc = normals[tri[2]];
                const TVector3 mean{(na.X + nb.X + nc.X) / 3.0f, (na.Y + nb.Y + nc.Y) / 3.0f,
                                    (na.Z + nb.Z + nc.Z) / 3.0f};
                if (FastTexelLighting) {
                    // The lit colour is clamp(haze(shade(texel))): shading scales the colour and the
                    // haze is affine in it, so three evaluations give every texel's colour.
                    TFloatRGB k;
                    engine.ShadeDiffuse({1, 1, 1}, centre, mean, -angle, 0, lightFactor, k);
                    const TAtmosphereBlend blend = AtmosphereBlendAt(eye, centre);
                    const TFloatRGB &zero = blend.Zero, &one = blend.One;
                    // zero and one are the hazed colours of levels 0 and 1. With k.R = 0.8, zero.R
                    // = 0.1 and one.R = 0.9, r0 = 0.64, so a texel byte of 255 lights to 0.74,
                    // which uploads as lrint(188.7) = 189.
                    const float r0 = k.R * (one.R - zero.R), g0 = k.G * (one.G - zero.G), b0 = k.B * (one.B - zero.B);
                    // Uploaded as bytes, rounded as OpenGL rounds the floats it converts.
                    const auto level = [](float v) {
                        return static_cast<uint8_t>(std::lrint((v < 0 ? 0.0f : (v > 1 ? 1.0f : v)) * 255.0f));
                    };
                    // A texel's byte decides its lit byte: each of the 256 is worked out once.
                    uint8_t red[256], green[256], blue[256];
                    for (std::size_t c = 0; c < 256; ++c) {
                        red[c] = level(levels[c] * r0 + zero.R);
                        green[c] = level(levels[c] * g0 + zero.G);
                        blue[c] = level(levels[c] * b0 + zero.B);
                    }
                    uint8_t* out = litBytes.data();
                    eachTexel([&](QRgb c) {
                        out[0] = red[qRed(c)];
                        out[1] = green[qGreen(c)];
                        out[2] = blue[qBlue(c)];
                        out += 3;
                    });
                    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m.TexWidth, m.TexHeight, GL_RGB, GL_UNSIGNED_BYTE,
                                       litBytes.data());
                } else {
                    float* out = lit.data();
                    eachTexel([&](QRgb c) {
                        TFloatRGB colour;
                        // The per-texel path lights each texel by itself through PointColour and
                        // uploads floats, which OpenGL clamps to 0 .. 1.
                        engine.PointColour(true,
                                           {levels[std::size_t(qRed(c))], levels[std::size_t(qGreen(c))],
                                            levels[std::size_t(qBlue(c))]},
                                           centre, mean, -angle, 0, lightFactor, colour);
                        out[0] = colour.R, out[1] = colour.G, out[2] = colour.B;
                        out += 3;
                    });
                    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m.TexWidth, m.TexHeight, GL_RGB, GL_FLOAT, lit.data());
                }
                SafeGLBegin(gl, GL_TRIANGLES);
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = tri[k];
                    gl.glTexCoord2f(mesh.TexCoords[2 * v], mesh.TexCoords[2 * v + 1]);
                    gl.glVertex3f(points[v].X, points[v].Y, points[v].Z);
                }
                SafeGLEnd(gl);
            }
            // Unbound before texture goes out of scope and deletes it; tightRows restores the
            // unpack alignment at the same point.
            gl.glBindTexture(GL_TEXTURE_2D, 0);
        }
        // Culling is turned on after every mesh; the attribute scope restores the caller's setting
        // when DrawModel returns.
        gl.glEnable(GL_CULL_FACE);
    }
}
