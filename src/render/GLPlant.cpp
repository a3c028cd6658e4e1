#include "render/GLPlant.h"

#include "models/GraphicEx.h"
#include "platform/GLEntryPoints.h"
#include "platform/LSystem.h"
#include "project/MathUtils.h"
#include "project/Project.h"
#include "render/GLBands.h"
#include "render/ParallelFor.h"
#include "render/RendererEngine.h"
#include "render/rrColors.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

const TFloatRGB kDefaultPalette[16] = {
    {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}, {0.4f, 0.4f, 0.8f}, {0.4f, 0.8f, 0.8f},
    {0.4f, 0.8f, 0.4f}, {0.8f, 0.8f, 0.4f}, {0.8f, 0.4f, 0.4f}, {0.8f, 0.4f, 0.8f},
    {0.2f, 0.5f, 0.2f}, {0.5f, 0.5f, 0.2f}, {0.5f, 0.2f, 0.2f}, {0.5f, 0.2f, 0.5f},
    {0.2f, 0.2f, 0.6f}, {0.5f, 0.5f, 0.5f}, {0.7f, 0.7f, 0.7f}, {0.9f, 0.9f, 0.9f},
};

constexpr double kDegrees = M_PI / 180.0;

double Clamp01(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; } // NaN becomes 0
float Frac(float v) { return v - std::trunc(v); }

// Clears pending floating-point flags however the scope is left.
struct TFPUGuard {
    ~TFPUGuard() { ClearFPUExceptions(); }
};

} // namespace

TPlant::TPlant()
{
    std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), Palette);
}

TPlant::~TPlant() = default;

TProject& TPlant::Project() const
{
    if (!projectVar_ || !*projectVar_) throw EInitError();
    return **projectVar_;
}

TVector3 TPlant::SunDirectionFor(double azimuth, double altitude)
{
    const double k = TRenderEngine::SunScale;
    return NormalizeVector(MakeVector3(float(std::sin(azimuth * kDegrees) * k),
                                       float(std::sin((90.0 - altitude) * kDegrees) * k),
                                       float(std::cos((azimuth + 180.0) * kDegrees) * k)));
}

void TPlant::VaryPlantColor(int32_t actorIndex, const TVector3& point)
{
    const TProject& p = Project();
    const int used = std::clamp<int>(p.Actors.Count, 0, static_cast<int>(p.Actors.Items.size()));
    if (actorIndex < 0 || actorIndex >= used) return;
    const TActor& actor = p.Actors.Items[actorIndex];
    // The same three noise values serve every colour of the palette.
    double a = TableNoise(Frac(point.Y), Frac(point.X));
    double b = TableNoise(Frac(point.Z), Frac(point.X));
    const double t = TableNoise(Frac(point.Z), Frac(point.Y));
    if (t > a) a = -a;
    if (t < b) b = -b;
    for (int c = 0; c < 16; ++c) {
        // Stored colours outside 0 .. 1 are clamped rather than let the conversion fail the render.
        const TFloatRGB& src = actor.Colors[c];
        TColorTriple hls, rgb{Clamp01(src.R), Clamp01(src.G), Clamp01(src.B)};
        RGBToHLS(rgb, hls);
        hls[0] = Clamp01(hls[0] + a * actor.HueVariability);
        hls[1] = Clamp01(hls[1] + b * actor.BrightnessVariability);
        HLSToRGB(hls, rgb);
        Palette[c] = {float(rgb[0]), float(rgb[1]), float(rgb[2])};
    }
}

double TPlant::EstimateScreenSize(const TVector3& point, double height) const
{
    const TPointProjector projector;
    TVector3 foot, top;
    const bool footIn = projector.Project(point, foot);
    const bool topIn = projector.Project(MakeVector3(point.X, float(point.Y + height), point.Z), top);
    if (footIn && topIn) return std::fabs(double(foot.Y) - double(top.Y));
    if (footIn || topIn) return 256.0;
    return 0.0;
}

const std::string* TPlant::FileForScreenSize(double size) const
{
    if (!(size > 0.5)) return nullptr;
    const std::string* file = size < 16 ? &FarFile : size < 32 ? &MidFile : &NearFile;
    return file->empty() ? nullptr : file;
}

