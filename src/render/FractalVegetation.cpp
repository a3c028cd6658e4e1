// Plants and buildings per cell: each sub-quad asks the terrain-layer map what stands on it (the
// layer's own four plant slots, the ecology rules, or an urban plan), gathers plants for the cell,
// lets them shade the texels, and draws them after the cell's textures.
#include "render/FractalRendererEngine.h"

#include "project/Project.h"
#include "project/atmos32.h"
#include "render/GLBands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <map>

namespace {

constexpr double kDegrees = M_PI / 180.0;

template <typename Block>
int UsedCount(const Block& block)
{
    return std::clamp<int>(block.Count, 0, static_cast<int>(block.Items.size()));
}

double Positive(double v, double fallback) { return std::isfinite(v) && v > 0 ? v : fallback; }

// Map pixel of a render coordinate over a grid of half extent `half`: clamped into the map.
int MapIndex(double coord, double half, int size)
{
    if (size <= 0) return -1;
    if (!(half > 0) || !std::isfinite(half)) return 0;
    const double f = (coord + half) / (2 * half) * size;
    if (!(f > 0)) return 0; // NaN included
    if (f >= size) return size - 1;
    return std::min(FloorToInt(static_cast<float>(f)), size - 1);
}

std::string WithoutLsExtension(const std::string& name)
{
    const std::size_t n = name.size();
    if (n >= 3 && name[n - 3] == '.' && std::tolower(static_cast<unsigned char>(name[n - 2])) == 'l' &&
        std::tolower(static_cast<unsigned char>(name[n - 1])) == 's')
        return name.substr(0, n - 3);
    return name;
}

// Directory + name; an empty name stays empty (no file).
std::string InDirectory(const std::string& directory, const std::string& name)
{
    if (name.empty()) return {};
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\') return directory + name;
    return directory + "/" + name;
}

// What the atmosphere between the eye and point does to a colour there, as the land's shading
// applies it: the cloud and both stretches of haze included.
void HazeAt(const TVector3& eye, const TVector3& point, TVector3& colour, TVector3& amount)
{
    TFloatRGB haze, fade;
    AtmosphereBlendAt(eye, point).AsHaze(haze, fade);
    colour = MakeVector3(haze.R, haze.G, haze.B);
    amount = MakeVector3(fade.R, fade.G, fade.B);
}

// Area of a sub-quad in 10000 square world units, from its corners 0 and 2.
double SubQuadArea(const TCellGeometry& q, double worldScale)
{
    const double w = std::fabs(double(q.Corners[2].X) - q.Corners[0].X) * worldScale;
    const double d = std::fabs(double(q.Corners[2].Z) - q.Corners[0].Z) * worldScale;
    const double area = w * d / 10000.0;
    return std::isfinite(area) ? area : 0.0;
}

} // namespace

void TFractalRenderEngine::ResetVegetation()
{
    Plants.clear();
    PlantBatch.Vertices.clear();
    PlantBatch.Colours.clear();
    CellPlants.clear();
    PlantShadows.clear();
    ++PlantShadowVersion;
    UrbanPlans.clear();
}

