// The plug-in host: scanning a folder of libraries, the messages for rejected ones, entries and
// runs, and the host services a plug-in calls.
#include "shell/PluginHost.h"

#include "ShellFixture.h"
#include "controls/uOutBar.h"
#include "platform/DynamicLibrary.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <limits>

using namespace shelltest;

namespace {

// A folder holding copies of the test plug-ins under the names given (name order is load order).
class TPluginFolder {
public:
    // Copies one built test plug-in from QX_TEST_PLUGIN_DIR into the folder under a new name. With
    // default options std::filesystem::copy_file throws if the target already exists, so each
    // asName must be unique within one folder.
    void Add(const std::string& variant, const std::string& asName)
    {
        std::filesystem::copy_file(std::string(QX_TEST_PLUGIN_DIR) + "/" + variant + ".qxl", dir_.file(asName));
    }
    // Writes plain text, so no loader accepts it. Under the plug-in extension it produces the
    // load-error message; under any other extension the scan skips it.
    void AddJunk(const std::string& asName) { qxtest::WriteFileText(dir_.file(asName), "not a library\n"); }
    // The scanned folder as a string, in the form ScanPlugins and TMainFormOptions::PluginFolder
    // take.
    std::string Path() const { return dir_.path().string(); }

private:
    // Each TPluginFolder has its own temporary directory, so folders from different tests never
    // share files.
    qxtest::TempDir dir_;
};

// Installs the recording prompt, builds a 5 x 4 grid of zero heights and makes it the
// CurrentProject that the host and its services act on.
class PluginHostTest : public ::testing::Test {
protected:
    // Order matters here. The prompt is installed before any scan so every message is recorded.
    // CurrentProject is swapped in so services reach this fixture's project.
    // TakePluginProjectChanged is called last to clear any pending change flag, so later checks
    // see only what the test itself caused.
    void SetUp() override
    {
        SetPrompt(&prompt);
        project.NewGrid(5, 4, 10.0, 10.0);
        for (int c = 0; c < 5; ++c)
            for (int r = 0; r < 4; ++r)
                project.Grid.Cells[c][r].Height = 0;
        saved = CurrentProject;
        CurrentProject = &project;
        TakePluginProjectChanged();
    }
    // Undoes SetUp in reverse. Plug-ins are unloaded while the test project is still current, and
    // only then is the saved project restored and the prompt removed.
    void TearDown() override
    {
        host.UnloadPlugins();
        CurrentProject = saved;
        SetPrompt(nullptr);
    }
    // Reads a cell height, indexed column first and then row, as Cells is laid out.
    double Cell(int c, int r) const { return project.Grid.Cells[c][r].Height; }

    TRecordingPrompt prompt;
    TProject project;
    // The CurrentProject from before SetUp, put back by TearDown.
    TProject* saved = nullptr;
    TPluginFolder folder;
    // Declared last, so it is destroyed first, before the folder its libraries were copied from.
    TPluginHost host;
};

// Both the absent subfolder and the existing but empty folder must pass without a library or a
// message.
TEST_F(PluginHostTest, MissingOrEmptyFolderLoadsNothingAndSaysNothing)
{
    // A folder that does not exist is not an error: the scan returns quietly.
    host.ScanPlugins(folder.Path() + "/absent");
    host.ScanPlugins(folder.Path());
    EXPECT_EQ(host.LibraryCount(), 0);
    EXPECT_TRUE(prompt.messages.empty());
}

// The file names a_ to f_ fix the scan order, so each expected message can be matched by its
// position.
TEST_F(PluginHostTest, EachRejectedLibraryGetsItsMessageAndTheScanGoesOn)
{
    folder.AddJunk("a_junk.qxl");
    folder.Add("nodescribe", "b_nodescribe.qxl");
    folder.Add("old", "c_old.qxl");
    folder.Add("future", "d_future.qxl");
    folder.Add("alpha", "e_alpha.qxl");
    folder.AddJunk("f_ignored.txt"); // not the plug-in extension
    std::vector<std::string> entries;
    host.AddEntry = [&](const std::string& name) { entries.push_back(name); };
    host.ScanPlugins(folder.Path());

    // Four messages: junk, nodescribe, old and future. Alpha loads cleanly, and the .txt file is
    // never tried.
    ASSERT_EQ(prompt.messages.size(), 4u);
    const std::string& loadError = prompt.messages[0].text;
    // rfind at position 0 checks that the text begins with "Error ". The error code after it comes
    // from the platform loader, so only the text around it is compared exactly.
    EXPECT_EQ(loadError.rfind("Error ", 0), 0u);
    EXPECT_NE(loadError.find(" occurred loading the plugin \"a_junk.qxl\". You may need to download additional files from our site."),
              std::string::npos);
    // The reported loader code is never the literal 0.
    EXPECT_EQ(loadError.find("Error 0 "), std::string::npos);
    // Load failures and invalid files use the Information icon. The two version messages below use
    // no icon.
    EXPECT_EQ(prompt.messages[0].icon, TMsgIcon::Information);
    EXPECT_EQ(prompt.messages[1].text, "File \"b_nodescribe.qxl\" is not a valid plugin.");
    EXPECT_EQ(prompt.messages[1].icon, TMsgIcon::Information);
    EXPECT_EQ(prompt.messages[2].text,
              "Old: E0132 Version 1 Plugins are not supported - please download a new version from our site ");
    EXPECT_EQ(prompt.messages[2].icon, TMsgIcon::None);
    EXPECT_EQ(prompt.messages[3].text, "E0127 Plugin SDK version not supported by this version of QuarlexII Future");
    EXPECT_EQ(prompt.messages[3].icon, TMsgIcon::None);

    // Only the valid one has entries, was initialised (it records the grid size) and runs.
    EXPECT_EQ(entries, std::vector<std::string>{"Alpha"});
    // Four loaded libraries: nodescribe, old, future and alpha. The junk file never loaded, so
    // five candidates give four.
    EXPECT_EQ(host.LibraryCount(), 4); // rejected libraries stay loaded until the unload
    // Alpha's init wrote columns * 1000 + rows into cell (1, 0). With the 5 x 4 grid that is 5 *
    // 1000 + 4 = 5004.
    EXPECT_EQ(Cell(1, 0), 5 * 1000.0 + 4);
    // Index 0 is alpha's only entry. Its run sets cell (0, 0) to 1 and raises the plug-in
    // project-changed flag that TakePluginProjectChanged consumes.
    EXPECT_TRUE(host.RunPluginByIndex(0));
    EXPECT_EQ(Cell(0, 0), 1.0);
    EXPECT_TRUE(TakePluginProjectChanged());
}

// A plug-in without InitPlugin is reported but keeps its entries; one without a run entry point
// reports on every run; and an exception thrown in a run stays inside the host.
TEST_F(PluginHostTest, MissingInitKeepsTheEntriesMissingRunSaysSoAndThrowingRunsAreContained)
{
    folder.Add("noinit", "a.qxl");
    folder.Add("norun", "b.qxl");
    folder.Add("thrower", "c.qxl");
    host.ScanPlugins(folder.Path());
    // "Lazy" comes from the library that was just called invalid, so a missing InitPlugin does not
    // remove its entries.
    EXPECT_EQ(host.PluginNames(), (std::vector<std::string>{"Lazy", "Idle", "Thrower"}));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "File \"a.qxl\" is not a valid plugin.");

