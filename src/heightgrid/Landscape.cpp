/*
 * Builds the landscape heightfield editor window: a menu, a toolbar of zoom and edit-mode buttons,
 * the map canvas, and side panels for the cursor position, map size, height limits and vertical
 * scale. Import and export are done by handler functions installed from outside. The window only
 * picks the file and filter index and hands them over, and the matching menu items stay disabled
 * while no handler is set. The spin boxes write into the project grid unless loading_ is set, and
 * loadSpins sets it while copying grid values into them, so a refresh does not mark the project
 * changed. Grid edits, undo, cursor moves and drawing progress arrive as application messages
 * handled by AppMessage.
 */
#include "heightgrid/Landscape.h"

#include "heightgrid/HeightDataCommands.h"

#include "controls/EnhTrackBar.h"
#include "controls/FloatEdit.h"
#include "heightgrid/DefNet.h"
#include "heightgrid/MapEditorParts.h"
#include "heightgrid/HeightGridDialogs.h"
#include "heightgrid/MapParameters.h"
#include "heightgrid/NewMap.h"
#include "models/GraphicEx.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/WinReg.h"
#include "shell/Main.h"
#include "shell/ShellPrompt.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

// The live editor window, or null. SetHeightDataHandlers uses it to update the menu items of a
// window that already exists.
TFLandscape* FLandscape = nullptr;