void TFractalRenderEngine::PrepareVegetation()
{
    ResetVegetation();
    FileTriangles.clear(); // the files may have changed
    PlantShapes.ForgetChangedFiles(); // a plant file edited since the last render grows anew
    TProject& p = Project();
    const int actors = UsedCount(p.Actors);
    for (int i = 0; i < actors; ++i) {
        const TActor& actor = p.Actors.Items[i];
        auto plant = std::make_unique<TPlant>();
        plant->SetProject(ProjectVar());
        plant->SetShapeCache(&PlantShapes);
        plant->FarFile = InDirectory(p.Actors.Directory, WithoutLsExtension(actor.FarActorSource));
        plant->MidFile = InDirectory(p.Actors.Directory, WithoutLsExtension(actor.MidActorSource));
        plant->NearFile = InDirectory(p.Actors.Directory, WithoutLsExtension(actor.NearActorSource));
        Plants.push_back(std::move(plant));
    }
    const int plans = UsedCount(p.Urban);
    for (int i = 0; i < plans; ++i) {
        const TUrbanPlanDef& def = p.Urban.Items[i];
        auto plan = std::make_unique<TUrbanPlan>();
        plan->SetProject(ProjectVar());
        plan->HeightFile = InDirectory(p.Models.Directory, def.PlanHeightSource);
        plan->WallColourFile = InDirectory(p.Models.Directory, def.PlanWallColorSource);
        plan->RoofColourFile = InDirectory(p.Models.Directory, def.PlanRoofColorSource);
        plan->SetPlanArea(def.PlanXSize, def.PlanYSize);
        plan->SetPlanHeightScale(def.PlanHeightSize);
        plan->BuildingType = def.PlanZone;
        plan->DetailLevel = FractalTables::ClampFractalDepth(p.Fractal.FractalDepth);
        plan->LoadPlanBitmaps();
        UrbanPlans.push_back(std::move(plan));
    }
}

int TFractalRenderEngine::LayerUnder(double x, double z) const
{
    const TProject& p = Project();
    const double ws = Positive(p.WorldScale, 1.0);
    const double halfX = p.Grid.SizeX / 2.0 * p.Grid.SpacingX / ws;
    const double halfZ = p.Grid.SizeY / 2.0 * p.Grid.SpacingY / ws;
    uint8_t edge = 0;
    const int32_t layer = p.TerrainLayerAt(MapIndex(x, halfX, p.LayerBitmap.width()),
                                           MapIndex(z, halfZ, p.LayerBitmap.height()), edge);
    if (layer < 0 || layer >= UsedCount(p.TerrainLayers) || p.TerrainLayers.Items[layer].Deleted) return -1;
    return layer;
}

void TFractalRenderEngine::DrawCellEcology(const TCellGeometry& q)
{
    const TProject& p = Project();
    if (p.Fractal.DrawNoModels) return;
    const bool wanted = q.Visible || q.NearCamera;
    const int layer = LayerUnder(q.Corners[0].X, q.Corners[0].Z);
    if (layer >= 0 && q.CornerWaterEdge[0] != 1 && p.TerrainLayers.Items[layer].DrawPlants) {
        if (wanted) DrawLayerPlants(q, layer);
        return;
    }
    if (q.CornerFlooded[0] == 0 && q.CornerWaterEdge[0] != 1 && wanted) DrawEcologyPlants(q);
}

namespace {
// Plants for an expected count: its whole part, and one more with the probability of its fraction
// (one draw). Never more than the limit, whatever the density.
int PlantCount(double expected, int limit)
{
    const double fraction = RandomReal();
    if (!(expected > 0)) return 0;
    expected = std::min(expected, double(limit));
    int count = static_cast<int>(std::trunc(expected));
    if (expected - count > fraction) ++count;
    return std::min(count, limit);
}
} // namespace

void TFractalRenderEngine::DrawLayerPlants(const TCellGeometry& q, int layerIndex)
{
    const TProject& p = Project();
    const TTerrainLayer& layer = p.TerrainLayers.Items[layerIndex];
    const double area = SubQuadArea(q, Positive(p.WorldScale, 1.0));
    // The same sub-quad always grows the same plants.
    SetRandSeed(static_cast<uint32_t>(
        static_cast<int64_t>(std::trunc(TableNoise(q.Corners[0].Y, q.Corners[2].Y) * 2147483647.0))));
    double cum[4];
    double total = 0;
    for (int k = 0; k < 4; ++k) cum[k] = total += layer.Plants[k].TreeDensity;
    const int room = MaxPlantsPerCell - static_cast<int>(CellPlants.size());
    const int count = PlantCount(area * total, std::clamp(room, 0, MaxPlantsPerSubQuad));
    for (int i = 0; i < count; ++i) {
        const double u = RandomReal() * 3.0 - 1.5;
        const double v = RandomReal() * 3.0 - 1.5;
        const double r = RandomReal() * total;
        int slot = 0;
        for (int k = 0; k < 4; ++k)
            if (r < cum[k]) {
                slot = k;
                break;
            }
        AddPlantPlacement(q, u, v, layerIndex, slot);
    }
}