    prompt.messages.clear();
    host.RunPluginByIndex(0); // no InitPlugin: it never got the services, so it changes nothing
    EXPECT_EQ(Cell(0, 0), 0.0);
    // Each run of the plug-in without a run entry point shows its own "Error running plugin". Two
    // runs give two messages, and the Lazy run before them added none.
    host.RunPluginByIndex(1);
    host.RunPluginByIndex(1);
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[1].text, "Error running plugin");
    EXPECT_NO_THROW(host.RunPluginByIndex(2));
    // Three entries exist (indices 0 to 2), so index 3 is refused with false and no run.
    EXPECT_FALSE(host.RunPluginByIndex(3));
}

// Two plug-ins whose menu captions are equal. Constructing the form with PluginFolder set scans
// and initialises them.
TEST_F(ShellTest, PluginEntriesRunTheirPluginsAndTheMenuTakesTheLastEqualCaption)
{
    TPluginFolder folder;
    folder.Add("twin1", "a.qxl");
    folder.Add("twin2", "b.qxl");
    TMainFormOptions options = Options();
    options.PluginFolder = folder.Path();
    form = std::make_unique<TMainForm>(options);
    TMainForm& main = *form;
    EXPECT_EQ(main.Modified, 1); // the plug-ins wrote into the project while initialised
    // Cleared so the later checks see only what the runs mark.
    main.Modified = 0;

    const QList<QAction*> items = main.PluginMenu->actions();
    // One menu action and one shortcut item per plug-in.
    ASSERT_EQ(items.size(), 2);
    TOutPage* page = main.OutBar->Pages()->GetPage(TMainForm::PluginsPage);
    ASSERT_EQ(page->Count(), 2);
    // The first plug-in shortcut item gets image index 15.
    EXPECT_EQ(page->Item(0)->ImageIndex(), 15);

    auto height = [] { return CurrentProject->Grid.Cells[0][0].Height; };
    const double start = height();
    items[0]->trigger(); // both captions are "Twin": the last one runs
    // twin2 adds 10, so the menu item ran the second library even though it belongs to the first
    // caption.
    EXPECT_EQ(height(), start + 10);
    main.RunPluginByIndex(0); // the shortcut bar's first item runs its own plug-in
    // twin1 adds 1: 10 + 1 = 11 over the start.
    EXPECT_EQ(height(), start + 11);
    // A plug-in run marks the form's project as modified.
    EXPECT_EQ(main.Modified, 1);

    {
        TRenderLock lock; // a running render: the plug-in could change the project under it
        main.RunPluginByIndex(0);
    }
    // Still start + 11: with a render lock held the run is refused before the plug-in is called.
    EXPECT_EQ(height(), start + 11);
    EXPECT_TRUE(prompt.Showed("E0120 File read/write operation already in process"));

    // Unloading the plug-ins also takes their actions out of the menu.
    main.UnloadPlugins();
    EXPECT_TRUE(main.PluginMenu->actions().isEmpty());
}

// ---- Services -------------------------------------------------------------------------------------

class PluginServicesTest : public PluginHostTest {
protected:
    // After the base SetUp, fills the service table with the table itself as context. It then sets
    // a georeference where X runs 1000 to 2000 and Y runs 500 at the top down to 0 at the bottom.
    // A georeferenced point maps to grid fractions as ((x - 1000) / 1000, (500 - y) / 500), so
    // (1500, 250) gives (0.5, 0.5).
    void SetUp() override
    {
        PluginHostTest::SetUp();
        FillPluginHostTable(table, &table);
        project.Grid.LeftGeo = 1000;
        project.Grid.RightGeo = 2000;
        project.Grid.TopGeo = 500;
        project.Grid.BottomGeo = 0;
        project.TerrainLayers.Items.clear(); // the tests add the layers they need
        project.TerrainLayers.Count = 0;
    }
    // Casts a slot's code pointer to the function type Fn. The caller must pick the type that
    // matches the slot; nothing checks it.
    template <class Fn>
    Fn Service(int slot) const
    {
        return reinterpret_cast<Fn>(table.Entries[slot].Code);
    }
    // The context pointer every service takes as its first argument, taken from slot 0.
    void* Data() const { return table.Entries[0].Data; }
    // Appends a layer with the given ID and keeps Count equal to the vector's size and NextID one
    // past the ID. It returns the layer's index, which services take where the project itself
    // stores IDs.
    int AddLayer(int id)
    {
        TTerrainLayer layer;
        layer.ID = id;
        project.TerrainLayers.Items.push_back(layer);
        project.TerrainLayers.Count = static_cast<int32_t>(project.TerrainLayers.Items.size());
        project.TerrainLayers.NextID = id + 1;
        return project.TerrainLayers.Count - 1;
    }
    PluginHostTable table;
};

TEST_F(PluginServicesTest, HeightsOutsideTheGridAndWholeGridCopiesAreChecked)
{
    auto get = Service<PluginGetHeightFn>(psGetHeight);
    auto set = Service<PluginSetHeightFn>(psSetHeight);
    // One point just outside each edge of the 5 x 4 grid: columns -1 and 5, rows -1 and 4.
    for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 4}}) {
        // Outside the grid the getter returns this fixed value instead of reading a cell.
        EXPECT_EQ(get(Data(), x, y), -2147483647.0);
        set(Data(), x, y, 7.0); // nothing happens
    }
    set(Data(), 4, 3, 7.5);
    EXPECT_EQ(get(Data(), 4, 3), 7.5);

    // 20 = 5 columns x 4 rows. The -5 fill shows whether a call wrote anything.
    std::vector<float> buffer(20, -5.0f);
    // A count one short of the grid is refused as a whole and nothing is written, as buffer[0]
    // shows.
    EXPECT_EQ(Service<PluginHeightGridFn>(psGetHeightGrid)(Data(), 19, buffer.data()), 0);
    EXPECT_EQ(buffer[0], -5.0f);
    EXPECT_EQ(Service<PluginHeightGridFn>(psGetHeightGrid)(Data(), 20, buffer.data()), 1);
    // Row-major: cell (4, 3) is at 3 * 5 + 4 = 19.
    EXPECT_EQ(buffer[3 * 5 + 4], 7.5f); // rows outer

    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<float>(i);
    // Index 7 is row 1, column 2, so the cell checked below is (2, 1).
    buffer[7] = -1001.0f; // a null cell takes part in the range
    EXPECT_EQ(Service<PluginHeightGridFn>(psSetHeightGrid)(Data(), 20, buffer.data()), 1);
    // The new range is recomputed from the copied values: -1001 at index 7 up to 19 at the last
    // index.
    EXPECT_EQ(project.Grid.MinHeight, -1001.0);
    EXPECT_EQ(project.Grid.MaxHeight, 19.0);
    EXPECT_EQ(Cell(2, 1), -1001.0);
    // Replacing the heights marks the shadows as out of date.
    EXPECT_EQ(project.ShadowsOutOfDate, 1);

    // A declared size the cell array does not hold is refused, not copied past the cells.
    project.Grid.SizeY = 5;
    // The declared 5 x 5 = 25 cells exceed the 20 the array holds, so both directions return 0.
    std::vector<float> larger(25, 1.0f);
    EXPECT_EQ(Service<PluginHeightGridFn>(psGetHeightGrid)(Data(), 25, larger.data()), 0);
    EXPECT_EQ(Service<PluginHeightGridFn>(psSetHeightGrid)(Data(), 25, larger.data()), 0);
}