namespace {

// Function-local statics let handlers be set before any window exists. An empty std::function
// means no handler.
THeightDataHandler& importer()
{
    static THeightDataHandler handler;
    return handler;
}

THeightDataHandler& exporter()
{
    static THeightDataHandler handler;
    return handler;
}

// Uses up to 8 significant digits: 12.5 gives "12.5" and 1234567.891 gives "1234567.9".
std::string general8(double v)
{
    return QString::number(v, 'g', 8).toStdString();
}

int spinValue(const QSpinBox* spin, double v)
{
    if (std::isnan(v))
        return spin->minimum();
    return int(std::clamp(std::nearbyint(v), double(spin->minimum()), double(spin->maximum())));
}

// The extension of a filter ("Terragen Terrain (*.ter)" -> "ter").
QString FilterSuffix(const QString& filter) { return QString::fromStdString(DefaultSuffixOfFilter(filter.toStdString())); }

// Shows the default open or save dialog. It returns the chosen file and the 1-based position of
// the selected filter in filters.
bool defaultChooseDataFile(const QString& title, const QStringList& filters, bool save, QString& file, int& filterIndex)
{
    QFileDialog dialog(nullptr, title, QString(), filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        // A name without an extension gets the chosen filter's before the dialog asks about
        // replacing a file of that name.
        dialog.setDefaultSuffix(FilterSuffix(filters.value(0)));
        // The local dialog is the context object, so this connection ends when the dialog is
        // destroyed.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& filter) { dialog.setDefaultSuffix(FilterSuffix(filter)); });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    file = dialog.selectedFiles().front();
    // indexOf gives -1 for an unknown filter, which becomes 0 and makes the function return false.
    filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return !file.isEmpty() && filterIndex > 0;
}


} // namespace

// Builds "column:row:height". A height below MinEditHeight, or one that is not finite, shows as
// "Null". Column 12, row 7 and height 153.6 give "12:7:  154", because %5.0f pads to five
// characters.
std::string CursorInfoText(int32_t column, int32_t row, double height)
{
    std::string h = "Null";
    if (height >= MinEditHeight && std::isfinite(height)) {
        char text[400];
        std::snprintf(text, sizeof text, "%5.0f", height);
        h = text;
    }
    return std::to_string(column) + ":" + std::to_string(row) + ":" + h;
}

// Maps a pixel linearly onto the georeferenced extent. With x=50, width=200, LeftGeo 0 and
// RightGeo 1000, the result is 250. A zero width or height gives the left or top edge instead of
// dividing by zero.
std::string GeoInfoText(int x, int y, int width, int height, const TGridBlock& grid)
{
    const double gx = width > 0 ? double(x) / width * (grid.RightGeo - grid.LeftGeo) + grid.LeftGeo : grid.LeftGeo;
    const double gy = height > 0 ? double(y) / height * (grid.BottomGeo - grid.TopGeo) + grid.TopGeo : grid.TopGeo;
    return general8(gx) + ":" + general8(gy);
}

// The cursor position is packed into LParam, x in the low 16 bits and y in the high bits. The size
// used is that of the map that sent the message, if there is one, otherwise this window's own map.
std::string CursorGeoText(const TAppMessage& message, const TDefineNet& own, const TGridBlock& grid)
{
    const TDefineNet* sender = TDefineNet::CursorMessageSender();
    const TDefineNet& map = sender ? *sender : own;
    return GeoInfoText(int(message.LParam & 0xFFFF), int(message.LParam >> 16), map.width(), map.height(), grid);
}

std::string GridSpacingText(const TGridBlock& grid)
{
    // A 30 by 30 spacing reads "30 x 30M".
    return general8(grid.SpacingX) + " x " + general8(grid.SpacingY) + "M";
}

std::string GridSizeText(const TGridBlock& grid)
{
    return std::to_string(grid.SizeX) + " x " + std::to_string(grid.SizeY);
}

// Replaces both handlers. An open window's menu items are then enabled only for the handlers that
// are set.
void SetHeightDataHandlers(THeightDataHandler importerHandler, THeightDataHandler exporterHandler)
{
    importer() = std::move(importerHandler);
    exporter() = std::move(exporterHandler);
    if (FLandscape) {
        FLandscape->ImportMenuItem->setEnabled(bool(importer()));
        FLandscape->ExportMenuItem->setEnabled(bool(exporter()));
    }
}

// ---- Window ----------------------------------------------------------------------------------------

TFLandscape::TFLandscape(QWidget* parent) : TFBaseForm(parent)
{
    // Registers this window as the one that SetHeightDataHandlers and the command code refer to.
    FLandscape = this;
    setWindowTitle(QStringLiteral("Landscape Heightfield Editor"));
    resize(700, 580);
    // Both hooks are plain function members that can be replaced, and by default they run the real
    // dialogs.
    ChooseDataFile = defaultChooseDataFile;
    ExecMapParameters = [](QDialog& dlg) { return dlg.exec() == QDialog::Accepted; };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    MenuBar = new QMenuBar(this);
    layout->setMenuBar(MenuBar);
    QMenu* menu = MenuBar->addMenu(QStringLiteral("&Landscape"));
    NewGridMenuItem = menu->addAction(QStringLiteral("&New Grid..."));
    GeoreferencingMenuItem = menu->addAction(QStringLiteral("Georeferencing..."));
    menu->addSeparator();
    UndoMenuItem = menu->addAction(QStringLiteral("&Undo"));
    UndoMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Ctrl+Z fires only while focus is inside this window; addAction makes the shortcut work even
    // though the menu is not open.
    UndoMenuItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Undo stays disabled until WM_GRIDCHANGED reports an edit.
    UndoMenuItem->setEnabled(false);
    addAction(UndoMenuItem);
    menu->addSeparator();
    ImportMenuItem = menu->addAction(QStringLiteral("&Import..."));
    ExportMenuItem = menu->addAction(QStringLiteral("&Export..."));
    ImportMenuItem->setEnabled(bool(importer()));
    ExportMenuItem->setEnabled(bool(exporter()));

    auto* tools = new QToolBar(this);
    ZoomInToolButton = MapToolButton(tools, QStringLiteral("+"), QStringLiteral("Zoom in"), false);
    ZoomOutToolButton = MapToolButton(tools, QStringLiteral("-"), QStringLiteral("Zoom out"), false);
    RedrawToolButton = MapToolButton(tools, QStringLiteral("Redraw"), QStringLiteral("Redraw"), false);
    tools->addSeparator();
    SpotToolButton = MapToolButton(tools, QStringLiteral("Spot"), QStringLiteral("Set point height"), true);
    DefHeightToolButton = MapToolButton(tools, QStringLiteral("Default"), QStringLiteral("Set point to default height"), true);
    ContourToolButton = MapToolButton(tools, QStringLiteral("Contour"), QStringLiteral("Draw contour"), true);
    AutoToolButton = MapToolButton(tools, QStringLiteral("Trace"), QStringLiteral("Contour trace"), true);
    LevelToolButton = MapToolButton(tools, QStringLiteral("Level"), QStringLiteral("Transform area height"), true);
    InterToolButton = MapToolButton(tools, QStringLiteral("Interpolate"), QStringLiteral("Interpolate heights"), true);
    FloodToolButton = MapToolButton(tools, QStringLiteral("Flood"), QStringLiteral("Flood with water"), true);
    layout->addWidget(tools);
    auto* group = new QButtonGroup(this);
    // The exclusive group keeps exactly one edit mode checked, and each click passes its mode to
    // the map.
    group->setExclusive(true);
    const std::pair<QToolButton*, uint8_t> modes[] = {
        {SpotToolButton, ModeSpotHeight}, {DefHeightToolButton, ModeDefaultHeight}, {ContourToolButton, ModeContour},
        {AutoToolButton, ModeContourTrace}, {LevelToolButton, ModeLevelArea}, {InterToolButton, ModeInterpolate},
        {FloodToolButton, ModeFlood},
    };
    for (const auto& [button, mode] : modes) {
        group->addButton(button);
        // The structured binding is copied into its own capture, since a lambda cannot capture a
        // binding directly before C++20.
        connect(button, &QToolButton::clicked, this, [this, mode = mode] { Map->SetMode(mode, nullptr); });
    }
    SpotToolButton->setChecked(true);

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);
    Map = AddMapCanvas(this, body, CanvasScrollBox);