namespace {
// The share of an ecology rule's density that grows at height h (world units), mean normal
// components s (up) and t (along), in 0 .. 1; negative where the rule grows nothing.
double EcologyShare(const TProject& p, const TEcologyRule& rule, double h, double s, double t)
{
    const auto width = [](double half) { return half == 0 ? 0.01 : half; };
    const double altRange = p.Grid.MaxHeight - p.Grid.MinHeight;
    const double altCentre = altRange * rule.Altitude + p.Grid.MinHeight;
    const double altHalf = altRange * rule.AltTolerance;
    const double slopeRange = p.Grid.MaxNormalY - p.Grid.MinNormalY;
    const double slopeCentre = slopeRange * rule.Slope + p.Grid.MinNormalY;
    const double slopeHalf = slopeRange * rule.SlopeTolerance;
    const double a = (rule.Aspect - 0.5) * 2.0;
    const double low = std::max(a - rule.AspectTolerance, -1.0), high = std::min(a + rule.AspectTolerance, 1.0);
    if (!(h >= altCentre - altHalf && h <= altCentre + altHalf)) return -1;
    if (!(s >= slopeCentre - slopeHalf && s <= slopeCentre + slopeHalf)) return -1;
    if (!(t >= low && t <= high)) return -1;
    const double wa = 1 - std::pow((altCentre - h) / width(altHalf), 2);
    const double ws = 1 - std::pow((slopeCentre - s) / width(slopeHalf), 2);
    const double wt = 1 - std::pow((a - t) / 2.0, 2);
    return std::clamp(wa * ws * wt, 0.0, 1.0);
}

// The rule of an ecology layer that draws plants, or -1.
int EcologyRuleOf(const TProject& p, const TTerrainLayer& layer)
{
    if (layer.Deleted || layer.LayerType != ltEcology || !layer.DrawPlants) return -1;
    return p.FindEcologyRule(layer.ID);
}
} // namespace

void TFractalRenderEngine::DrawEcologyPlants(const TCellGeometry& q)
{
    const TProject& p = Project();
    const double vs = p.Grid.VerticalScale != 0 && std::isfinite(p.Grid.VerticalScale) ? p.Grid.VerticalScale : 1.0;
    const double h = q.Corners[0].Y / vs * p.WorldScale;
    const double area = SubQuadArea(q, Positive(p.WorldScale, 1.0));
    const int layers = UsedCount(p.TerrainLayers);
    for (int i = 0; i < layers; ++i) {
        const int ruleIndex = EcologyRuleOf(p, p.TerrainLayers.Items[i]);
        if (ruleIndex < 0) continue;
        const TEcologyRule& rule = p.Ecology.Items[ruleIndex];
        const double w = EcologyShare(p, rule, h, q.MeanNormal.Y, q.MeanNormal.Z);
        if (w < 0) continue;
        const int room = MaxPlantsPerCell - static_cast<int>(CellPlants.size());
        const int count = PlantCount(rule.TreeDensity * area * w, std::clamp(room, 0, MaxPlantsPerSubQuad));
        for (int k = 0; k < count; ++k) {
            const double u = RandomReal() * 3.0 - 1.5;
            const double v = RandomReal() * 3.0 - 1.5;
            AddEcologyPlant(q, u, v, ruleIndex);
        }
    }
}