// One layer record exposes the layer's single material in every material slot and its four plant
// slots, and a Set reads back only part of it.
TEST_F(PluginServicesTest, LayerRecordsCarryOneMaterialAndFourPlantSlots)
{
    const int index = AddLayer(3);
    TTerrainLayer& layer = project.TerrainLayers.Items[index];
    layer.Name = "Forest";
    layer.LayerPrimary = {0.1f, 0.2f, 0.3f, 1.0f};
    layer.Bumpiness = 2.5;
    layer.Plants[2].TreeID = 9;
    layer.Plants[2].TreeDensity = 4.0;
    layer.DrawPlants = 1;

    // Zero-initialised, so every field that Get leaves alone reads as 0.
    PluginTerrainLayer rec{};
    ASSERT_EQ(Service<PluginGetTerrainLayerFn>(psGetTerrainLayer)(Data(), index, &rec), 1);
    // The only layer is index 0, so index + 1 is past the end and returns false.
    EXPECT_FALSE(Service<PluginGetTerrainLayerFn>(psGetTerrainLayer)(Data(), index + 1, &rec));
    EXPECT_EQ(rec.ID, 3);
    EXPECT_STREQ(rec.Name, "Forest");
    // The stored DrawPlants value 1 goes out as 255.
    EXPECT_EQ(rec.DrawPlants, 255);
    EXPECT_EQ(rec.MaterialCount, 1);
    EXPECT_EQ(rec.PlantCount, 4);
    // Every material slot carries the layer's one material, so all three checks pass on each slot.
    for (const PluginMaterialSlot& m : rec.Materials) {
        EXPECT_EQ(m.PrimaryColor[2], 0.3f);
        EXPECT_EQ(+m.Bumpiness, 2.5); // packed fields are read by value
    }
    // The plant slot's TreeID goes out as PlantTypeID, and its TreeDensity as Density.
    EXPECT_EQ(rec.Plants[2].PlantTypeID, 9);
    EXPECT_EQ(+rec.Plants[2].Density, 4.0);

    rec.Materials[1].Bumpiness = 99; // only slot 0 is read back
    rec.ID = 77;                     // never read
    // Set reuses the Get function type, since both take a context, an index and a record.
    ASSERT_EQ(Service<PluginGetTerrainLayerFn>(psSetTerrainLayer)(Data(), index, &rec), 1);
    EXPECT_EQ(layer.Bumpiness, 2.5);
    EXPECT_EQ(layer.ID, 3);
    // Still 1, although the record carried 255.
    EXPECT_EQ(layer.DrawPlants, 1);

    std::strcpy(rec.Name, "Added");
    // Returns 1 here. The new layer takes NextID, which AddLayer(3) left at 4, and writes it back
    // into rec.ID.
    EXPECT_EQ(Service<PluginAddTerrainLayerFn>(psAddTerrainLayer)(Data(), &rec), 1);
    EXPECT_EQ(rec.ID, 4);
    // The added layer comes after the existing one, at index 1.
    EXPECT_EQ(project.TerrainLayers.Items[1].Name, "Added");
    EXPECT_EQ(project.TerrainLayers.NextID, 5);
}

TEST_F(PluginServicesTest, PlantTypeAndUrbanPlanRoundTripsChangeNothing)
{
    PluginPlantType plant{};
    std::strcpy(plant.Name, "Pine");
    std::strcpy(plant.NearSource, "pine_near.ls");
    // Returns the new entry's index, 0 as the first plant type, and -1 on failure, as the test
    // without a project shows.
    EXPECT_EQ(Service<PluginAddPlantTypeFn>(psAddPlantType)(Data(), &plant), 0);
    project.Actors.Items[0].HueVariability = 0.5; // not carried: kept by a Set
    PluginPlantType back{};
    ASSERT_EQ(Service<PluginGetPlantTypeFn>(psGetPlantType)(Data(), 0, &back), 1);
    // The record from the Get goes straight back in. The checks below show the round trip leaves
    // the stored names and the uncarried HueVariability as they were.
    ASSERT_EQ(Service<PluginGetPlantTypeFn>(psSetPlantType)(Data(), 0, &back), 1);
    EXPECT_EQ(project.Actors.Items[0].Name, "Pine");
    EXPECT_EQ(project.Actors.Items[0].NearActorSource, "pine_near.ls");
    EXPECT_EQ(project.Actors.Items[0].HueVariability, 0.5);

    PluginUrbanPlan plan{};
    std::strcpy(plan.Name, "Town");
    plan.Zone = 3;
    plan.XSize = 120;
    // As with plant types, the result is the new plan's index, 0 here.
    EXPECT_EQ(Service<PluginAddUrbanPlanFn>(psAddUrbanPlan)(Data(), &plan), 0);
    PluginUrbanPlan planBack{};
    ASSERT_EQ(Service<PluginGetUrbanPlanFn>(psGetUrbanPlan)(Data(), 0, &planBack), 1);
    EXPECT_STREQ(planBack.Name, "Town");
    EXPECT_EQ(planBack.Zone, 3);
    EXPECT_EQ(+planBack.XSize, 120);
    // Only one plan exists, so index 1 is refused.
    EXPECT_FALSE(Service<PluginGetUrbanPlanFn>(psGetUrbanPlan)(Data(), 1, &planBack));

    // Texts longer than a record field hold are cut, never overrun.
    std::memset(plant.Name, 'x', sizeof plant.Name); // no terminator at all
    ASSERT_EQ(Service<PluginGetPlantTypeFn>(psSetPlantType)(Data(), 0, &plant), 1);
    // The unterminated name is stored cut to 255 characters.
    EXPECT_EQ(project.Actors.Items[0].Name.size(), 255u);
}