    auto* side = new QVBoxLayout;
    body->addLayout(side);
    PointInfoEdit = AddInfoField(this, side, QStringLiteral("Grid"));
    GeoInfoEdit = AddInfoField(this, side, QStringLiteral("Georef"));

    auto* definition = new QGroupBox(QStringLiteral("Map Definition"), this);
    auto* defForm = new QFormLayout(definition);
    MapSizeLabel = new QLabel(definition);
    GridSpacingLabel = new QLabel(definition);
    GridSizeLabel = new QLabel(definition);
    defForm->addRow(QStringLiteral("Map Size"), MapSizeLabel);
    defForm->addRow(QStringLiteral("Grid spacing"), GridSpacingLabel);
    defForm->addRow(QStringLiteral("Grid size"), GridSizeLabel);
    side->addWidget(definition);

    auto* heights = new QGroupBox(this);
    auto* heightForm = new QFormLayout(heights);
    MaxHeightSpin = new QSpinBox(heights);
    // Grid values outside these ranges are clamped by spinValue. The minimum height may go down to
    // -1000, but the maximum height only to 0.
    MaxHeightSpin->setRange(0, 32000);
    MaxHeightSpin->setSingleStep(100);
    MinHeightSpin = new QSpinBox(heights);
    MinHeightSpin->setRange(-1000, 32000);
    MinHeightSpin->setSingleStep(100);
    ScalingSpinEdit = new QSpinBox(heights);
    // Vertical scale is shown as a percentage from 0 to 99999 and stored as a factor.
    ScalingSpinEdit->setRange(0, 99999);
    ScalingSpinEdit->setSingleStep(10);
    RGBCheckBox = new QCheckBox(QStringLiteral("RGB Display"), heights);
    heightForm->addRow(QStringLiteral("Max Height"), MaxHeightSpin);
    heightForm->addRow(QStringLiteral("Min Height"), MinHeightSpin);
    heightForm->addRow(QStringLiteral("Vertical Scaling %"), ScalingSpinEdit);
    heightForm->addRow(RGBCheckBox);
    side->addWidget(heights);