double TFractalRenderEngine::ExpectedPlantTriangles(double enough, std::vector<double>* tileWork)
{
    TProject& p = Project();
    if (p.Fractal.DrawNoModels || Plants.empty()) return 0;
    const double ws = Positive(p.WorldScale, 1.0);
    const double vs = p.Grid.VerticalScale != 0 && std::isfinite(p.Grid.VerticalScale) ? p.Grid.VerticalScale : 1.0;
    const int actors = static_cast<int>(Plants.size());
    const auto actorOf = [&](int32_t id) {
        for (int i = 0; i < std::min(actors, UsedCount(p.Actors)); ++i)
            if (p.Actors.Items[i].ID == id) return i;
        return -1;
    };
    const int columns = p.Grid.SizeX, rows = p.Grid.SizeY;
    // A large grid is counted in a sample of some 16,000 of its cells, each standing for its
    // neighbours: the count only has to tell a forest from a few plants, and quickly.
    const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(double(columns) * rows / 16384.0))));
    const double stands = double(step) * step;
    // The matrices the surface is drawn with, read once.
    const TPointProjector projector;
    double total = 0;
    // `count` plants of type `actor`, `size` render units tall, standing at foot.
    const auto add = [&](int actor, double count, double size, const TVector3& foot) {
        if (!(count > 0) || !(size > 0) || actor < 0 || actor >= actors || !Plants[actor]) return;
        TVector3 a, b;
        const bool footIn = projector.Project(foot, a);
        const bool topIn = projector.Project(MakeVector3(foot.X, float(foot.Y + size), foot.Z), b);
        const double screen = footIn && topIn ? std::fabs(double(a.Y) - double(b.Y)) : footIn || topIn ? 256.0 : 0.0;
        const std::string* file = Plants[actor]->FileForScreenSize(screen);
        if (!file) return;
        const bool placed = footIn || topIn;
        auto known = FileTriangles.find(*file);
        if (known == FileTriangles.end()) {
            const std::shared_ptr<const TPlantShape> shape = PlantShapes.Shape(*file, 0);
            known = FileTriangles.emplace(*file, shape ? size_t(shape->Count()) : 0).first;
        }
        const double triangles = std::min(count, double(MaxPlantsPerCell) * stands) * double(known->second);
        total += triangles;
        if (tileWork && placed && !tileWork->empty()) {
            const double x = footIn ? a.X : b.X;
            const int tile = std::clamp(static_cast<int>(std::floor(x / TGLBands::TileSize)), 0,
                                        static_cast<int>(tileWork->size()) - 1);
            (*tileWork)[static_cast<size_t>(tile)] += triangles;
        }
    };
    const int layers = UsedCount(p.TerrainLayers);
    const bool all = tileWork != nullptr;
    TCellGeometry g;
    for (int c = 0; c + 1 < columns && (all || total < enough); c += step)
        for (int r = 0; r + 1 < rows && (all || total < enough); r += step) {
            // Cells the picture shows: a corner in view.
            bool seen = false;
            for (int k = 0; k < 4 && !seen; ++k)
                seen = p.Grid.Cells[c + (k & 1)][r + (k >> 1)].ViewDepth >= 0;
            if (!seen || !p.GetCellGeometry(c, r, g) || g.HasNull) continue;
            const double area = SubQuadArea(g, ws) * stands;
            const int layer = LayerUnder(g.Centre.X, g.Centre.Z);
            if (layer >= 0 && g.CornerWaterEdge[0] != 1 && p.TerrainLayers.Items[layer].DrawPlants) {
                for (const TEcologyRule& slot : p.TerrainLayers.Items[layer].Plants)
                    add(actorOf(slot.TreeID), area * slot.TreeDensity, slot.TreeSize * p.Grid.VerticalScale / ws,
                        g.Centre);
                continue;
            }
            if (g.CornerFlooded[0] != 0 || g.CornerWaterEdge[0] == 1) continue;
            const double h = g.Centre.Y / vs * p.WorldScale;
            for (int i = 0; i < layers; ++i) {
                const int ruleIndex = EcologyRuleOf(p, p.TerrainLayers.Items[i]);
                if (ruleIndex < 0) continue;
                const TEcologyRule& rule = p.Ecology.Items[ruleIndex];
                const double w = EcologyShare(p, rule, h, g.MeanNormal.Y, g.MeanNormal.Z);
                if (w > 0)
                    add(actorOf(rule.TreeID), rule.TreeDensity * area * w, rule.TreeSize * p.Grid.VerticalScale / ws,
                        g.Centre);
            }
        }
    return total;
}