void TPlant::GetPlantColor(int32_t index, TFloatRGB& colour) const
{
    colour = index >= 0 && index <= 15 ? Palette[index] : TFloatRGB{0.5f, 0.5f, 0.5f};
}

namespace {

TFloatRGB ShadedColour(const TFloatRGB& c, const TVector3& normal, const TVector3& sun, double lightFactor,
                       double ambient, double diffuse)
{
    const double k = ambient + diffuse * lightFactor * 0.5 * AbsClampedDot(normal, sun);
    return {float(c.R * k), float(c.G * k), float(c.B * k)};
}

TFloatRGB HazedColour(const TFloatRGB& c, const float (&haze)[3], const float (&amount)[3])
{
    return {float(Clamp01(c.R + (haze[0] - c.R) * amount[0])), float(Clamp01(c.G + (haze[1] - c.G) * amount[1])),
            float(Clamp01(c.B + (haze[2] - c.B) * amount[2]))};
}

} // namespace

TFloatRGB TPlant::ShadePlantColour(const TFloatRGB& c, const TVector3& normal, const TVector3& sun,
                                   double lightFactor) const
{
    const TProject& p = Project();
    return ShadedColour(c, normal, sun, lightFactor, p.Atmosphere.Ambient, p.Atmosphere.Diffuse);
}

TFloatRGB TPlant::ApplyHaze(const TFloatRGB& c) const { return HazedColour(c, HazeColour, HazeAmount); }

// ---- Shapes --------------------------------------------------------------------------------------

namespace {

// What is known of a file on disk: its size and time, or size -1 when it is not there.
struct TFileStamp {
    std::intmax_t Size = -1;
    std::filesystem::file_time_type Time{};
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const std::string& path)
{
    std::error_code error;
    TFileStamp stamp;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return stamp;
    stamp.Time = std::filesystem::last_write_time(path, error);
    if (error) return stamp;
    stamp.Size = static_cast<std::intmax_t>(size);
    return stamp;
}

// Stored names may differ from the disk's in case or use '\\'; the name + ".ls" comes first.
std::string ResolvePlantFile(const std::string& file)
{
    std::string path = FindFileCaseInsensitive(file + ".ls");
    if (path.empty()) path = FindFileCaseInsensitive(file);
    return path.empty() ? file : path;
}

std::shared_ptr<const TPlantShape> MakePlantShape(const TLParserBuffer& buf)
{
    auto shape = std::make_shared<TPlantShape>();
    shape->Extent = buf.Highest - buf.Lowest;
    const size_t count = size_t(std::max(buf.Count, 0));
    shape->Vertices.resize(count * 9);
    shape->Colours.resize(count);
    shape->GroupTriangles = std::max(1, PlantShapeGroupTriangles);
    const size_t perGroup = size_t(shape->GroupTriangles);
    shape->Groups.reserve((count + perGroup - 1) / perGroup);
    const auto widen = [](std::pair<TVector3, TVector3>& box, const TVector3& v) {
        box.first = {std::min(box.first.X, v.X), std::min(box.first.Y, v.Y), std::min(box.first.Z, v.Z)};
        box.second = {std::max(box.second.X, v.X), std::max(box.second.Y, v.Y), std::max(box.second.Z, v.Z)};
    };
    float* out = shape->Vertices.data();
    for (size_t k = 0; k < count; ++k) {
        const TLParserPolygon& poly = buf.Polygons[k];
        TVector3 v[3];
        for (int i = 0; i < 3; ++i, out += 3) {
            // The file's third coordinate is the height; the lowest point stands on the ground.
            v[i] = MakeVector3(poly.Vertices[i][0], poly.Vertices[i][2] - buf.Lowest, poly.Vertices[i][1]);
            out[0] = v[i].X;
            out[1] = v[i].Y;
            out[2] = v[i].Z;
        }
        shape->Colours[k] = poly.Colour >= 0 && poly.Colour < 16 ? uint8_t(poly.Colour) : TPlantShape::NoColour;
        if (k % perGroup == 0) shape->Groups.push_back({v[0], v[0]});
        for (const TVector3& corner : v) widen(shape->Groups.back(), corner);
    }
    if (!shape->Groups.empty()) {
        std::pair<TVector3, TVector3> all = shape->Groups.front();
        for (const auto& group : shape->Groups) {
            widen(all, group.first);
            widen(all, group.second);
        }
        shape->Lowest = all.first;
        shape->Highest = all.second;
    }
    // A plant flat but for rounding (a leaf lying on the ground) has no height to scale to: left
    // as it is, the scale Height / extent would blow it up to giant polygons.
    // The largest coordinate's size is at an end of the box.
    float size = 0;
    for (const TVector3& end : {shape->Lowest, shape->Highest})
        size = std::max({size, std::fabs(end.X), std::fabs(end.Y), std::fabs(end.Z)});
    if (!(shape->Extent > 1e-5f * size)) shape->Extent = 0;
    ClearFPUExceptions();
    return shape;
}

} // namespace

