// Grid and world geometry queries of TProject: frame conversions, the drawing record of a cell and
// the displacement roughness. Called per cell and per texel by the renderers: no allocation.
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The world scale as a divisor: an empty grid has scale 0, which would turn every position into
// infinities.
double ScaleDivisor(const TProject& p)
{
    // A NaN or infinite scale also falls back to 1, so every position below is then in plain
    // spacing units.
    const double ws = p.WorldScale;
    return (ws != 0 && std::isfinite(ws)) ? ws : 1.0;
}

// a / b, or 0 for a zero divisor (degenerate edges and spacings map onto their origin).
double Quotient(double a, double b) { return b != 0 ? a / b : 0.0; }

// Vertices that both the descriptor and the cell array know.
int VertexColumns(const TProject& p) { return std::min(p.Grid.SizeX, p.Grid.Cells.Columns()); }
int VertexRows(const TProject& p) { return std::min(p.Grid.SizeY, p.Grid.Cells.Rows()); }

// Centres the grid on the origin. Column c maps to (c - SizeX/2) * SpacingX / ws, so with SizeX
// 100, SpacingX 10 and ws 1, column 0 lands at -500 and column 100 at +500. The height is scaled
// by VerticalScale / ws. The caller must keep c and r inside the cell array, because nothing here
// checks them.
TVector3 RenderPosition(const TProject& p, int c, int r, double ws)
{
    const TGridBlock& g = p.Grid;
    return {float((c - g.SizeX / 2.0) * g.SpacingX / ws), float(g.Cells[c][r].Height * g.VerticalScale / ws),
            float((r - g.SizeY / 2.0) * g.SpacingY / ws)};
}

// Half of GetWorldSize along X and Z. It uses the same divisor, so it matches the positions that
// RenderPosition produces.
THalfExtents ComputeHalfExtents(const TProject& p)
{
    const double ws = ScaleDivisor(p);
    return {p.Grid.SizeX / 2.0 * p.Grid.SpacingX / ws, p.Grid.SizeY / 2.0 * p.Grid.SpacingY / ws};
}

// A negative Count gives 0, and a Count beyond the stored items is cut to their number, so callers
// can index Items below the result.
int UsedLayers(const TProject& p)
{
    return std::clamp<int>(p.TerrainLayers.Count, 0, static_cast<int>(p.TerrainLayers.Items.size()));
}

// The same clamp for the surface list: TerrainSurfaceCount never lets an index run past
// TerrainSurfaces.
int UsedSurfaces(const TProject& p)
{
    return std::clamp<int>(p.Fractal.TerrainSurfaceCount, 0, static_cast<int>(p.Fractal.TerrainSurfaces.size()));
}

// Nearest integer (halves to even) of a value known to be finite and small.
int NearestInt(double v) { return static_cast<int>(std::nearbyint(v)); }

} // namespace

TVector3 AverageOfFour(const TVector3& a, const TVector3& b, const TVector3& c, const TVector3& d)
{
    // Sums in double before dividing, then rounds each component back to float once.
    return {float((double(a.X) + b.X + c.X + d.X) / 4), float((double(a.Y) + b.Y + c.Y + d.Y) / 4),
            float((double(a.Z) + b.Z + c.Z + d.Z) / 4)};
}

// Corners go round the rectangle: 0 is (-,-), 1 is (+,-), 2 is (+,+) and 3 is (-,+). For a 1000 x
// 800 world, corner 2 is (500, 400). Any k above 3 leaves out untouched.
void TProject::GetWorldCorner(uint8_t k, TDoublePoint& out) const
{
    const TDoublePoint size = GetWorldSize();
    const double hw = size.X / 2, hd = size.Y / 2;
    switch (k) {
    case 0: out = {-hw, -hd}; break;
    case 1: out = {+hw, -hd}; break;
    case 2: out = {+hw, +hd}; break;
    case 3: out = {-hw, +hd}; break;
    default: break;
    }
}