namespace {
// Shadow offset of a plant of this size, the sun's altitude measured from the vertical: the reach
// of half its size, held near the horizon as the placed models' shadows are; a sun at or below the
// horizon gives the plant's size.
double ShadowLength(double size, double altitude)
{
    if (!std::isfinite(altitude)) return 0;
    if (altitude >= 90) return size;
    if (altitude <= 0) return 0;
    return FractalTables::ShadowReach(size / 2, altitude);
}
} // namespace

void TFractalRenderEngine::AddPlantPlacement(const TCellGeometry& q, double u, double v, int layer, int slot)
{
    AddPlant(q, u, v, Project().TerrainLayers.Items[layer].Plants[std::clamp(slot, 0, 3)]);
}

void TFractalRenderEngine::AddEcologyPlant(const TCellGeometry& q, double u, double v, int rule)
{
    AddPlant(q, u, v, Project().Ecology.Items[rule]);
}

void TFractalRenderEngine::AddPlant(const TCellGeometry& q, double u, double v, const TEcologyRule& rule)
{
    const TProject& p = Project();
    const double sizeFactor = 0.8 + 0.4 * RandomReal();
    TCellPlant entry;
    entry.U = u;
    entry.V = v;
    const int actors = UsedCount(p.Actors);
    for (int i = 0; i < actors; ++i)
        if (p.Actors.Items[i].ID == rule.TreeID) {
            entry.PlantIndex = i;
            break;
        }
    if (static_cast<int>(CellPlants.size()) >= MaxPlantsPerCell) return;
    if (entry.PlantIndex < 0) { // names no plant type: an empty entry, never drawn
        CellPlants.push_back(entry);
        return;
    }
    const TVector3& c0 = q.Corners[0];
    const TVector3& c2 = q.Corners[2];
    entry.X = float(c0.X + std::fabs(double(c0.X) - c2.X) * u);
    entry.Z = float(c0.Z + std::fabs(double(c0.Z) - c2.Z) * v);
    entry.Y = q.Centre.Y;
    const double size = rule.TreeSize * sizeFactor * p.Grid.VerticalScale / Positive(p.WorldScale, 1.0);
    entry.Size = std::isfinite(size) && size > 0 ? size : 0.0;
    entry.Normal = q.MeanNormal;
    entry.LightFactor = q.MeanLight;
    const TVector3 position = MakeVector3(entry.X, entry.Y, entry.Z);
    ShadeDiffuse({1, 1, 1}, position, q.MeanNormal, 0, 0, q.MeanLight, entry.LitColour);
    HazeAt(p.GetCameraPosition(), position, entry.HazeColour, entry.HazeAmount);
    const double len = ShadowLength(entry.Size, p.Lighting.LightAltitude);
    const double az = (p.Lighting.LightAzimuth + 90) * kDegrees;
    entry.ShadowX = entry.X + std::cos(az) * len;
    entry.ShadowZ = entry.Z + std::sin(az) * len;
    CellPlants.push_back(entry);
    if (entry.Size > 0 && std::isfinite(entry.ShadowX) && std::isfinite(entry.ShadowZ)) {
        const double r = entry.Size / 1.5;
        if (PlantShadows.empty()) {
            PlantShadowBox[0] = PlantShadowBox[2] = entry.ShadowX;
            PlantShadowBox[1] = PlantShadowBox[3] = entry.ShadowZ;
            PlantShadowFactor = 1 - std::clamp(p.Atmosphere.ShadowDepth, 0.0, 1.0);
        }
        PlantShadowBox[0] = std::min(PlantShadowBox[0], entry.ShadowX - r);
        PlantShadowBox[1] = std::min(PlantShadowBox[1], entry.ShadowZ - r);
        PlantShadowBox[2] = std::max(PlantShadowBox[2], entry.ShadowX + r);
        PlantShadowBox[3] = std::max(PlantShadowBox[3], entry.ShadowZ + r);
        PlantShadows.push_back({entry.ShadowX, entry.ShadowZ, r * r});
        ++PlantShadowVersion;
    }
}