TEST_F(PluginServicesTest, RegionsAreExchangedInGeoreferencedCoordinatesAndNameLayersByIndex)
{
    AddLayer(40); // the layer IDs differ from their indices
    const int layer = AddLayer(41);
    auto addRegion = Service<PluginAddPolyFn>(psAddRegion);
    // With the fixture's georeference these three points map to grid fractions (0, 0), (1, 1) and
    // (0.5, 0.5).
    float points[] = {1000, 500, 2000, 0, 1500, 250};
    // The record names its layer by index. Here that is index 1, whose layer ID is 41.
    PluginPolyInfo info{0, 0, layer, 3, points};
    ASSERT_EQ(addRegion(Data(), &info), 1); // the first region of an empty list
    const TTerrainPoly stored = project.TerrainPolys.Items.at(0);
    // The new region's ID is written back into the caller's record.
    EXPECT_EQ(info.ID, stored.ID);
    EXPECT_EQ(stored.TerrainLayerID, 41);
    ASSERT_EQ(stored.PointCount, 3);
    EXPECT_DOUBLE_EQ(stored.Points[1].X, 1.0);
    EXPECT_DOUBLE_EQ(stored.Points[1].Y, 1.0);
    EXPECT_DOUBLE_EQ(stored.Points[2].X, 0.5);

    PluginPolyInfo one{0, 0, layer, 1, points};
    // One point is not a region, so it is refused.
    EXPECT_EQ(addRegion(Data(), &one), 0);
    PluginPolyInfo noLayer{0, 0, 2, 3, points};
    // Index 2 equals the layer count and is out of range.
    EXPECT_EQ(addRegion(Data(), &noLayer), 0);
    EXPECT_EQ(project.TerrainPolys.Count, 1);

    PluginPolyInfo read{};
    ASSERT_EQ(Service<PluginGetPolyFn>(psGetRegionInfo)(Data(), 0, &read), 1);
    // Reading back gives the layer's index again, not its ID 41.
    EXPECT_EQ(read.Layer, layer);
    // PointCount here is the number of points the region has. For the points call below,
    // PointCount is the capacity of the caller's buffer.
    EXPECT_EQ(read.PointCount, 3);
    float back[6] = {};
    read.Points = back;
    read.PointCount = 2; // too small a capacity
    EXPECT_EQ(Service<PluginGetPolyFn>(psGetRegionPoints)(Data(), 0, &read), 0);
    read.PointCount = 3;
    ASSERT_EQ(Service<PluginGetPolyFn>(psGetRegionPoints)(Data(), 0, &read), 1);
    // Points come back in georeferenced coordinates: back[2] is the second point's X, 2000, and
    // back[5] the third point's Y, 250.
    EXPECT_EQ(back[2], 2000.0f);
    EXPECT_EQ(back[5], 250.0f);

    auto deleteRegions = Service<PluginDeleteLayerItemsFn>(psDeleteLayerRegions);
    // Only layers 0 and 1 exist.
    EXPECT_EQ(deleteRegions(Data(), 2), 0); // the layer count itself is out of range
    EXPECT_EQ(deleteRegions(Data(), 0), 1); // a layer without regions
    EXPECT_EQ(project.TerrainPolys.Items[0].Deleted, 0);
    // Deleting a layer's regions marks them Deleted and keeps them in the list.
    EXPECT_EQ(deleteRegions(Data(), layer), 1);
    EXPECT_EQ(project.TerrainPolys.Items[0].Deleted, 1);
    // A deleted region can no longer be read.
    EXPECT_EQ(Service<PluginGetPolyFn>(psGetRegionInfo)(Data(), 0, &read), 0);

    // A degenerate georeference has no fractions: refused rather than stored as infinities.
    project.Grid.RightGeo = project.Grid.LeftGeo;
    // With RightGeo equal to LeftGeo the X fraction would divide by zero, so the call returns 0.
    EXPECT_EQ(addRegion(Data(), &info), 0);
}

TEST_F(PluginServicesTest, AddedModelsStandAtAltitudeZeroWithTheGivenSizeAndTurn)
{
    const int layer = AddLayer(8);
    project.TerrainLayers.Items[layer].ModelHeight = 30;
    // Fields are ID, an unchecked field, layer index, X, Y, size and rotation. X and Y are
    // georeferenced.
    PluginModel rec{0, 0, layer, 1250.0f, 125.0f, 12.0f, 45.0f};
    ASSERT_EQ(Service<PluginAddModelFn>(psAddModel)(Data(), &rec), 1);
    const TModelPlacement& m = project.Models.Items.at(0);
    EXPECT_EQ(rec.ID, m.ID);
    EXPECT_EQ(m.TerrainLayerID, 8);
    // X fraction (1250 - 1000) / 1000 = 0.25. Georeferenced Y becomes position Z: (500 - 125) /
    // 500 = 0.75.
    EXPECT_FLOAT_EQ(m.Position.X, 0.25f);
    EXPECT_FLOAT_EQ(m.Position.Z, 0.75f);
    // The layer's ModelHeight of 30 does not raise the model: its altitude is 0.
    EXPECT_EQ(m.Position.Y, 0.0f);
    EXPECT_EQ(m.Size, 12.0);
    EXPECT_EQ(m.Rotation, 45.0);

    PluginModel back{};
    ASSERT_EQ(Service<PluginGetModelFn>(psGetModel)(Data(), 0, &back), 1);
    EXPECT_EQ(back.Layer, layer);
    // Get turns the stored fractions back into the georeferenced 1250 and 125.
    EXPECT_FLOAT_EQ(back.X, 1250.0f);
    EXPECT_FLOAT_EQ(back.Y, 125.0f);
    PluginModel bad{0, 0, 1, 0, 0, 1, 0};
    // Layer index 1 is out of range with one layer.
    EXPECT_EQ(Service<PluginAddModelFn>(psAddModel)(Data(), &bad), 0);
}

TEST_F(PluginServicesTest, WithoutAProjectEveryServiceFailsQuietly)
{
    CurrentProject = nullptr;
    PluginProjectInfo info{};
    // A marker value that would show any write.
    info.Columns = -3;
    Service<PluginGetProjectInfoFn>(psGetProjectInfo)(Data(), &info);
    EXPECT_EQ(info.Columns, -3);
    EXPECT_EQ(Service<PluginGetHeightFn>(psGetHeight)(Data(), 0, 0), -2147483647.0);
    PluginPlantType plant{};
    EXPECT_EQ(Service<PluginAddPlantTypeFn>(psAddPlantType)(Data(), &plant), -1);
    // Creating a grid also fails without a project, and none of these failures shows a message.
    EXPECT_EQ(Service<PluginNewHeightGridFn>(psNewHeightGrid)(Data(), 3, 3, 1, 1), 0);
    EXPECT_TRUE(prompt.messages.empty());
}

// ---- Services reached through a loaded plug-in ------------------------------------------------------
// The test plug-in keeps the table InitPlugin handed it and exports one Call... entry point per
// service; these tests load it like any plug-in and drive the services from inside the library.

