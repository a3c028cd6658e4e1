#pragma once
// TPlant: one plant type of the project drawn as flat-shaded polygons. Its shape comes from three
// L-system files (far, middle and near views), chosen per plant by the plant's height on the screen;
// its colours are the plant type's sixteen, varied in hue and lightness per place.
//
// Every plant grows from its own seed, drawn from the shared generator when its file is chosen.
// Grown shapes are kept in a bounded cache by file and seed (a file whose rules leave nothing to
// chance grows one shape for every seed, so it is kept once); plants are gathered into batches of
// triangles and drawn as vertex arrays.
#include "project/TypeDefinition.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TBandWork;
class TProject;
struct TLParserBuffer;

// A grown plant ready to draw: triangles in the drawing axes (across, height, along) with the
// lowest point at height 0, each with its palette index. Shapes wait for the bands by the
// million triangles: a triangle's normal is worked out from its corners when it is drawn.
struct TPlantShape {
    static constexpr uint8_t NoColour = 16; // an index off the palette: drawn grey
    float Extent = 0;               // highest minus lowest height of the file's vertices
    std::vector<float> Vertices;    // 9 per triangle
    std::vector<uint8_t> Colours;   // 1 per triangle, 0 .. 15 or NoColour
    TVector3 Lowest, Highest;       // the box of the vertices, per axis
    // The box of each run of GroupTriangles triangles, in their order (the last run may be
    // shorter): a grown plant's triangles come branch by branch, so a run lies close together,
    // and a band a run's box does not reach has none of its pixels.
    int GroupTriangles = 1;
    std::vector<std::pair<TVector3, TVector3>> Groups;
    int Count() const { return static_cast<int>(Colours.size()); }
};

// The triangles of a run of a shape grown from now on (TPlantShape::Groups). Set only while no
// shape is grown (tests set it small, so that a small plant has several).
inline int PlantShapeGroupTriangles = 16;

// One shape as it is asked for: grown once, by whichever thread asks for it first; others asking
// meanwhile wait for it.
class TPlantShapeSlot {
public:
    TPlantShapeSlot(std::shared_ptr<const std::string> text, int32_t seed) : text_(std::move(text)), seed_(seed) {}
    // The shape (nullptr when the file grows none), grown on the calling thread unless it has been.
    std::shared_ptr<const TPlantShape> Get();
    // Triangles, once grown (1 when it grows none).
    std::size_t Triangles() const { return triangles_.load(std::memory_order_acquire); }

private:
    bool Claim();
    void Grow();
    std::mutex lock_;
    std::condition_variable grown_;
    int state_ = 0; // 0 waiting, 1 being grown, 2 grown
    std::shared_ptr<const std::string> text_;
    int32_t seed_;
    std::shared_ptr<const TPlantShape> shape_;
    std::atomic<std::size_t> triangles_{0};
};

// Grown shapes by file and seed, within a bound on the triangles kept (the oldest shape goes
// first). What it returns is exactly what the parser grows for that file and seed; a bound of 0
// keeps nothing and parses on every call. Asked on one thread; the shapes it hands out may be grown
// on any.
class TPlantShapeCache {
public:
    static constexpr std::size_t DefaultMaxTriangles = std::size_t(1) << 19;
    static constexpr std::size_t MaxFiles = 64;

    explicit TPlantShapeCache(std::size_t maxTriangles = DefaultMaxTriangles);
    ~TPlantShapeCache();
    TPlantShapeCache(const TPlantShapeCache&) = delete;
    TPlantShapeCache& operator=(const TPlantShapeCache&) = delete;

    // The shape file (a path, found whatever its case, with or without ".ls") grows from seed;
    // nullptr when the file cannot be used. parsed is set when the parser ran for this call.
    std::shared_ptr<const TPlantShape> Shape(const std::string& file, int32_t seed, bool* parsed = nullptr);
    // The same, not grown yet: the slot it is grown in (nullptr when the file cannot be used).
    // parsed is set when the parser is to run for it.
    std::shared_ptr<TPlantShapeSlot> Request(const std::string& file, int32_t seed, bool* parsed);
    // Drops what came from files changed, added or removed on disk since they were read.
    void ForgetChangedFiles();
    std::size_t Triangles() const { return triangles_; }
    std::size_t Shapes() const { return shapes_.size(); }

private:
    struct TFileEntry;
    using TKey = std::pair<std::string, int32_t>;
    struct TKept {
        std::shared_ptr<TPlantShapeSlot> Slot;
        std::size_t Triangles = 1; // as counted against the bound
    };
    TFileEntry& FileEntry(const std::string& file);
    void Forget(const std::string& file);

    std::size_t maxTriangles_;
    std::map<std::string, std::unique_ptr<TFileEntry>> files_;
    std::map<TKey, TKept> shapes_;
    std::deque<TKey> order_; // insertion order, for eviction
    std::size_t triangles_ = 0;
};

// Plants' triangles waiting to be drawn together: per vertex three position and three colour floats.
struct TPlantBatch {
    // A batch is drawn once it holds this many vertices, so its size stays bounded.
    static constexpr std::size_t FlushVertices = 3 * 65536;
    std::vector<float> Vertices, Colours;
    std::size_t VertexCount() const { return Vertices.size() / 3; }
    bool Full() const { return VertexCount() >= FlushVertices; }
    // Draws the triangles, both sides of each, as one vertex array and empties the batch (GL
    // context current). The caller's enables, current colour and client arrays are kept.
    void Draw();
    // The same for count vertices of arrays held elsewhere.
    static void DrawTriangles(const float* vertices, const float* colours, std::size_t count);
};