void TFractalRenderEngine::DrawCellPlants()
{
    // The plants are batched in the order they were gathered, the picture of drawing them one by
    // one. Each plant that picks a file takes one draw of the shared generator (its shape's seed),
    // in that order, after the cell's sub-quads were gathered: the sequence the terrain continues
    // with does not depend on how the plants are drawn.
    // A cell may hold thousands of plants, each grown anew: messages run between them as between
    // cells (nothing is drawn for them, so the commands stay the same), and once the render is
    // aborted the rest of them are left out. Drawn in bands, a plant is placed here, its shape
    // grown and its triangles made on other threads, and drawn by the bands it reaches.
    TGLBands* bands = DrawingGLBands();
    const int plants = static_cast<int>(Plants.size());
    // Drawn in bands, plants go to them in groups large enough to be worth the bands' while.
    std::vector<TPlantDrawing> group;
    std::vector<uint32_t> groupCounts;
    size_t groupTriangles = 0;
    if (bands && !BandHeld)
        BandHeld = std::make_shared<std::atomic<int64_t>>(0);
    const auto submitGroup = [&] {
        if (!group.empty()) {
            const size_t plantsInGroup = group.size();
            bands->Submit(PlantsBandWork(std::move(group), std::move(groupCounts), BandHeld));
            BandGroups.push_back({bands->Recorded(), groupTriangles, plantsInGroup});
            BandLag.Triangles += groupTriangles;
            BandLag.Plants += plantsInGroup;
        }
        group.clear();
        groupCounts.clear();
        groupTriangles = 0;
    };
    // The groups every band has drawn are forgotten; what is left is what the bands lag behind:
    // the plants' places and triangles, their shapes held, and the records.
    const auto lagging = [&] {
        const int64_t done = bands->DoneByAll();
        for (; !BandGroups.empty() && BandGroups.front().Recorded <= done; BandGroups.pop_front()) {
            BandLag.Triangles -= BandGroups.front().Triangles;
            BandLag.Plants -= BandGroups.front().Plants;
        }
        TBandLag lag = BandLag;
        lag.Held = size_t(std::max<int64_t>(0, BandHeld->load(std::memory_order_relaxed)));
        lag.Records = size_t(std::max<int64_t>(0, bands->Backlog()));
        return lag;
    };
    for (const TCellPlant& entry : CellPlants) {
        if (Aborted)
            break;
        if (!(entry.Size > 0) || entry.PlantIndex < 0 || entry.PlantIndex >= plants || !Plants[entry.PlantIndex])
            continue;
        TPlant& plant = *Plants[entry.PlantIndex];
        const TVector3 position = MakeVector3(entry.X, entry.Y, entry.Z);
        try {
            plant.VaryPlantColor(entry.PlantIndex, position);
            if (bands) {
                TPlantDrawing drawing;
                if (plant.PlacePlant(position, entry.HazeColour, entry.HazeAmount, entry.LightFactor, entry.Size,
                                     drawing)) {
                    // A shape not grown yet counts as its file's first one did.
                    size_t triangles = drawing.Shape->Triangles();
                    if (triangles == 0)
                        if (const auto known = FileTriangles.find(plant.CurrentFile()); known != FileTriangles.end())
                            triangles = known->second;
                    triangles = std::clamp<size_t>(triangles, 64, UINT32_MAX);
                    groupTriangles += triangles;
                    groupCounts.push_back(static_cast<uint32_t>(triangles));
                    group.push_back(std::move(drawing));
                    if (groupTriangles >= BandGroupTriangles)
                        submitGroup();
                }
            } else {
                plant.AddPlant(PlantBatch, position, entry.HazeColour, entry.HazeAmount, entry.LightFactor, entry.Size);
            }
            ++PlantsDrawn;
            if (PlantBatch.Full())
                PlantBatch.Draw();
        } catch (const std::exception&) {
            // One plant that cannot be drawn is left out; the landscape goes on.
        }
        // The bands are kept close behind: the meter tells how far the picture is, the plants
        // waiting for them hold their shapes, and an abort is seen in the picture soon. This
        // thread goes on once they have drawn a quarter of it, so that they still have plenty to
        // draw while it makes the next cells.
        if (bands && !lagging().Within(BandLagLimit)) {
            submitGroup();
            bands->WaitUntil([&] { return lagging().Within(BandLagLimit, 3, 4); }, [this] { PumpWithinLine(); });
        }
        PumpWithinLine();
    }
    if (bands)
        submitGroup();
    try {
        PlantBatch.Draw();
    } catch (const std::exception&) {
        // Nothing to draw with: the plants are dropped, the landscape goes on.
        PlantBatch.Vertices.clear();
        PlantBatch.Colours.clear();
    }
    CellPlants.clear();
    PlantShadows.clear();
    ++PlantShadowVersion;
}