// Full world extent. For example, SizeX 200, SpacingX 30 and ws 3 give a width of 2000.
TDoublePoint TProject::GetWorldSize() const
{
    const double ws = ScaleDivisor(*this);
    return {Grid.SizeX * Grid.SpacingX / ws, Grid.SizeY * Grid.SpacingY / ws};
}

void TProject::RefreshHalfExtents()
{
    // Written only when it changes: the render reads cells on several threads at once, and a
    // value that stays the same is then only read.
    const THalfExtents half = ComputeHalfExtents(*this);
    if (std::memcmp(&half, &HalfExtents, sizeof half) != 0)
        HalfExtents = half;
}

// The inverse of RenderPosition. With x = 0 it returns column SizeX/2, the grid centre, and Y
// becomes p.Y * ws / VerticalScale. A zero spacing or vertical scale collapses that component to
// its offset. The method is not const because it refreshes HalfExtents first.
TVector3 TProject::WorldToGrid(const TVector3& p)
{
    RefreshHalfExtents();
    const double ws = ScaleDivisor(*this);
    return {float(Quotient(p.X, Grid.SpacingX / ws) + Grid.SizeX / 2.0), float(Quotient(p.Y * ws, Grid.VerticalScale)),
            float(Quotient(p.Z, Grid.SpacingY / ws) + Grid.SizeY / 2.0)};
}

// The camera is stored in unscaled units; dividing by the world scale puts it in the render frame
// of RenderPosition.
TVector3 TProject::GetCameraPosition() const
{
    const double ws = ScaleDivisor(*this);
    return {float(Camera.Eye.X / ws), float(Camera.Eye.Y / ws), float(Camera.Eye.Z / ws)};
}

TVector3 TProject::GetCameraTarget() const
{
    const double ws = ScaleDivisor(*this);
    return {float(Camera.Target.X / ws), float(Camera.Target.Y / ws), float(Camera.Target.Z / ws)};
}

// Linear map: X = -MapWidth/2 gives LeftGeo and +MapWidth/2 gives RightGeo, and Z runs the same
// way from TopGeo to BottomGeo. With MapWidth 1000, LeftGeo 10, RightGeo 20 and x = 250, the
// result is 10 + 0.75 * 10 = 17.5. Y passes through unchanged, and a zero map width yields
// LeftGeo.
TGeoPoint TProject::WorldToGeo(const TVector3& p) const
{
    const TGridBlock& g = Grid;
    return {g.LeftGeo + Quotient(p.X + g.MapWidth / 2, g.MapWidth) * (g.RightGeo - g.LeftGeo), p.Y,
            g.TopGeo + Quotient(p.Z + g.MapHeight / 2, g.MapHeight) * (g.BottomGeo - g.TopGeo)};
}

// The inverse of WorldToGeo. A zero geo span maps onto the left or top edge (-MapWidth/2 or
// -MapHeight/2).
TVector3 TProject::GeoToWorld(const TGeoPoint& geo) const
{
    const TGridBlock& g = Grid;
    return {float(Quotient(geo.X - g.LeftGeo, g.RightGeo - g.LeftGeo) * g.MapWidth - g.MapWidth / 2), float(geo.Y),
            float(Quotient(geo.Z - g.TopGeo, g.BottomGeo - g.TopGeo) * g.MapHeight - g.MapHeight / 2)};
}

TDoublePoint TProject::GetCameraGeoPosition() const
{
    const TGeoPoint geo = WorldToGeo(Camera.Eye);
    return {geo.X, geo.Z};
}

TDoublePoint TProject::GetTargetGeoPosition() const
{
    const TGeoPoint geo = WorldToGeo(Camera.Target);
    return {geo.X, geo.Z};
}