// What a plant's triangles are made from once its place, file and seed are chosen, taken when it
// is placed: its triangles can be made later, on any thread, exactly as when it was placed.
struct TPlantDrawing {
    std::shared_ptr<TPlantShapeSlot> Shape;
    TVector3 Position;
    double Height = 0, LightFactor = 1;
    double Ambient = 0, Diffuse = 0; // of the atmosphere
    TVector3 Sun;
    TFloatRGB Palette[16];
    float HazeColour[3] = {0, 0, 0}, HazeAmount[3] = {0, 0, 0};
};

// Adds the triangles of the plant to batch, those from first up to last (all when not told);
// nothing when its shape has no height to scale.
void AppendPlantTriangles(TPlantBatch& batch, const TPlantShape& shape, const TPlantDrawing& drawing,
                          std::size_t first = 0, std::size_t last = SIZE_MAX);

// The plants drawn by every band their window boxes touch (GLBands.h), in their order, their shapes
// grown once, ahead of the bands. Plant i counts for triangles[i] in held (when given) from now
// until every band it reaches has made its triangles and its shape is let go of.
std::unique_ptr<TBandWork> PlantsBandWork(std::vector<TPlantDrawing> drawings, std::vector<uint32_t> triangles = {},
                                          std::shared_ptr<std::atomic<int64_t>> held = nullptr);

class TPlant {
public:
    TPlant();
    ~TPlant();
    TPlant(const TPlant&) = delete;
    TPlant& operator=(const TPlant&) = delete;

    // The last haze passed to DrawPlant.
    float HazeColour[3] = {0, 0, 0};
    float HazeAmount[3] = {0, 0, 0};
    // Full paths of the three L-system files; an empty name keeps the shape drawn last.
    std::string FarFile, MidFile, NearFile;
    // The working palette.
    TFloatRGB Palette[16];
    uint8_t Flag = 0;

    void SetProject(TProject** projectVar) { projectVar_ = projectVar; }
    // The shapes cache to grow plants through (not owned; by default the plant's own).
    void SetShapeCache(TPlantShapeCache* cache) { cache_ = cache; }

    // Replaces the palette by the colours of plant type actorIndex, varied per point. An index that
    // names no plant type keeps the palette.
    void VaryPlantColor(int32_t actorIndex, const TVector3& point);
    // Draws one plant standing at position, height render units tall (GL context current).
    void DrawPlant(const TVector3& position, const TVector3& hazeColour, const TVector3& hazeAmount,
                   double lightFactor, double height);
    // The same plant added to batch instead of drawn: drawing the batch gives the same picture as
    // drawing its plants one by one in the order they were added.
    void AddPlant(TPlantBatch& batch, const TVector3& position, const TVector3& hazeColour,
                  const TVector3& hazeAmount, double lightFactor, double height);
    // The same plant placed (its file chosen, its seed drawn) and what its triangles are made from
    // taken into drawing, its shape not grown yet; false when it draws nothing.
    bool PlacePlant(const TVector3& position, const TVector3& hazeColour, const TVector3& hazeAmount,
                    double lightFactor, double height, TPlantDrawing& drawing);

    // Pixels between the projected foot and top: 256 when only one of them is in the view volume,
    // 0 when neither is. Uses the current matrices (the same transformation as feedback mode).
    double EstimateScreenSize(const TVector3& point, double height) const;
    // The file for a screen size, or nullptr to keep the shape drawn last.
    const std::string* FileForScreenSize(double size) const;
    void GetPlantColor(int32_t index, TFloatRGB& colour) const;
    TFloatRGB ShadePlantColour(const TFloatRGB& colour, const TVector3& normal, const TVector3& sun,
                               double lightFactor) const;
    TFloatRGB ApplyHaze(const TFloatRGB& colour) const;
    // normalise(sin Az, sin(90 - Alt), cos(Az + 180)) from the project's light angles (degrees).
    static TVector3 SunDirectionFor(double azimuth, double altitude);

    // The shape drawn last (nullptr when none or when its file failed), the file it came from and
    // the number of times the parser ran.
    const TPlantShape* CurrentShape() const { return current_ ? current_->Get().get() : nullptr; }
    const std::string& CurrentFile() const { return currentFile_; }
    int ParserRuns() const { return parserRuns_; }

private:
    TProject& Project() const;
    TPlantShapeCache& Cache();

    // The file and seed of a plant of screen height size (the shared generator drawn for it) and
    // the shape they grow, taken as the current one; false when there is none.
    bool ChooseShape(double size);
    void TakeDrawing(const TVector3& position, const TVector3& hazeColour, const TVector3& hazeAmount,
                     double lightFactor, double height, TPlantDrawing& drawing);

    TProject** projectVar_ = nullptr;
    TPlantShapeCache* cache_ = nullptr;
    std::unique_ptr<TPlantShapeCache> ownCache_;
    std::shared_ptr<TPlantShapeSlot> current_;
    std::string currentFile_;
    int parserRuns_ = 0;
    TPlantBatch single_; // DrawPlant's batch of one
};