class PluginLibraryServicesTest : public PluginServicesTest {
protected:
    // Loads the alpha plug-in through a normal scan, then opens the same library file again to get
    // a handle for looking up its Call... exports. Finally it installs a handler that counts
    // project-changed notifications.
    void SetUp() override
    {
        PluginServicesTest::SetUp();
        folder.Add("alpha", "services.qxl");
        host.ScanPlugins(folder.Path());
        ASSERT_EQ(host.PluginNames(), std::vector<std::string>{"Alpha"});
        int code = 0;
        std::string why;
        library = OpenDynamicLibrary(folder.Path() + "/services.qxl", code, why); // the loaded one
        ASSERT_NE(library, nullptr) << why;
        project.Grid.Cells[1][0].Height = 0; // undo what the plug-in's init wrote
        changes = 0;
        SetProjectChangedHandler([this] { ++changes; });
    }
    // Removes the handler and releases the extra handle before the base TearDown unloads the
    // plug-ins.
    void TearDown() override
    {
        SetProjectChangedHandler({});
        if (library)
            CloseDynamicLibrary(library);
        PluginServicesTest::TearDown();
    }
    // Looks up an export of the test plug-in and casts it to Fn. A missing name is recorded as a
    // test failure that names the symbol.
    template <class Fn>
    Fn Entry(const char* name) const
    {
        void* symbol = DynamicLibrarySymbol(library, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Fn>(symbol);
    }
    // Appends a line with the next free ID. Resizing to Count first drops any entries past Count,
    // so the new line lands at index Count and Count then matches the vector.
    void AddLine(int layerId, std::vector<TMapPoint> points, uint8_t deleted = 0)
    {
        TTerrainLineBlock& lines = project.TerrainLines;
        lines.Items.resize(static_cast<size_t>(lines.Count)); // a new project keeps one unused entry
        TTerrainLine line;
        line.ID = project.TerrainLines.NextID++;
        line.TerrainLayerID = layerId;
        line.Deleted = deleted;
        line.PointCount = static_cast<int32_t>(points.size());
        line.Points = std::move(points);
        project.TerrainLines.Items.push_back(line);
        project.TerrainLines.Count = static_cast<int32_t>(project.TerrainLines.Items.size());
    }

    void* library = nullptr;
    int changes = 0; // ProjectChanged calls
};

// Values that are not finite, used to spoil plug-in input.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using InfoFn = void (*)(PluginProjectInfo*);
using CameraFn = void (*)(PluginCamera*);
using NewGridFn = uint8_t (*)(int32_t, int32_t, float, float);
using GetFlagFn = uint8_t (*)(int32_t, int32_t);
using SetFlagFn = void (*)(int32_t, int32_t, uint8_t);
using GetPolyFn = uint8_t (*)(int32_t, PluginPolyInfo*);
using AddPolyFn = uint8_t (*)(PluginPolyInfo*);

// A project info record carries the grid, its range, the georeference, the item counts and two
// folders. Only the vertical scale, the georeference and the folders are written back.
TEST_F(PluginLibraryServicesTest, ProjectInfoGoesOutWholeAndOnlyScaleGeoreferenceAndFoldersComeBack)
{
    TGridBlock& g = project.Grid;
    g.SpacingY = 12.5;
    g.MaxHeight = 250;
    g.MinHeight = -20;
    g.VerticalScale = 1.5;
    AddLayer(0);
    AddLayer(1);
    project.Actors.Items.resize(3);
    project.Actors.Count = 3;
    project.TerrainPolys.Items.resize(1);
    project.TerrainPolys.Items[0].Deleted = 1; // deleted entries count too
    project.TerrainPolys.Count = 1;
    AddLine(0, {{0, 0}, {1, 1}});
    // A deleted line is counted too, giving LineCount 2.
    AddLine(0, {{0, 0}, {1, 1}}, 1);
    project.Models.Items.resize(4);
    project.Models.Count = 4;
    project.Actors.Directory = "/land/plants/";
    project.Models.Directory = std::string(300, 'm'); // longer than the record's field holds

    PluginProjectInfo info;
    // The 0xAB fill shows any field the call left unwritten.
    std::memset(&info, 0xAB, sizeof info);
    Entry<InfoFn>("CallGetProjectInfo")(&info);
    EXPECT_EQ(info.Columns, 5);
    EXPECT_EQ(info.Rows, 4);
    EXPECT_EQ(+info.SpacingX, 10.0);
    EXPECT_EQ(+info.SpacingY, 12.5);
    EXPECT_EQ(+info.MaxHeight, 250.0);
    EXPECT_EQ(+info.MinHeight, -20.0);
    EXPECT_EQ(+info.VerticalScale, 1.5);
    EXPECT_EQ(+info.GeoX0, 1000.0); // left
    EXPECT_EQ(+info.GeoY0, 500.0);  // top
    EXPECT_EQ(+info.GeoX1, 2000.0); // right
    EXPECT_EQ(+info.GeoY1, 0.0);    // bottom
    EXPECT_EQ(info.TerrainLayerCount, 2);
    EXPECT_EQ(info.PlantTypeCount, 3);
    EXPECT_EQ(info.RegionCount, 1);
    EXPECT_EQ(info.LineCount, 2);
    EXPECT_EQ(info.ModelCount, 4);
    EXPECT_STREQ(info.PlantsDirectory, "/land/plants/");
    // The 300-character folder goes out cut to 255 characters and terminated.
    EXPECT_EQ(std::string(info.ModelsDirectory), std::string(255, 'm'));
    EXPECT_EQ(changes, 0); // reading changes nothing

    // Every field changed; only the vertical scale, the georeference and the folders are taken.
    info.Columns = info.Rows = 99;
    info.SpacingX = info.SpacingY = 1;
    info.MaxHeight = 1e6;
    info.MinHeight = -1e6;
    info.VerticalScale = 3;
    info.GeoX0 = 10;
    info.GeoY0 = 20;
    info.GeoX1 = 30;
    info.GeoY1 = 40;
    info.TerrainLayerCount = info.PlantTypeCount = info.RegionCount = info.LineCount = info.ModelCount = 50;
    std::strcpy(info.PlantsDirectory, "/other/plants/");
    std::memset(info.ModelsDirectory, 'n', sizeof info.ModelsDirectory); // no terminator
    // Cleared so the effect of the Set on the shadows can be seen.
    project.ShadowsOutOfDate = 0;
    Entry<InfoFn>("CallSetProjectInfo")(&info);
    // One notification for the whole record.
    EXPECT_EQ(changes, 1);
    // Size, spacing and height range keep their stored values despite the 99s, 1s and 1e6s.
    EXPECT_EQ(g.SizeX, 5);
    EXPECT_EQ(g.SizeY, 4);
    EXPECT_EQ(g.Cells.Columns(), 5);
    EXPECT_EQ(g.SpacingX, 10.0);
    EXPECT_EQ(g.SpacingY, 12.5);
    EXPECT_EQ(g.MaxHeight, 250.0);
    EXPECT_EQ(g.MinHeight, -20.0);
    EXPECT_EQ(g.VerticalScale, 3.0);
    EXPECT_EQ(g.LeftGeo, 10.0);
    EXPECT_EQ(g.TopGeo, 20.0);
    EXPECT_EQ(g.RightGeo, 30.0);
    EXPECT_EQ(g.BottomGeo, 40.0);
    EXPECT_EQ(project.TerrainLayers.Count, 2);
    EXPECT_EQ(project.Models.Count, 4);
    EXPECT_EQ(project.Actors.Directory, "/other/plants/");
    // The unterminated 'n' field is taken cut to 255 characters.
    EXPECT_EQ(project.Models.Directory, std::string(255, 'n'));
    EXPECT_EQ(project.ShadowsOutOfDate, 1); // the vertical scale shapes the shadows

    // A fresh read shows the stored values round-trip to the plug-in.
    PluginProjectInfo again{};
    Entry<InfoFn>("CallGetProjectInfo")(&again);
    EXPECT_EQ(+again.VerticalScale, 3.0);
    EXPECT_EQ(+again.GeoY0, 20.0);
    EXPECT_EQ(+again.GeoX1, 30.0);
    EXPECT_EQ(again.Columns, 5);
    EXPECT_STREQ(again.PlantsDirectory, "/other/plants/");
}

TEST_F(PluginLibraryServicesTest, CameraPointsAreGeoreferencedXAltitudeYInStoredUnitsAndComeBackAsSet)
{
    // The 5 x 4 grid of spacing 10 spans 40 by 30 stored units, centred on the origin; the fixture's
    // georeference runs from 1000 to 2000 in X and from 500 down to 0 in Y.
    struct TCase {
        double left, top, right, bottom; // the georeference
        float geo[3];                    // a point as the plug-in gives it: X, altitude, Y
        TVector3 stored;                 // the project's camera point: X, altitude, Z
    };
    // Stored X = -20 + 40 * (x - left) / (right - left), and stored Z = -15 + 30 * (y - top) /
    // (bottom - top). Altitude passes through unchanged. For the first case: (1250 - 1000) / 1000
    // = 0.25 gives X -10, and (125 - 500) / (0 - 500) = 0.75 gives Z 7.5.
    const TCase cases[] = {
        {1000, 500, 2000, 0, {1250, 77, 125}, {-10, 77, 7.5f}},
        {1000, 500, 2000, 0, {2000, -3.5f, 500}, {20, -3.5f, -15}},
        {0, 0, 40, 30, {0, 200, 30}, {-20, 200, 15}}, // a new grid's georeference
        {-100, -50, 100, 50, {50, 0, -25}, {10, 0, -7.5f}},
    };
    auto getCamera = Entry<CameraFn>("CallGetCamera");
    auto setCamera = Entry<CameraFn>("CallSetCamera");
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "geo " << c.geo[0] << ", " << c.geo[1] << ", " << c.geo[2]);
        TGridBlock& g = project.Grid;
        g.LeftGeo = c.left;
        g.TopGeo = c.top;
        g.RightGeo = c.right;
        g.BottomGeo = c.bottom;
        const int before = changes;
        project.ShadowsOutOfDate = 0;