// Fills out with the upper-left neighbour at 0, the others clockwise through 7, and the vertex
// itself at 8. On a border the missing side offset is 0, so on column 0 the entries 0, 7 and 6
// repeat column c. It returns false for a vertex outside the grid and leaves out untouched.
bool TProject::GetVertexNeighbourhood(int32_t c, int32_t r, TVector3 (&out)[9]) const
{
    const int columns = VertexColumns(*this), rows = VertexRows(*this);
    if (c < 0 || r < 0 || c >= columns || r >= rows)
        return false;
    const int left = c > 0 ? 1 : 0, up = r > 0 ? 1 : 0;
    const int right = c < columns - 1 ? 1 : 0, down = r < rows - 1 ? 1 : 0;
    const double ws = ScaleDivisor(*this);
    out[0] = RenderPosition(*this, c - left, r - up, ws);
    out[1] = RenderPosition(*this, c, r - up, ws);
    out[2] = RenderPosition(*this, c + right, r - up, ws);
    out[3] = RenderPosition(*this, c + right, r, ws);
    out[4] = RenderPosition(*this, c + right, r + down, ws);
    out[5] = RenderPosition(*this, c, r + down, ws);
    out[6] = RenderPosition(*this, c - left, r + down, ws);
    out[7] = RenderPosition(*this, c - left, r, ws);
    out[8] = RenderPosition(*this, c, r, ws);
    return true;
}

// Cell (c, r) spans vertices c..c+1 and r..r+1, so the last vertex column and row start no cell.
// The defaults, including Column and Row, are written before that check, so a rejected call still
// leaves a cleared record.
bool TProject::GetCellGeometry(int32_t c, int32_t r, TCellGeometry& g)
{
    RefreshHalfExtents();
    g.LandPiece = 0;
    g.Depth = -1.0;
    g.HasNull = 0;
    g.Column = c;
    g.Row = r;
    if (c < 0 || r < 0 || c + 1 >= VertexColumns(*this) || r + 1 >= VertexRows(*this))
        return false;

    const double ws = ScaleDivisor(*this);
    // With ShadowDepth 0.3, shadowed corners get light 0.7 and lit corners get 1.
    const double shadowLight = 1.0 - Atmosphere.ShadowDepth;
    // Corner order (c,r), (c+1,r), (c+1,r+1), (c,r+1); InterpolateRoughness and the flood marks
    // rely on it.
    static constexpr int dc[4] = {0, 1, 1, 0};
    static constexpr int dr[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
        const int cc = c + dc[k], rr = r + dr[k];
        const TGridCell& cell = Grid.Cells[cc][rr];
        g.Corners[k] = RenderPosition(*this, cc, rr, ws);
        g.CornerNormals[k] = cell.Normal;
        g.CornerFlooded[k] = cell.Flooded;
        g.CornerWaterEdge[k] = cell.WaterEdge;
        if (cell.Height < MinEditHeight)
            g.HasNull = 1;
        g.CornerLight[k] = cell.InShadow != 0 ? shadowLight : 1.0;
        // Jitter is in cell units, converted to render units like the positions.
        g.CornerJitter[k] = {cell.JitterX * Grid.SpacingX / ws, cell.JitterZ * Grid.SpacingY / ws};
        // Depth stays -1 unless some corner has a non-negative ViewDepth; otherwise it holds the
        // smallest one.
        if (cell.ViewDepth >= 0 && (g.Depth < 0 || cell.ViewDepth < g.Depth))
            g.Depth = cell.ViewDepth;
    }
    g.Centre = AverageOfFour(g.Corners[0], g.Corners[1], g.Corners[2], g.Corners[3]);
    g.MeanLight = (g.CornerLight[0] + g.CornerLight[1] + g.CornerLight[2] + g.CornerLight[3]) / 4;
    g.MeanNormal = QuadCentre(g.CornerNormals[0], g.CornerNormals[1], g.CornerNormals[2], g.CornerNormals[3]);
    return true;
}