    auto* trace = new QGroupBox(this);
    auto* traceForm = new QFormLayout(trace);
    AutoToleranceBar = new TEnhTrackBar(trace);
    AutoToleranceBar->setOrientation(Qt::Horizontal);
    AutoToleranceBar->setRange(0, 100);
    AutoToleranceBar->setTickInterval(5);
    AutoToleranceBar->setTickPosition(QSlider::TicksBelow);
    AutoToleranceBar->setValue(50);
    DensityEdit = new QSpinBox(trace);
    DensityEdit->setRange(1, 99);
    DensityEdit->setValue(3);
    traceForm->addRow(QStringLiteral("Color Tolerance"), AutoToleranceBar);
    traceForm->addRow(QStringLiteral("Density"), DensityEdit);
    side->addWidget(trace);

    auto* background = new QPushButton(QStringLiteral("Set Background"), this);
    BackgroundButton = background;
    side->addWidget(background);
    side->addStretch(1);

    // The RGB setting is kept in the registry and is false when it has never been saved;
    // RGBCheckBoxClick writes it back.
    RGBCheckBox->setChecked(TWinRegistry(QuarlexBaseKey).ReadBool("LandscapeDisplay", "RGB", false));

    connect(ZoomInToolButton, &QToolButton::clicked, this, [this] { ZoomInToolButtonClick(); });
    connect(ZoomOutToolButton, &QToolButton::clicked, this, [this] { ZoomOutToolButtonClick(); });
    connect(RedrawToolButton, &QToolButton::clicked, this, [this] { RedrawToolButtonClick(); });
    connect(RGBCheckBox, &QCheckBox::clicked, this, [this] { RGBCheckBoxClick(); });
    connect(background, &QPushButton::clicked, this, [this] { BackgroundButtonClick(); });
    connect(NewGridMenuItem, &QAction::triggered, this, [this] { NewGridMenuItemClick(); });
    connect(GeoreferencingMenuItem, &QAction::triggered, this, [this] { GeoreferencingMenuItemClick(); });
    connect(UndoMenuItem, &QAction::triggered, this, [this] { UndoMenuItemClick(); });
    connect(ImportMenuItem, &QAction::triggered, this, [this] { ImportMenuItemClick(); });
    connect(ExportMenuItem, &QAction::triggered, this, [this] { ExportMenuItemClick(); });
    // The event filter lets hovering over or focusing a spin reload its value from the grid first.
    for (QSpinBox* spin : {MaxHeightSpin, MinHeightSpin, ScalingSpinEdit})
        spin->installEventFilter(this);
    connect(MaxHeightSpin, &QSpinBox::valueChanged, this, [this](int v) {
        // Values set by loadSpins, or set while there is no project (ProjectVar null or pointing
        // to null), are not written back.
        if (!loading_ && ProjectVar() && *ProjectVar()) {
            Project().Grid.MaxHeight = v;
            ProjectChanged();
        }
    });
    connect(MinHeightSpin, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_ && ProjectVar() && *ProjectVar()) {
            Project().Grid.MinHeight = v;
            ProjectChanged();
        }
    });
    connect(ScalingSpinEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_ && ProjectVar() && *ProjectVar()) {
            // A percentage of 150 is stored as 1.5.
            Project().Grid.VerticalScale = v / 100.0;
            ProjectChanged();
        }
    });
    // Trace tolerance and density go only to the map and are not stored in the project.
    connect(AutoToleranceBar, &QSlider::valueChanged, this, [this](int v) { Map->AutoTraceTolerance = v; });
    connect(DensityEdit, &QSpinBox::valueChanged, this, [this](int v) { Map->AutoTraceDensity = v; });
}