        // The eye takes the case's point, the target its mirror through the centre of the map.
        PluginCamera cam{};
        // left + right - x reflects X through the map's centre, and likewise for Y. With the
        // altitude negated, the stored target is the exact negation of the stored eye.
        const float mirror[3] = {float(c.left + c.right - c.geo[0]), -c.geo[1], float(c.top + c.bottom - c.geo[2])};
        std::memcpy(cam.Eye, c.geo, sizeof cam.Eye);
        std::memcpy(cam.Target, mirror, sizeof cam.Target);
        cam.Perspective = 45;
        cam.SunElevation = 30;
        cam.SunAzimuth = 200;
        // The single Set notifies once and marks the shadows as out of date.
        setCamera(&cam);
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(project.ShadowsOutOfDate, 1); // the sun may have moved
        const TVector3 eye = project.Camera.Eye, target = project.Camera.Target;
        EXPECT_FLOAT_EQ(eye.X, c.stored.X);
        EXPECT_FLOAT_EQ(eye.Y, c.stored.Y);
        EXPECT_FLOAT_EQ(eye.Z, c.stored.Z);
        EXPECT_FLOAT_EQ(target.X, -c.stored.X);
        EXPECT_FLOAT_EQ(target.Y, -c.stored.Y);
        EXPECT_FLOAT_EQ(target.Z, -c.stored.Z);
        // The camera's georeferenced ground position must match the plug-in's X and Y.
        const TDoublePoint shown = project.GetCameraGeoPosition(); // what the camera editor shows
        EXPECT_NEAR(shown.X, c.geo[0], 1e-3);
        EXPECT_NEAR(shown.Y, c.geo[2], 1e-3);
        EXPECT_EQ(project.Camera.Perspective, 45.0);
        EXPECT_EQ(project.Lighting.LightAltitude, 30.0);
        EXPECT_EQ(project.Lighting.LightAzimuth, 200.0);

        PluginCamera back;
        // 0xAB fill, so any unwritten field would fail the comparisons.
        std::memset(&back, 0xAB, sizeof back);
        getCamera(&back);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(back.Eye[k], c.geo[k]) << k;
            EXPECT_FLOAT_EQ(back.Target[k], mirror[k]) << k;
        }
        EXPECT_EQ(+back.Perspective, 45.0);
        EXPECT_EQ(+back.SunElevation, 30.0);
        EXPECT_EQ(+back.SunAzimuth, 200.0);
        // Reading the camera notifies nothing.
        EXPECT_EQ(changes, before + 1);
    }

    // A camera the project already holds goes out the same way.
    project.Camera.Eye = {20, 5, 15}; // the last case's right, bottom corner
    project.Lighting.LightAltitude = 12;
    PluginCamera cam{};
    getCamera(&cam);
    // With the last case's georeference (-100 to 100 and -50 to 50), stored X 20 is the right
    // edge, 100, and stored Z 15 is the bottom edge, 50.
    EXPECT_FLOAT_EQ(cam.Eye[0], 100);
    EXPECT_FLOAT_EQ(cam.Eye[1], 5);
    EXPECT_FLOAT_EQ(cam.Eye[2], 50);
    EXPECT_EQ(+cam.SunElevation, 12.0);

    // A camera with a value that is no number, or that overflows a single in world units, is
    // not taken at all.
    project.Grid.RightGeo = project.Grid.LeftGeo + 1; // a small georeference: large world values
    project.Grid.BottomGeo = project.Grid.TopGeo + 1;
    const TVector3 eye = project.Camera.Eye;
    const double perspective = project.Camera.Perspective;
    const int before = changes;
    // A camera that would be accepted; each spoil changes exactly one of its values.
    PluginCamera good{{0.5f, 0, 0.5f}, {0, 0, 0}, 70, 20, 90};
    int spoilt = 0;
    for (auto spoil : std::initializer_list<void (*)(PluginCamera&)>{
             [](PluginCamera& c) { c.Eye[0] = kNaN; },
             [](PluginCamera& c) { c.Target[1] = -kInf; },
             [](PluginCamera& c) { c.Target[2] = 3e38f; }, // huge once scaled to the map
             [](PluginCamera& c) { c.Perspective = kNaN; },
             [](PluginCamera& c) { c.SunElevation = kInf; },
             [](PluginCamera& c) { c.SunAzimuth = kNaN; }}) {
        SCOPED_TRACE(spoilt++);
        PluginCamera bad = good;
        spoil(bad);
        setCamera(&bad);
        // Camera and lighting keep what they held: altitude 12 from above and azimuth 200 from the
        // last case of the loop.
        EXPECT_EQ(project.Camera.Eye.X, eye.X);
        EXPECT_EQ(project.Camera.Perspective, perspective);
        EXPECT_EQ(project.Lighting.LightAltitude, 12.0);
        EXPECT_EQ(project.Lighting.LightAzimuth, 200.0);
    }
    // No spoilt camera sent a notification.
    EXPECT_EQ(changes, before);
}