struct TPlantShapeCache::TFileEntry {
    std::string Path;     // as found on disk
    TFileStamp Stamp;     // when read
    bool Usable = false;  // read, within the size limit
    bool UsesSeed = true; // whether seeds can grow different shapes
    std::shared_ptr<const std::string> Text;
    // The shape asked for last: what it grew is the best guess of what the next will grow.
    std::weak_ptr<TPlantShapeSlot> Last;
    std::size_t Triangles = 1;
};

// ---- Slots ----------------------------------------------------------------------------------------

bool TPlantShapeSlot::Claim()
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ != 0)
        return false;
    state_ = 1;
    return true;
}

void TPlantShapeSlot::Grow()
{
    // One parser buffer per thread (it holds the largest plant a file may grow).
    thread_local std::unique_ptr<TLParserBuffer> buffer;
    std::shared_ptr<const TPlantShape> shape;
    try {
        if (!buffer)
            buffer = std::make_unique<TLParserBuffer>();
        TLParserBuffer& buf = *buffer;
        const bool ok = LParseText(*text_, seed_, buf);
        // A count outside the buffer is not accepted, whoever filled it.
        if (ok && buf.Count >= 0 && buf.Count <= kLParserMaxPolygons)
            shape = MakePlantShape(buf);
    } catch (...) {
        // Short of memory: the plant grows nothing, as from a file that cannot be used.
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        shape_ = std::move(shape);
        state_ = 2;
        triangles_.store(shape_ ? std::max<std::size_t>(1, shape_->Count()) : 1, std::memory_order_release);
    }
    grown_.notify_all();
}

std::shared_ptr<const TPlantShape> TPlantShapeSlot::Get()
{
    if (Claim())
        Grow();
    std::unique_lock<std::mutex> hold(lock_);
    grown_.wait(hold, [this] { return state_ == 2; });
    return shape_;
}

TPlantShapeCache::TPlantShapeCache(std::size_t maxTriangles) : maxTriangles_(maxTriangles) {}
TPlantShapeCache::~TPlantShapeCache() = default;

TPlantShapeCache::TFileEntry& TPlantShapeCache::FileEntry(const std::string& file)
{
    auto found = files_.find(file);
    if (found != files_.end()) return *found->second;
    if (files_.size() >= MaxFiles) { // more names than any project has: start again
        files_.clear();
        shapes_.clear();
        order_.clear();
        triangles_ = 0;
    }
    auto entry = std::make_unique<TFileEntry>();
    entry->Path = ResolvePlantFile(file);
    entry->Stamp = StampOf(entry->Path);
    std::ifstream in(entry->Path, std::ios::binary);
    if (in && entry->Stamp.Size >= 0 && std::uintmax_t(entry->Stamp.Size) <= kLSystemMaxFileBytes) {
        auto text = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        entry->Usable = text->size() <= kLSystemMaxFileBytes;
        entry->UsesSeed = LSystemUsesSeed(*text);
        if (entry->Usable) entry->Text = std::move(text);
    }
    return *files_.emplace(file, std::move(entry)).first->second;
}

std::shared_ptr<const TPlantShape> TPlantShapeCache::Shape(const std::string& file, int32_t seed, bool* parsed)
{
    const std::shared_ptr<TPlantShapeSlot> slot = Request(file, seed, parsed);
    return slot ? slot->Get() : nullptr;
}