TFLandscape::~TFLandscape()
{
    // The global is cleared only if it still points to this window, so a newer window stays
    // registered.
    if (FLandscape == this)
        FLandscape = nullptr;
}

void TFLandscape::SetProject(TProject** project)
{
    // The base form and the map share the same pointer-to-pointer, so both follow any change of
    // the current project.
    TFBaseForm::SetProject(project);
    Map->SetProject(project);
}

void TFLandscape::loadSpins()
{
    if (!ProjectVar() || !*ProjectVar())
        return;
    const TGridBlock& grid = Project().Grid;
    // Holding loading_ true stops the valueChanged handlers from writing these values back and
    // marking the project changed.
    loading_ = true;
    // A field that already shows its value is left alone (its text may be being typed).
    const auto show = [](QSpinBox* spin, double value) {
        const int shown = spinValue(spin, value);
        if (spin->value() != shown)
            spin->setValue(shown);
    };
    show(MaxHeightSpin, grid.MaxHeight);
    show(MinHeightSpin, grid.MinHeight);
    // A factor of 1.25 shows as 125.
    show(ScalingSpinEdit, grid.VerticalScale * 100);
    loading_ = false;
}

bool TFLandscape::eventFilter(QObject* watched, QEvent* event)
{
    // The spins are reloaded on Enter or FocusIn, and the event then goes on to the base filter
    // rather than being consumed.
    if ((event->type() == QEvent::Enter || event->type() == QEvent::FocusIn) &&
        (watched == MaxHeightSpin || watched == MinHeightSpin || watched == ScalingSpinEdit))
        loadSpins();
    return TFBaseForm::eventFilter(watched, event);
}

void TFLandscape::RefreshFromProject()
{
    if (!ProjectVar() || !*ProjectVar())
        return;
    // Steps run in order: spins, zoom, fit, redraw and labels. The zoom buttons are then enabled
    // by whether the map can zoom further each way.
    loadSpins();
    Map->ApplyZoom();
    Map->FitToWindow();
    Map->RedrawArea(true);
    UpdateLabels();
    ZoomInToolButton->setEnabled(Map->CanZoom(true));
    ZoomOutToolButton->setEnabled(Map->CanZoom(false));
    update();
}

void TFLandscape::UpdateLabels()
{
    if (!ProjectVar() || !*ProjectVar())
        return;
    const TGridBlock& grid = Project().Grid;
    MapSizeLabel->setText(QString::fromStdString(DisplayMapSize(grid.SpacingX, grid.SpacingY, grid.SizeX, grid.SizeY)));
    GridSizeLabel->setText(QString::fromStdString(GridSizeText(grid)));
    GridSpacingLabel->setText(QString::fromStdString(GridSpacingText(grid)));
}

void TFLandscape::AppMessage(TAppMessage& message)
{
    switch (message.Msg) {
    case WM_GRIDCHANGED:
        // An edit makes undo available; WM_UNDODONE below disables it again.
        UndoMenuItem->setEnabled(true);
        loadSpins(); // an edit may have widened the height range
        break;
    case WM_UNDODONE:
        UndoMenuItem->setEnabled(false);
        loadSpins();
        break;
    case WM_GRIDCURSOR: {
        if (!ProjectVar() || !*ProjectVar())
            break;
        const TGridBlock& grid = Project().Grid;
        // WParam packs the column in its low 16 bits and the row in the high bits. Both are
        // therefore 0..65535 and never negative.
        const int32_t column = int32_t(message.WParam & 0xFFFF), row = int32_t(message.WParam >> 16);
        // The cell is read only when it lies within both the declared size and the allocated
        // cells. The georeference field is updated even outside the grid.
        if (column < std::min(grid.SizeX, grid.Cells.Columns()) && row < std::min(grid.SizeY, grid.Cells.Rows()))
            PointInfoEdit->setText(QString::fromStdString(CursorInfoText(column, row, grid.Cells[column][row].Height)));
        GeoInfoEdit->setText(QString::fromStdString(CursorGeoText(message, *Map, grid)));
        break;
    }
    case WM_GRIDDRAWPROGRESS:
        // WParam is the progress value. Below 1, the operation text is cleared and the spins are
        // reloaded.
        StatusSink().SetProgress(int(message.WParam));
        StatusSink().SetOperationText(message.WParam < 1 ? "" : "Drawing height grid");
        // A map is drawn after every change of the heights (interpolation and smoothing among
        // them): the fields show the range the map's colours were drawn with.
        if (message.WParam < 1)
            loadSpins();
        break;
    default: break;
    }
}