namespace {
// Bucket of a coordinate along one side of the shadow box.
int ShadowBucket(double v, double low, double high, int buckets)
{
    const double f = high > low ? (v - low) / (high - low) * buckets : 0.0;
    return f > 0 ? std::min(static_cast<int>(f), buckets - 1) : 0;
}

// The lookup both the live shadows and their copies use.
void ApplyPlantShadows(const TPlantShadow* discs, const double* box, double factor, const int32_t* offsets,
                       const int32_t* indices, double x, double z, double& lightFactor)
{
    if (x < box[0] || z < box[1] || x > box[2] || z > box[3])
        return;
    constexpr int n = TFractalRenderEngine::PlantShadowBuckets;
    const int bucket = ShadowBucket(z, box[1], box[3], n) * n + ShadowBucket(x, box[0], box[2], n);
    for (int32_t i = offsets[bucket]; i < offsets[bucket + 1]; ++i) {
        const TPlantShadow& s = discs[indices[i]];
        const double dx = x - s.X, dz = z - s.Z;
        if (dx * dx + dz * dz <= s.RadiusSquared) {
            lightFactor *= factor; // overlapping shadows darken once
            return;
        }
    }
}
} // namespace

void TPlantShadowView::Apply(double x, double z, double& lightFactor) const
{
    if (Count == 0)
        return;
    ApplyPlantShadows(Discs, Box, Factor, Offsets, Indices, x, z, lightFactor);
}

TPlantShadowView TFractalRenderEngine::LivePlantShadows() const
{
    BuildPlantShadowGrid();
    return {PlantShadows.data(), PlantShadows.size(), PlantShadowBox, PlantShadowFactor, PlantShadowOffsets.data(),
            PlantShadowIndices.data()};
}