std::shared_ptr<TPlantShapeSlot> TPlantShapeCache::Request(const std::string& file, int32_t seed, bool* parsed)
{
    if (parsed) *parsed = false;
    const bool known = files_.count(file) != 0;
    TFileEntry& entry = FileEntry(file);
    if (!entry.Usable) {
        // A file that cannot be used counts as one run of the parser, the first time only.
        if (parsed) *parsed = !known;
        return nullptr;
    }
    const TKey key{file, entry.UsesSeed ? seed : 0};
    if (auto hit = shapes_.find(key); hit != shapes_.end()) return hit->second.Slot;
    if (parsed) *parsed = true;
    // A failure is kept too (as one triangle's worth), so a file that grows nothing is not
    // expanded again for the same seed. Until a shape is grown it counts as the last one grown
    // from its file.
    if (const auto last = entry.Last.lock(); last && last->Triangles() > 0) entry.Triangles = last->Triangles();
    auto slot = std::make_shared<TPlantShapeSlot>(entry.Text, key.second);
    entry.Last = slot;
    shapes_.emplace(key, TKept{slot, entry.Triangles});
    order_.push_back(key);
    triangles_ += entry.Triangles;
    while (triangles_ > maxTriangles_ && !order_.empty()) {
        auto oldest = shapes_.find(order_.front());
        if (oldest != shapes_.end()) {
            triangles_ -= oldest->second.Triangles;
            shapes_.erase(oldest);
        }
        order_.pop_front();
    }
    return slot;
}

void TPlantShapeCache::Forget(const std::string& file)
{
    for (auto it = shapes_.begin(); it != shapes_.end();) {
        if (it->first.first == file) {
            triangles_ -= it->second.Triangles;
            it = shapes_.erase(it);
        } else {
            ++it;
        }
    }
    order_.erase(std::remove_if(order_.begin(), order_.end(), [&](const TKey& k) { return k.first == file; }),
                 order_.end());
    files_.erase(file);
}

void TPlantShapeCache::ForgetChangedFiles()
{
    std::vector<std::string> changed;
    for (const auto& [file, entry] : files_)
        if (ResolvePlantFile(file) != entry->Path || !(StampOf(entry->Path) == entry->Stamp)) changed.push_back(file);
    for (const std::string& file : changed) Forget(file);
}

// ---- Drawing -------------------------------------------------------------------------------------

void TPlantBatch::Draw()
{
    DrawTriangles(Vertices.data(), Colours.data(), VertexCount());
    Vertices.clear();
    Colours.clear();
}

void TPlantBatch::DrawTriangles(const float* vertices, const float* colours, std::size_t count)
{
    const TFPUGuard guard;
    if (count == 0) return;
    const TGLEntryPoints& gl = GL();
    // The state is saved by hand, not pushed: a push and pop per batch costs more than the few
    // values it keeps.
    const GLboolean culled = gl.glIsEnabled(GL_CULL_FACE);
    GLfloat colour[4] = {1, 1, 1, 1};
    gl.glGetFloatv(GL_CURRENT_COLOR, colour);
    gl.glDisable(GL_CULL_FACE); // both sides of every leaf are seen
    const GLboolean vertexArray = gl.glIsEnabled(GL_VERTEX_ARRAY), colourArray = gl.glIsEnabled(GL_COLOR_ARRAY);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, 0, vertices);
    gl.glColorPointer(3, GL_FLOAT, 0, colours);
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
    if (!vertexArray) gl.glDisableClientState(GL_VERTEX_ARRAY);
    if (!colourArray) gl.glDisableClientState(GL_COLOR_ARRAY);
    if (culled) gl.glEnable(GL_CULL_FACE);
    gl.glColor4fv(colour);
}

TPlantShapeCache& TPlant::Cache()
{
    if (cache_) return *cache_;
    if (!ownCache_) ownCache_ = std::make_unique<TPlantShapeCache>();
    return *ownCache_;
}