void TFLandscape::SetOperationText(const std::string& text)
{
    StatusSink().SetOperationText(text);
    // Pending events are processed so the text appears during a long operation.
    StatusSink().ProcessMessages();
}

void TFLandscape::SetStepText(const std::string& text)
{
    StatusSink().SetStepText(text);
    StatusSink().ProcessMessages();
}

void TFLandscape::FillGrid(double height)
{
    TGridBlock& grid = Project().Grid;
    TGridCell* cells = grid.Cells.Data();
    // Sets the height of every allocated cell, walking the cell storage as one flat array.
    for (size_t i = 0, n = grid.Cells.CellCount(); i < n; ++i)
        cells[i].Height = height;
}

// ---- Commands --------------------------------------------------------------------------------------

void TFLandscape::ZoomInToolButtonClick()
{
    GuardedCommand([this] {
        Map->ZoomBy(true);
        RefreshFromProject();
    });
}

void TFLandscape::ZoomOutToolButtonClick()
{
    GuardedCommand([this] {
        Map->ZoomBy(false);
        RefreshFromProject();
    });
}

void TFLandscape::RedrawToolButtonClick()
{
    GuardedCommand([this] { Map->RedrawArea(true); });
}

void TFLandscape::RGBCheckBoxClick()
{
    GuardedCommand([this] {
        TWinRegistry(QuarlexBaseKey).WriteBool("LandscapeDisplay", "RGB", RGBCheckBox->isChecked());
        RefreshFromProject();
    });
}

void TFLandscape::BackgroundButtonClick()
{
    GuardedCommand([this] {
        // An empty name means the file choice was cancelled.
        const std::string file = Prompt().OpenFileName("Set Background", "Bitmaps (*.bmp)", "");
        if (file.empty())
            return;
        QImage picture;
        std::string error;
        if (!LoadPicture(file, picture, &error)) {
            // When the loader gives no message, the file name is shown instead.
            ShowError(error.empty() ? file : error);
            return;
        }
        Map->Background = picture;
        Map->RedrawArea(true);
    });
}

void TFLandscape::NewGridMenuItemClick()
{
    // Any failure, including NewGrid returning false, ends in this catch with the same fixed
    // message.
    try {
        TProject& project = Project();
        CreateHeightGridDialogs();
        TMapParametersDialog& dlg = *MapParametersDialog;
        dlg.SetSizeLocked(false);
        dlg.OverrideGeoCheck->setChecked(false);
        dlg.OverrideGeoCheckClick();
        dlg.SetGrid(project.Grid.SpacingX, project.Grid.SpacingY, project.Grid.SizeX, project.Grid.SizeY);
        if (!ExecMapParameters(dlg))
            return;
        TProject& target = Project(); // the dialog ran a message loop
        // Spacing comes from the dialog's mask edits, and the size from its columns and rows.
        if (!target.NewGrid(dlg.Columns(), dlg.Rows(), dlg.XSpacingMaskEdit->Value(), dlg.YSpacingMaskEdit->Value()))
            throw std::runtime_error("new grid");
        // The map is told the grid was replaced before any heights are filled in.
        Map->GridReplaced();
        ProjectChanged();
        const TGeoreference geo = dlg.Georeference();
        target.Grid.LeftGeo = geo.Left;
        target.Grid.TopGeo = geo.Top;
        target.Grid.RightGeo = geo.Right;
        target.Grid.BottomGeo = geo.Bottom;
        if (dlg.HeightRadio->isChecked()) {
            const double h = dlg.DefaultHeightFloatEdit->Value();
            FillGrid(h);
            target.Grid.MinHeight = h;
            // A filled grid gets the range h to h + 1000; a default height of 200 gives 200..1200.
            target.Grid.MaxHeight = h + 1000.0;
        }
        // With a main window, every editor is updated, this one included; otherwise only this
        // window is refreshed.
        if (MainForm)
            MainForm->UpdateAllEditors();
        else
            RefreshFromProject();
        UpdateLabels();
    } catch (...) {
        ShowError("E0048 Error creating New Map dialog");
    }
}