void TFractalRenderEngine::BuildPlantShadowGrid() const
{
    if (PlantShadowGridVersion == PlantShadowVersion)
        return;
    // Counting sort of the discs into every bucket their square overlaps; the vectors keep their
    // capacity from cell to cell.
    constexpr int n = PlantShadowBuckets;
    const double* box = PlantShadowBox;
    PlantShadowOffsets.assign(n * n + 1, 0);
    const auto span = [&](const TPlantShadow& s, int& x0, int& x1, int& z0, int& z1) {
        const double r = std::sqrt(s.RadiusSquared);
        x0 = ShadowBucket(s.X - r, box[0], box[2], n), x1 = ShadowBucket(s.X + r, box[0], box[2], n);
        z0 = ShadowBucket(s.Z - r, box[1], box[3], n), z1 = ShadowBucket(s.Z + r, box[1], box[3], n);
    };
    for (const TPlantShadow& s : PlantShadows) {
        int x0, x1, z0, z1;
        span(s, x0, x1, z0, z1);
        for (int bz = z0; bz <= z1; ++bz)
            for (int bx = x0; bx <= x1; ++bx) ++PlantShadowOffsets[bz * n + bx + 1];
    }
    for (int i = 0; i < n * n; ++i) PlantShadowOffsets[i + 1] += PlantShadowOffsets[i];
    PlantShadowIndices.resize(PlantShadowOffsets[n * n]);
    std::vector<int32_t>& fill = PlantShadowIndices;
    std::vector<int32_t>& next = PlantShadowNext;
    next.assign(PlantShadowOffsets.begin(), PlantShadowOffsets.end() - 1);
    for (int32_t k = 0; k < static_cast<int32_t>(PlantShadows.size()); ++k) {
        int x0, x1, z0, z1;
        span(PlantShadows[k], x0, x1, z0, z1);
        for (int bz = z0; bz <= z1; ++bz)
            for (int bx = x0; bx <= x1; ++bx) fill[next[bz * n + bx]++] = k;
    }
    PlantShadowGridVersion = PlantShadowVersion;
}

void TFractalRenderEngine::PlantShadowsOnTexel(double x, double z, double& lightFactor) const
{
    if (!PlantShadows.empty())
        LivePlantShadows().Apply(x, z, lightFactor);
}

bool TFractalRenderEngine::HasPlantShadows() const { return !PlantShadows.empty(); }

void TFractalRenderEngine::DrawCellUrbanAt(const TCellGeometry& cell)
{
    const TProject& p = Project();
    if (p.Fractal.DrawNoModels || UrbanDrawn != 0) return;
    const int layer = LayerUnder(cell.Corners[0].X, cell.Corners[0].Z);
    if (layer < 0 || !p.TerrainLayers.Items[layer].Urban || !cell.Visible) return;
    if (cell.CornerFlooded[0] == 1 || cell.CornerWaterEdge[0] == 1) return;
    DrawCellUrban(cell, layer);
}

void TFractalRenderEngine::DrawCellUrban(const TCellGeometry& cell, int layer)
{
    const TProject& p = Project();
    if (p.Fractal.DrawNoModels) return;
    const int32_t planID = p.TerrainLayers.Items[layer].UrbanPlan;
    const int plans = std::min(UsedCount(p.Urban), static_cast<int>(UrbanPlans.size()));
    int index = -1;
    for (int i = 0; i < plans; ++i)
        if (p.Urban.Items[i].ID == planID) {
            index = i;
            break;
        }
    if (index < 0 || !UrbanPlans[index] || !UrbanPlans[index]->Loaded) return;
    const TVector3& c0 = cell.Corners[0];
    const TVector3& c2 = cell.Corners[2];
    const TUrbanArea area{{c0.X, c0.Z}, {c2.X, c2.Z}};
    double roughness = 0;
    const double base =
        c0.Y + DisplacementAt(cell, (double(c0.X) + c2.X) / 2, (double(c0.Z) + c2.Z) / 2, false, roughness);
    const double fraction = base - std::trunc(base);
    const int32_t seed = std::isfinite(fraction) ? static_cast<int32_t>(std::trunc(fraction * 1000.0)) : 0;
    TVector3 hazeColour, hazeAmount;
    HazeAt(p.GetCameraPosition(),
           MakeVector3(float((double(c0.X) + c2.X) / 2), float(base), float((double(c0.Z) + c2.Z) / 2)), hazeColour,
           hazeAmount);
    try {
        UrbanPlans[index]->DrawUrbanPlan(area, seed, hazeColour, hazeAmount, cell.MeanLight, base);
    } catch (const std::exception&) {
        // A building that cannot be drawn is left out; the landscape goes on.
    }
    ++UrbanDrawn;
}