void AppendPlantTriangles(TPlantBatch& batch, const TPlantShape& shape, const TPlantDrawing& d, std::size_t first,
                          std::size_t last)
{
    last = std::min(last, std::size_t(shape.Count()));
    if (!(shape.Extent > 0) || first >= last) return;
    const float k = float(d.Height / shape.Extent);
    if (!std::isfinite(k)) return;
    const TVector3& position = d.Position;
    // Every polygon is a triangle: one batch draws the same picture as one polygon each.
    const std::size_t at = batch.Vertices.size();
    batch.Vertices.resize(at + (last - first) * 9);
    batch.Colours.resize(at + (last - first) * 9);
    float* out = batch.Vertices.data() + at;
    float* rgb = batch.Colours.data() + at;
    const float* v = shape.Vertices.data() + first * 9;
    for (std::size_t i = first; i < last; ++i, v += 9) {
        const uint8_t index = shape.Colours[i];
        const TFloatRGB base = index < 16 ? d.Palette[index] : TFloatRGB{0.5f, 0.5f, 0.5f};
        const TVector3 normal = TriangleNormal(MakeVector3(v[0], v[1], v[2]), MakeVector3(v[3], v[4], v[5]),
                                               MakeVector3(v[6], v[7], v[8]));
        const TFloatRGB colour = HazedColour(
            ShadedColour(base, normal, d.Sun, d.LightFactor, d.Ambient, d.Diffuse), d.HazeColour, d.HazeAmount);
        for (int j = 0; j < 3; ++j, out += 3, rgb += 3) {
            out[0] = position.X + v[j * 3] * k;
            out[1] = position.Y + v[j * 3 + 1] * k;
            out[2] = position.Z + v[j * 3 + 2] * k;
            rgb[0] = colour.R;
            rgb[1] = colour.G;
            rgb[2] = colour.B;
        }
    }
}

bool TPlant::ChooseShape(double size)
{
    if (const std::string* file = FileForScreenSize(size)) {
        // Every plant its own seed: one draw of the shared generator per plant that picks a file.
        bool parsed = false;
        current_ = Cache().Request(*file, Random(2147483647), &parsed);
        parserRuns_ += parsed ? 1 : 0;
        currentFile_ = *file;
    }
    return current_ != nullptr;
}

void TPlant::TakeDrawing(const TVector3& position, const TVector3& hazeColour, const TVector3& hazeAmount,
                         double lightFactor, double height, TPlantDrawing& d)
{
    HazeColour[0] = hazeColour.X;
    HazeColour[1] = hazeColour.Y;
    HazeColour[2] = hazeColour.Z;
    HazeAmount[0] = hazeAmount.X;
    HazeAmount[1] = hazeAmount.Y;
    HazeAmount[2] = hazeAmount.Z;
    const TProject& p = Project();
    d.Shape = current_;
    d.Position = position;
    d.Height = height;
    d.LightFactor = lightFactor;
    d.Ambient = p.Atmosphere.Ambient;
    d.Diffuse = p.Atmosphere.Diffuse;
    d.Sun = SunDirectionFor(p.Lighting.LightAzimuth, p.Lighting.LightAltitude);
    std::copy(std::begin(Palette), std::end(Palette), d.Palette);
    std::copy(std::begin(HazeColour), std::end(HazeColour), d.HazeColour);
    std::copy(std::begin(HazeAmount), std::end(HazeAmount), d.HazeAmount);
}

void TPlant::AddPlant(TPlantBatch& batch, const TVector3& position, const TVector3& hazeColour,
                      const TVector3& hazeAmount, double lightFactor, double height)
{
    const TFPUGuard guard;
    if (!ChooseShape(EstimateScreenSize(position, height))) return;
    const std::shared_ptr<const TPlantShape> shape = current_->Get();
    if (!shape || !(shape->Extent > 0) || shape->Count() == 0) return;
    TPlantDrawing drawing;
    TakeDrawing(position, hazeColour, hazeAmount, lightFactor, height, drawing);
    AppendPlantTriangles(batch, *shape, drawing);
}

bool TPlant::PlacePlant(const TVector3& position, const TVector3& hazeColour, const TVector3& hazeAmount,
                        double lightFactor, double height, TPlantDrawing& drawing)
{
    const TFPUGuard guard;
    if (!ChooseShape(EstimateScreenSize(position, height))) return false;
    TakeDrawing(position, hazeColour, hazeAmount, lightFactor, height, drawing);
    return true;
}