void TFLandscape::GeoreferencingMenuItemClick()
{
    GuardedCommand([this] {
        TProject& project = Project();
        CreateHeightGridDialogs();
        TMapParametersDialog& dlg = *MapParametersDialog;
        // The size is locked only while the dialog runs, and is unlocked afterwards whatever the
        // outcome, because New Grid shares the same dialog.
        dlg.SetSizeLocked(true);
        dlg.OverrideGeoCheck->setChecked(true);
        dlg.OverrideGeoCheckClick();
        dlg.SetGrid(project.Grid.SpacingX, project.Grid.SpacingY, project.Grid.SizeX, project.Grid.SizeY);
        dlg.SetGeoreference({project.Grid.LeftGeo, project.Grid.TopGeo, project.Grid.RightGeo, project.Grid.BottomGeo});
        const bool ok = ExecMapParameters(dlg);
        dlg.SetSizeLocked(false);
        if (!ok)
            return;
        const TGeoreference geo = dlg.Georeference();
        // The project is fetched again after the dialog has run.
        TGridBlock& grid = Project().Grid;
        grid.LeftGeo = geo.Left;
        grid.TopGeo = geo.Top;
        grid.RightGeo = geo.Right;
        grid.BottomGeo = geo.Bottom;
        ProjectChanged();
    });
}

void TFLandscape::UndoMenuItemClick()
{
    GuardedCommand([this] { Map->UndoLast(); });
}

void TFLandscape::ImportMenuItemClick()
{
    GuardedCommand([this] {
        if (!importer())
            return;
        QStringList filters;
        for (const char* f : kImportFilters)
            filters << QString::fromLatin1(f);
        QString file;
        int index = 0;
        if (!ChooseDataFile(QStringLiteral("Import"), filters, false, file, index))
            return;
        // A copy of the handler is called, so it stays valid even if the handlers are replaced
        // during the call.
        const THeightDataHandler handler = importer();
        handler(*this, index, file.toStdString());
        // Whatever the importer got to, the grid is not the one the undo list recorded.
        Map->GridReplaced();
        // The shadows are marked out of date whether or not the import succeeded.
        Project().ShadowsOutOfDate = 1;
        RefreshFromProject();
    });
}

void TFLandscape::ExportMenuItemClick()
{
    GuardedCommand([this] {
        if (!exporter())
            return;
        QStringList filters;
        for (const char* f : kExportFilters)
            filters << QString::fromLatin1(f);
        QString file;
        int index = 0;
        if (!ChooseDataFile(QStringLiteral("Export"), filters, true, file, index))
            return;
        // As Save Picture As: a name without an extension is written with the chosen filter's.
        if (QFileInfo(file).suffix().isEmpty())
            file += QStringLiteral(".") + FilterSuffix(filters.value(index - 1));
        const THeightDataHandler handler = exporter();
        handler(*this, index, file.toStdString());
    });
}