// Bilinear roughness at render point (x, z) in the cell of record g, with sx and sz as the cell
// size. It returns 0 on a grid with fewer than two vertices either way.
double TProject::InterpolateRoughness(double x, double z, double sx, double sz, const TCellGeometry& g) const
{
    const int columns = VertexColumns(*this), rows = VertexRows(*this);
    if (columns < 2 || rows < 2)
        return 0.0;
    // A point just outside the cell (jitter, the outer ring) is taken from the neighbouring cell.
    int i = g.Column, j = g.Row;
    if (x < g.Corners[0].X) {
        --i;
        // Re-bases x on the neighbour's origin. With Corners[0].X 10, sx 2 and x 9.5, the point
        // moves to cell i-1 and x becomes 11.5, then 1.5 after the subtraction below, which is its
        // offset within that neighbour.
        x += sx;
    } else if (x > g.Corners[1].X) {
        ++i;
        x -= sx;
    }
    if (z < g.Corners[0].Z) {
        --j;
        z += sz;
    } else if (z > g.Corners[2].Z) {
        ++j;
        z -= sz;
    }
    x -= g.Corners[0].X;
    z -= g.Corners[0].Z;
    // Keeps i+1 and j+1 inside the vertex grid when the shift steps past its edge.
    i = std::clamp(i, 0, columns - 2);
    j = std::clamp(j, 0, rows - 2);

    double rough[4] = {Grid.Cells[i][j].CachedRoughness, Grid.Cells[i + 1][j].CachedRoughness,
                       Grid.Cells[i + 1][j + 1].CachedRoughness, Grid.Cells[i][j + 1].CachedRoughness};
    for (int k = 0; k < 4; ++k) {
        // The flood marks are the record's own corners, also after moving to a neighbour.
        if (g.CornerFlooded[k] == 1)
            rough[k] = Water.Surface.Roughness;
        rough[k] *= 0.2;
    }
    // Four equal corners need no weights.
    if (rough[0] == rough[1] && rough[0] == rough[2] && rough[0] == rough[3])
        return rough[0];
    if (sx == 0)
        sx = 1.0;
    if (sz == 0)
        sz = 1.0;
    // With ux 0.25 and uz 0.5, the weights for corners 0..3 are 0.375, 0.125, 0.125 and 0.375.
    const double ux = std::fabs(x / sx), uz = std::fabs(z / sz);
    const double wx = 1 - ux, wz = 1 - uz;
    const double result = rough[0] * wx * wz + rough[1] * ux * wz + rough[2] * ux * uz + rough[3] * wx * uz;
    return std::isfinite(result) ? result : 0.0;
}

// Roughness of one vertex. A flooded vertex takes the water roughness; otherwise it takes the
// surface of its height band. A non-overlay layer that overrides the default surface replaces
// either result, and any non-finite result gives 0.
float TProject::RoughnessAt(int32_t c, int32_t r) const
{
    if (c < 0 || r < 0 || c >= VertexColumns(*this) || r >= VertexRows(*this))
        return 0.0f;
    const TGridCell& cell = Grid.Cells[c][r];

    int32_t layerIndex = NoLayer;
    if (!LayerBitmap.isNull()) {
        // Maps the vertex onto the layer bitmap. With a 4096-pixel bitmap and SizeX 1024, column
        // 10 reads pixel 40.
        const int px = NearestInt(double(c) * LayerBitmap.width() / Grid.SizeX);
        const int py = NearestInt(double(r) * LayerBitmap.height() / Grid.SizeY);
        uint8_t edge = 0;
        layerIndex = TerrainLayerAt(px, py, edge);
    }
    const bool hasLayer = layerIndex >= 0 && layerIndex < UsedLayers(*this) &&
                          TerrainLayers.Items[layerIndex].LayerType != ltOverlay;

    double result = 0.0;
    if (cell.Flooded == 1) {
        result = Water.Surface.Roughness;
    } else {
        // The band the vertex's colour takes (from MinHeight, as the texels place theirs).
        const int band = BandOfHeight(cell.Height, BandLines(Grid, Fractal));
        // A list shorter than the three band surfaces falls back to its last surface.
        const int surfaces = UsedSurfaces(*this);
        // With no surfaces the result stays 0.
        if (surfaces > 0)
            result = Fractal.TerrainSurfaces[std::min(band, surfaces - 1)].Material.Roughness;
    }
    if (hasLayer && TerrainLayers.Items[layerIndex].OverrideDefaultSurface)
        result = TerrainLayers.Items[layerIndex].Roughness;
    return std::isfinite(result) ? float(result) : 0.0f;
}