namespace {

// The box of the triangles made of those of the shape in `box`: each coordinate is position + c * k,
// rounded, which never decreases as c grows (k > 0): the ends of the shape's box give the ends of theirs.
std::pair<TVector3, TVector3> PlacedBox(const TPlantShape& shape, const TPlantDrawing& drawing,
                                        const std::pair<TVector3, TVector3>& box)
{
    const TVector3& p = drawing.Position;
    const float k = float(drawing.Height / shape.Extent);
    const auto at = [&](const TVector3& c) { return TVector3{p.X + c.X * k, p.Y + c.Y * k, p.Z + c.Z * k}; };
    return {at(box.first), at(box.second)};
}

// Plants drawn by every band their window boxes touch (GLBands.h), their shapes grown once, ahead
// of the bands. Each band makes the triangles of the plants that reach it, in their order, and
// draws them with one call: nothing of a plant but its place waits for the bands, however far
// behind the slowest of them is. A plant's shape is let go of once every band it reaches has made
// its triangles: a band far behind holds only the shapes of its own columns.
class TPlantsBandWork : public TBandWork {
    // A band draws what it has made once it holds this many vertices: what it keeps stays small.
    static constexpr std::size_t kBandBatchVertices = 3 * 16384;
    // A plant's bands not counted yet (its shape held for all of them).
    static constexpr int kUncounted = -1;

public:
    TPlantsBandWork(std::vector<TPlantDrawing> drawings, std::vector<uint32_t> triangles,
                    std::shared_ptr<std::atomic<int64_t>> held)
        : drawings_(std::move(drawings)), triangles_(std::move(triangles)), held_(std::move(held)),
          shapes_(drawings_.size()), present_(drawings_.size(), 0), boxes_(drawings_.size()),
          windowBoxes_(drawings_.size()), remaining_(std::make_unique<std::atomic<int>[]>(drawings_.size()))
    {
        triangles_.resize(drawings_.size(), 0);
        int64_t all = 0;
        for (std::size_t i = 0; i < drawings_.size(); ++i) {
            remaining_[i].store(kUncounted, std::memory_order_relaxed);
            all += triangles_[i];
        }
        if (held_) held_->fetch_add(all, std::memory_order_relaxed);
    }
    ~TPlantsBandWork() override
    {
        for (std::size_t i = 0; i < drawings_.size(); ++i)
            if (remaining_[i].load(std::memory_order_relaxed) != 0) Forget(i);
    }
    void Prepare() override
    {
        const TFPUGuard guard;
        for (std::size_t i = 0; i < drawings_.size(); ++i) {
            TPlantDrawing& drawing = drawings_[i];
            std::shared_ptr<const TPlantShape> shape = drawing.Shape ? drawing.Shape->Get() : nullptr;
            drawing.Shape.reset();
            if (!shape || !(shape->Extent > 0) || shape->Count() == 0) {
                remaining_[i].store(0, std::memory_order_relaxed);
                Forget(i);
                continue;
            }
            boxes_[i] = PlacedBox(*shape, drawing, {shape->Lowest, shape->Highest});
            shapes_[i] = std::move(shape);
            present_[i] = 1;
        }
    }
    void Run(TGLBand& band) override
    {
        const TFPUGuard guard;
        // The triangles lie in the box of their vertices: a band a plant's box does not reach has
        // no pixel of it.
        thread_local TPlantBatch batch;
        const auto draw = [&] {
            TPlantBatch::DrawTriangles(batch.Vertices.data(), batch.Colours.data(), batch.VertexCount());
            band.Drew(batch.VertexCount());
            batch.Vertices.clear();
            batch.Colours.clear();
        };
        const TPointProjector& projector = band.Projector();
        // Drawn in bands, the plants' window boxes are found once, by the first band, and each
        // plant counts the bands it reaches; the picture drawn whole keeps every shape.
        const bool counted = !band.Edges.empty();
        if (counted) std::call_once(boxed_, [&] { CountBands(band, projector); });
        for (std::size_t i = 0; i < drawings_.size(); ++i) {
            if (!present_[i]) continue;
            TWindowBox box;
            if (counted) {
                box = windowBoxes_[i];
            } else {
                box.Boxed = projector.WindowBox(boxes_[i].first, boxes_[i].second, box.Box);
            }
            if (box.Boxed && !band.Touches(box.Box[0], box.Box[1], box.Box[2], box.Box[3])) continue;
            const TPlantShape& shape = *shapes_[i];
            const TPlantDrawing& drawing = drawings_[i];
            if (!box.Boxed || band.Holds(box.Box[0], box.Box[2])) {
                AppendPlantTriangles(batch, shape, drawing);
            } else {
                // Across the band's edge: only the runs of triangles that reach it.
                const std::size_t run = std::size_t(shape.GroupTriangles);
                std::size_t from = 0, to = 0; // the triangles that reach it, not yet added
                double groupBox[4];
                for (std::size_t g = 0; g < shape.Groups.size(); ++g) {
                    const auto group = PlacedBox(shape, drawing, shape.Groups[g]);
                    if (projector.WindowBox(group.first, group.second, groupBox) &&
                        !band.Touches(groupBox[0], groupBox[1], groupBox[2], groupBox[3]))
                        continue;
                    if (g * run != to) {
                        AppendPlantTriangles(batch, shape, drawing, from, to);
                        from = g * run;
                    }
                    to = (g + 1) * run;
                }
                AppendPlantTriangles(batch, shape, drawing, from, to);
            }
            if (counted && remaining_[i].fetch_sub(1, std::memory_order_acq_rel) == 1) Forget(i);
            if (batch.VertexCount() >= kBandBatchVertices) draw();
        }
        if (!batch.Vertices.empty()) draw();
    }

private:
    struct TWindowBox {
        bool Boxed = false;
        double Box[4] = {0, 0, 0, 0};
    };
    // Each plant's window box, and the bands it reaches: a plant that reaches none is let go of.
    void CountBands(TGLBand& band, const TPointProjector& projector)
    {
        const std::size_t bands = band.Edges.size() - 1;
        for (std::size_t i = 0; i < drawings_.size(); ++i) {
            if (!present_[i]) continue;
            TWindowBox& box = windowBoxes_[i];
            box.Boxed = projector.WindowBox(boxes_[i].first, boxes_[i].second, box.Box);
            int reached = 0;
            for (std::size_t k = 0; k < bands; ++k)
                reached += !box.Boxed || TGLBand::ColumnsTouch(band.Edges[k], band.Edges[k + 1], band.Height,
                                                              box.Box[0], box.Box[1], box.Box[2], box.Box[3]);
            remaining_[i].store(reached, std::memory_order_relaxed);
            if (reached == 0) Forget(i);
        }
    }
    // The plant's shape is needed no more.
    void Forget(std::size_t i)
    {
        shapes_[i].reset();
        if (held_) held_->fetch_sub(triangles_[i], std::memory_order_relaxed);
    }

    std::vector<TPlantDrawing> drawings_;
    std::vector<uint32_t> triangles_; // what each plant counts for against the bound of held
    std::shared_ptr<std::atomic<int64_t>> held_;
    std::vector<std::shared_ptr<const TPlantShape>> shapes_;
    std::vector<uint8_t> present_; // grown with triangles (set by Prepare, read by the bands)
    std::vector<std::pair<TVector3, TVector3>> boxes_;
    std::once_flag boxed_;
    std::vector<TWindowBox> windowBoxes_;
    std::unique_ptr<std::atomic<int>[]> remaining_;
};

} // namespace

std::unique_ptr<TBandWork> PlantsBandWork(std::vector<TPlantDrawing> drawings, std::vector<uint32_t> triangles,
                                          std::shared_ptr<std::atomic<int64_t>> held)
{
    return std::make_unique<TPlantsBandWork>(std::move(drawings), std::move(triangles), std::move(held));
}

void TPlant::DrawPlant(const TVector3& position, const TVector3& hazeColour, const TVector3& hazeAmount,
                       double lightFactor, double height)
{
    AddPlant(single_, position, hazeColour, hazeAmount, lightFactor, height);
    single_.Draw();
}