TEST_F(PluginLibraryServicesTest, NewHeightGridReplacesTheGridOrRefusesAndKeepsIt)
{
    auto newGrid = Entry<NewGridFn>("CallNewHeightGrid");
    struct TRefused {
        int32_t columns, rows;
        float sx, sy;
    };
    // Zero or negative sizes, an INT32_MAX by INT32_MAX grid, spacings at or below zero, and
    // spacings that are NaN or infinite.
    for (const TRefused& r : {TRefused{0, 4, 1, 1}, {4, 0, 1, 1}, {-3, 4, 1, 1}, {4, INT32_MIN, 1, 1},
                              {INT32_MAX, INT32_MAX, 1, 1}, {4, 4, 0, 1}, {4, 4, 1, -2}, {4, 4, kNaN, 1}, {4, 4, 1, kInf}}) {
        SCOPED_TRACE(testing::Message() << r.columns << " x " << r.rows << " by " << r.sx << ", " << r.sy);
        EXPECT_EQ(newGrid(r.columns, r.rows, r.sx, r.sy), 0);
        // After each refusal the old 5 x 4 grid and its georeference stay.
        EXPECT_EQ(project.Grid.SizeX, 5);
        EXPECT_EQ(project.Grid.Cells.Rows(), 4);
        EXPECT_EQ(project.Grid.LeftGeo, 1000.0);
    }
    EXPECT_EQ(changes, 0);

    project.ShadowsOutOfDate = 0;
    // Accepted: one notification, shadows out of date, and a 3 x 2 grid whose cells all start at
    // -1001.
    EXPECT_EQ(newGrid(3, 2, 2.5f, 4.0f), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(project.ShadowsOutOfDate, 1);
    const TGridBlock& g = project.Grid;
    EXPECT_EQ(g.SpacingX, 2.5);
    EXPECT_EQ(g.SpacingY, 4.0);
    ASSERT_EQ(g.Cells.Columns(), 3);
    ASSERT_EQ(g.Cells.Rows(), 2);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(g.Cells[c][r].Height, -1001.0);

    // The plug-in sees the new grid and its own georeference.
    PluginProjectInfo info{};
    Entry<InfoFn>("CallGetProjectInfo")(&info);
    EXPECT_EQ(info.Columns, 3);
    EXPECT_EQ(info.Rows, 2);
    // The new grid gets its own georeference, starting at 0: X runs to (3 - 1) x 2.5 = 5 and Y to
    // (2 - 1) x 4 = 4.
    EXPECT_EQ(+info.GeoX0, 0.0);
    EXPECT_EQ(+info.GeoX1, 5.0); // (columns - 1) x spacing
    EXPECT_EQ(+info.GeoY1, 4.0);
    // Cells of the new grid start unflooded.
    EXPECT_EQ(Entry<GetFlagFn>("CallGetCellFlag")(2, 1), 0);
    EXPECT_EQ(Entry<GetFlagFn>("CallGetCellFlag")(3, 0), 0); // beyond the new grid
}

TEST_F(PluginLibraryServicesTest, CellFlagsAreTheFloodedFlagsOfCellsInsideTheGrid)
{
    auto getFlag = Entry<GetFlagFn>("CallGetCellFlag");
    auto setFlag = Entry<SetFlagFn>("CallSetCellFlag");
    // Points just outside each edge and at the int32 extremes. Setting is ignored there and
    // reading gives 0.
    for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 4}, {INT32_MIN, 2}, {2, INT32_MAX}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        setFlag(x, y, 1);
        EXPECT_EQ(getFlag(x, y), 0);
    }
    // Ignored sets notify nothing, and every cell stays unflooded.
    EXPECT_EQ(changes, 0);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(project.Grid.Cells[c][r].Flooded, 0);

    struct TCase {
        uint8_t given, stored, read;
    };
    // Any nonzero value is stored as 1. Each set inside the grid notifies once, even the 2 that
    // leaves a stored 1 unchanged.
    for (const TCase& k : {TCase{1, 1, 1}, {0, 0, 0}, {255, 1, 1}, {2, 1, 1}, {0, 0, 0}}) {
        SCOPED_TRACE(int(k.given));
        const int before = changes;
        setFlag(4, 3, k.given);
        EXPECT_EQ(project.Grid.Cells[4][3].Flooded, k.stored);
        EXPECT_EQ(getFlag(4, 3), k.read);
        EXPECT_EQ(changes, before + 1);
    }
    EXPECT_EQ(project.Grid.Cells[3][4 - 1].Flooded, 0); // the neighbour is left alone
    project.Grid.Cells[0][0].Flooded = 2; // only 1 counts as flooded
    EXPECT_EQ(getFlag(0, 0), 0);
}

// Lines have their own add and read services, in the same georeferenced coordinates as regions.
TEST_F(PluginLibraryServicesTest, LinesAreAddedAndReadInGeoreferencedCoordinatesByTheirOwnServices)
{
    AddLayer(40); // layer IDs differ from their indices
    const int layer = AddLayer(41);
    auto info = Entry<GetPolyFn>("CallGetLineInfo");
    auto points = Entry<GetPolyFn>("CallGetLinePoints");
    auto add = Entry<AddPolyFn>("CallAddLine");

    // These map to fractions (0, 0), (0.75, 0.8) and (1, 1) under the fixture's georeference.
    float given[] = {1000, 500, 1750, 100, 2000, 0};
    // The -5 in the ID field is replaced by the new line's ID.
    PluginPolyInfo rec{-5, 0, layer, 3, given};
    ASSERT_EQ(add(&rec), 1); // the first line of an empty list
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(project.TerrainLines.Count, 1);
    EXPECT_EQ(project.TerrainPolys.Count, 0); // a line, not a region
    const TTerrainLine& line = project.TerrainLines.Items[0];
    EXPECT_EQ(rec.ID, line.ID);
    EXPECT_EQ(line.TerrainLayerID, 41);
    EXPECT_EQ(line.Deleted, 0);
    ASSERT_EQ(line.PointCount, 3);
    EXPECT_DOUBLE_EQ(line.Points[0].X, 0.0);
    EXPECT_DOUBLE_EQ(line.Points[1].X, 0.75);
    EXPECT_EQ(line.Points[1].Y, double(0.8f)); // rounded to single before it is stored
    EXPECT_DOUBLE_EQ(line.Points[2].Y, 1.0);

    // Refused additions leave the list and the project as they were.
    PluginPolyInfo refused[] = {
        {0, 0, layer, 1, given},   // one point is no line
        {0, 0, 2, 3, given},       // the layer count itself
        {0, 0, -1, 3, given},
        {0, 0, layer, 3, nullptr}, // no points
    };
    for (PluginPolyInfo& r : refused) {
        SCOPED_TRACE(testing::Message() << "layer " << r.Layer << ", " << r.PointCount << " points");
        EXPECT_EQ(add(&r), 0);
        // A refused add leaves the record's ID as given.
        EXPECT_EQ(r.ID, 0);
    }
    EXPECT_EQ(project.TerrainLines.Count, 1);

    PluginPolyInfo read{};
    // Info fills the ID, the layer index and the point count.
    ASSERT_EQ(info(0, &read), 1);
    EXPECT_EQ(read.ID, line.ID);
    EXPECT_EQ(read.Layer, layer);
    EXPECT_EQ(read.PointCount, 3);
    EXPECT_EQ(read.Points, nullptr); // untouched

    float back[6] = {};
    read.Points = back;
    read.PointCount = 2; // too small
    // A capacity below the line's three points returns 0 and writes nothing.
    EXPECT_EQ(points(0, &read), 0);
    EXPECT_EQ(back[0], 0.0f);
    read.PointCount = 3;
    read.ID = -1;
    // The points call also writes the line's ID into the record.
    ASSERT_EQ(points(0, &read), 1);
    EXPECT_EQ(read.ID, line.ID);
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(back[k], given[k]) << k;

    // Indices outside the list, and a deleted line, are refused by both readers.
    AddLine(1, {{0, 0}, {1, 1}}, 1);
    // Negative, just past the end, far past the end, and the deleted line.
    for (int32_t index : {-1, 2, INT32_MAX, 1}) {
        SCOPED_TRACE(index);
        PluginPolyInfo r{7, 7, 7, 3, back};
        EXPECT_EQ(info(index, &r), 0);
        EXPECT_EQ(points(index, &r), 0);
        // Refused reads leave the record as it was.
        EXPECT_EQ(r.ID, 7);
    }
    EXPECT_EQ(changes, 1);
}

// Every service that takes a record pointer is given null and must return failure without a
// change, a notification or a message.
TEST_F(PluginLibraryServicesTest, NullRecordsFailQuietlyAndChangeNothing)
{
    AddLayer(0);
    AddLine(0, {{0, 0}, {1, 1}});
    const double scale = project.Grid.VerticalScale;
    const float eyeX = project.Camera.Eye.X;
    const int32_t plants = project.Actors.Count, plans = project.Urban.Count;
    // Through the plug-in's own entry points.
    Entry<InfoFn>("CallGetProjectInfo")(nullptr);
    Entry<InfoFn>("CallSetProjectInfo")(nullptr);
    Entry<CameraFn>("CallGetCamera")(nullptr);
    Entry<CameraFn>("CallSetCamera")(nullptr);
    EXPECT_EQ(Entry<GetPolyFn>("CallGetLineInfo")(0, nullptr), 0);
    EXPECT_EQ(Entry<GetPolyFn>("CallGetLinePoints")(0, nullptr), 0);
    EXPECT_EQ(Entry<AddPolyFn>("CallAddLine")(nullptr), 0);
    // And every other service that takes a record, straight from the table.
    for (int slot : {psGetTerrainLayer, psSetTerrainLayer, psGetPlantType, psSetPlantType, psGetUrbanPlan,
                     psSetUrbanPlan, psGetRegionInfo, psGetRegionPoints, psGetModel}) {
        SCOPED_TRACE(slot);
        // All of these share a shape of context, index and record, so one function type covers
        // them. Null gives 0.
        EXPECT_EQ(Service<uint8_t (*)(void*, int32_t, void*)>(slot)(Data(), 0, nullptr), 0);
    }
    for (int slot : {psAddTerrainLayer, psAddPlantType, psAddUrbanPlan}) {
        SCOPED_TRACE(slot);
        // The add services that return an index give -1.
        EXPECT_EQ(Service<int32_t (*)(void*, void*)>(slot)(Data(), nullptr), -1);
    }
    for (int slot : {psAddRegion, psAddModel}) {
        SCOPED_TRACE(slot);
        // Adding a region or a model with a null record gives 0.
        EXPECT_EQ(Service<uint8_t (*)(void*, void*)>(slot)(Data(), nullptr), 0);
    }
    EXPECT_EQ(Service<PluginHeightGridFn>(psGetHeightGrid)(Data(), 20, nullptr), 0);
    EXPECT_EQ(Service<PluginHeightGridFn>(psSetHeightGrid)(Data(), 20, nullptr), 0);

    EXPECT_EQ(changes, 0);
    EXPECT_EQ(project.Grid.VerticalScale, scale);
    EXPECT_EQ(project.Camera.Eye.X, eyeX);
    EXPECT_EQ(project.TerrainLayers.Count, 1);
    EXPECT_EQ(project.Actors.Count, plants);
    EXPECT_EQ(project.Urban.Count, plans);
    EXPECT_EQ(project.TerrainLines.Count, 1);
    EXPECT_EQ(project.TerrainPolys.Count, 0);
    EXPECT_EQ(project.Models.Count, 0);
    EXPECT_TRUE(prompt.messages.empty());
}

} // namespace

// Services called through the host table outside any plug-in run still change CurrentProject and
// mark the form as modified, so closing asks to save.
TEST_F(ShellTest, ServiceCalledOutsideARunMarksTheProjectAndExitAsks)
{
    TMainForm& main = Start();
    // The file name the save-as dialog will give back.
    prompt.saveNames = {dir.file("saved.qx2")};
    ASSERT_TRUE(main.SaveProjectAsMenuItemClick());
    ASSERT_EQ(main.Modified, 0);
    // A plug-in with a window of its own calls the services long after its run ended.
    PluginHostTable table;
    FillPluginHostTable(table, &table);
    const PluginHostEntry& setHeight = table.Entries[psSetHeight];
    // Calls the height service directly with the context from its own table entry.
    reinterpret_cast<PluginSetHeightFn>(setHeight.Code)(setHeight.Data, 1, 1, 42.0);
    EXPECT_EQ(CurrentProject->Grid.Cells[1][1].Height, 42.0);
    EXPECT_EQ(main.Modified, 1);
    // Answering Cancel to the save question makes close return false.
    prompt.answers = {TAnswer::Cancel};
    EXPECT_FALSE(main.close());
    EXPECT_EQ(prompt.questions, (std::vector<std::string>{"Save changes to project?"}));
    // Consumes the change flag this test raised, so it does not leak into the next test.
    TakePluginProjectChanged();
}

TEST_F(ShellTest, APluginItemRunsItsOwnPluginWhereverItStands)
{
    TPluginFolder folder;
    folder.Add("twin1", "a.qxl"); // adds 1 to the first cell
    folder.Add("twin2", "b.qxl"); // adds 10
    TMainFormOptions options = Options();
    options.PluginFolder = folder.Path();
    form = std::make_unique<TMainForm>(options);
    TMainForm& main = *form;
    TOutBar* bar = main.OutBar;
    bar->SmoothSpeed = 0;
    TOutPage* page = bar->Pages()->GetPage(TMainForm::PluginsPage);
    TOutPage* basics = bar->Pages()->GetPage(TMainForm::BasicsPage);
    ASSERT_EQ(page->Count(), 2);
    TOutItem* first = page->Item(0);
    TOutItem* second = page->Item(1);
    auto height = [] { return CurrentProject->Grid.Cells[0][0].Height; };
    // Activates the item's page before clicking it.
    const auto click = [bar](TOutItem* item) {
        bar->SetActivePageIndex(item->Page()->Index());
        bar->ItemClick(item);
    };
    const double start = height();

    // The second marked and moved to the front of the first page, the first dropped on the
    // second page: each runs its own plug-in.
    bar->MarkItem(second);
    bar->SetActivePageIndex(TMainForm::BasicsPage);
    basics->SetSelectedItem(basics->Item(0));
    // The marked item moves to the basics page, in front of the selected item.
    bar->MoveMarkedItems();
    ASSERT_EQ(basics->Item(0), second);
    // Lays the bar out so page bounds are set before the drop point is taken from them.
    bar->LayoutBar();
    // Drops the first item at the centre of page 1's bounds.
    ASSERT_TRUE(bar->DropItem(first, bar->Pages()->GetPage(1)->BoundsRect.center()));
    EXPECT_EQ(first->Page(), bar->Pages()->GetPage(1));
    // Both items have left the plug-ins page.
    EXPECT_EQ(page->Count(), 0);
    click(second);
    // The moved item is twin2's and adds 10.
    EXPECT_EQ(height(), start + 10);
    click(first);
    // The dropped item runs twin1 and adds 1.
    EXPECT_EQ(height(), start + 11);

    // The Delete key takes a plug-in item away; the other still runs its own.
    basics->SetSelectedItem(second);
    bar->SetActivePageIndex(TMainForm::BasicsPage);
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Delete);
    // Deleting removes the twin2 item from the basics page.
    EXPECT_EQ(basics->Count(), 7);
    EXPECT_NE(basics->Item(0)->Caption(), QStringLiteral("Twin"));
    click(first);
    // The remaining item still runs twin1: 11 + 1 = 12 over the start.
    EXPECT_EQ(height(), start + 12);
}
