/*
 * Builds and runs the application's main window: a multiple-document area for editor and renderer
 * windows, a menu bar, a docked shortcut bar and a status bar whose progress meter and three text
 * panels long operations report to through an installed status sink. The constructor runs the
 * start-up steps in a fixed order and ends with a first project, a plug-in scan and an optional
 * project named on the command line. Child windows come from factories registered per kind in a
 * static registry; each open one sits in a slot for its kind and receives the address of the
 * CurrentProject pointer. Project commands check the Busy flag and the render lock before they
 * run, and track unsaved changes in Modified, which new, load and save clear.
 */
#include "shell/Main.h"

#include "platform/GLEntryPoints.h"
#include "platform/VectorState.h"
#include "project/MathUtils.h"
#include "project/Project.h"
#include "project/StrStuff.h"
#include "project/WinReg.h"
#include "controls/uOutBar.h"
#include "shell/About.h"
#include "shell/ChooseOpenGL.h"
#include "shell/DebugDlg.h"
#include "shell/Help.h"
#include "shell/NewProject.h"
#include "shell/OKBottom.h"
#include "shell/PathDlg.h"
#include "shell/PluginHost.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <exception>
#include <map>

// The one live main form, set by the constructor and cleared by its own destructor; static members
// such as RegisterChildWindow reach the form through it.
TMainForm* MainForm = nullptr;
// The shell dialogs are held by guarded pointers, which become null when a dialog is destroyed, so
// CreateShellDialogs makes it again on the next call.
QPointer<TAboutQuarlex2> AboutQuarlex2;
QPointer<TFNewProject> FNewProject;
QPointer<TFPathDlg> FPathDlg;
QPointer<TOKBottomDlg> OKBottomDlg;
QPointer<TChooseOpenGLDlg> ChooseOpenGLDlg;

// Creates each missing shell dialog under owner and leaves existing ones alone. Callers invoke it
// just before they use a dialog, so the dialogs are made on first use.
void CreateShellDialogs(QWidget* owner)
{
    if (!FNewProject)
        FNewProject = new TFNewProject(owner);
    if (!AboutQuarlex2)
        AboutQuarlex2 = new TAboutQuarlex2(owner);
    if (!FPathDlg)
        FPathDlg = new TFPathDlg(owner);
    if (!ChooseOpenGLDlg)
        ChooseOpenGLDlg = new TChooseOpenGLDlg(owner);
    if (!DebugDlg)
        DebugDlg = new TDebugDlg(owner);
    if (!OKBottomDlg)
        OKBottomDlg = new TOKBottomDlg(owner);
}

// ---- Status bar pieces -------------------------------------------------------------------------

// Panel 0: one pixel per percent in magenta over the bar's own colour.
class TProgressMeter : public QWidget {
public:
    // The fixed width of 100 pixels is what lets a fill value in pixels double as a percentage.
    explicit TProgressMeter(QWidget* parent) : QWidget(parent) { setFixedWidth(100); }
    void SetFill(int pixels)
    {
        // Out-of-range values are pinned: 150 draws a full bar of 100 pixels, and -5 draws
        // nothing.
        fill_ = std::clamp(pixels, 0, 100);
        repaint(); // long operations pump messages only now and then: draw at once
    }
    int Fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (fill_ > 0)
            painter.fillRect(QRect(0, 2, fill_, height() - 2), QColor(0xFF, 0x00, 0xFF));
    }

private:
    int fill_ = 0;
};

// Status sink that routes reports from long operations to the main form: operation text to panel
// 1, step text to panel 2, percentages to the meter. It also keeps count of the busy cursors it
// has pushed.
class TMainStatusSink final : public IStatusSink {
public:
    explicit TMainStatusSink(TMainForm& form) : form_(form) {}
    // Each report paints or pumps; the long operation that made it goes on at full speed only
    // once the wide vector registers the painting used are cleared.
    void SetOperationText(const std::string& text) override
    {
        form_.SetPanelText(1, text);
        ClearUpperVectorState();
    }
    void SetStepText(const std::string& text) override
    {
        form_.SetPanelText(2, text);
        ClearUpperVectorState();
    }
    void SetProgress(int percent) override
    {
        form_.SetProgress(percent);
        ClearUpperVectorState();
    }
    // Wait cursors stack, and depth_ counts how many this sink pushed. A "not busy" call with
    // nothing pushed is ignored, so an extra call cannot pop a cursor that another piece of code
    // set.
    void SetBusyCursor(bool busy) override
    {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++depth_;
        } else if (depth_ > 0) {
            QApplication::restoreOverrideCursor();
            --depth_;
        }
        ClearUpperVectorState();
    }
    void ProcessMessages() override
    {
        QCoreApplication::processEvents();
        ClearUpperVectorState();
    }
    ~TMainStatusSink() override
    {
        // Pops every wait cursor still outstanding, so an operation that ended without clearing
        // its busy state does not leave the wait cursor behind.
        while (depth_-- > 0)
            QApplication::restoreOverrideCursor();
    }

private:
    TMainForm& form_;
    int depth_ = 0;
};

namespace {

// A function-local static, built on first use, so child-window kinds can be registered before any
// main form exists and without depending on the order in which globals are initialised.
std::map<TChildKind, TChildFactory>& factories()
{
    static std::map<TChildKind, TChildFactory> registry;
    return registry;
}

// Turns a kind into an index for the per-kind arrays children_ and kindItems_.
int index(TChildKind kind) { return static_cast<int>(kind); }

// Only these two kinds count as renderers. They open one at a time, they enable the Render menu
// item, and opening one does not refresh it from the project or mark it modified.
bool isRenderer(TChildKind kind) { return kind == TChildKind::FractalRender || kind == TChildKind::OverlayRender; }

// Hourglass for the length of a command.
class THourglass {
public:
    // Override cursors stack, so nested hourglasses such as NewProject's inside a guarded command
    // each pop only their own cursor.
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// Busy for the length of a file operation.
class TBusyScope {
public:
    // Sets the flag and clears it rather than counting, so the flag reads 1 exactly while the
    // scope is alive.
    explicit TBusyScope(uint8_t& busy) : busy_(busy) { busy_ = 1; }
    ~TBusyScope() { busy_ = 0; }

private:
    uint8_t& busy_;
};

// Example: "R&D/land.qlx" becomes "R&&D/land.qlx", which a menu shows as "R&D/land.qlx".
QString menuCaption(const std::string& fileName)
{
    // A '&' in a path is text, not an access key.
    return QString::fromStdString(fileName).replace('&', QStringLiteral("&&"));
}

std::string folderOf(const std::string& fileName)
{
    // An empty name gives an empty folder, which the file dialogs receive as their start folder; a
    // relative name is resolved against the current directory.
    return fileName.empty() ? std::string() : QFileInfo(QString::fromStdString(fileName)).absolutePath().toStdString();
}

// One shortcut-bar entry: its caption and the command number it stores as its image index.
struct TBarItem {
    const char* caption;
    int command;
};

} // namespace

// ---- Construction: the start-up steps ---------------------------------------------------------------

TMainForm::TMainForm(const TMainFormOptions& options, QWidget* parent) : QMainWindow(parent), options_(options)
{
    // Publish the form first, because the later steps, such as menu building and the status sink,
    // can reach it through MainForm.
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("QuarlexII"));
    MdiArea = new QMdiArea(this);
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(MdiArea);
    BuildMenus();
    BuildStatusBar();
    // Routes application messages to AppMessage; the handler set next turns any project change
    // into the unsaved state.
    RegisterMessageForm(this, [this](TAppMessage& message) { AppMessage(message); }, true);
    SetProjectChangedHandler([this] { Modified = 1; });
    if (options_.InstallStatusSink) {
        sink_ = new TMainStatusSink(*this);
        // The previous sink is kept so the destructor can put it back before freeing this one.
        previousSink_ = SetStatusSink(sink_);
        sinkInstalled_ = true;
    }
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { FormHelp(); });

    // 1. Maximised (the geometry too, for desktops without a window manager).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    // The state is added to the existing flags, so any other window-state bits are kept.
    setWindowState(windowState() | Qt::WindowMaximized);
    // 2. About box, shown once and freed.
    if (options_.ShowAboutBox) {
        // A stack dialog, freed when this block ends; the shared AboutQuarlex2 is left for the
        // Help menu.
        TAboutQuarlex2 about(this);
        about.exec();
    }
    // 3. Shortcut bar; 4. recent projects; 5. OpenGL; 6. floating-point exceptions masked.
    BuildOutBar();
    LoadRecentProjects();
    LoadOpenGL();
    MaskFPUExceptions();
    // 7. Hints go to panel 2 (event(); eventFilter() gives every control's hint as a status tip).
    qApp->installEventFilter(this);
    // 8. The first project.
    CurrentProject = nullptr;
    // NewProject builds the whole grid before it replaces CurrentProject, so if it throws,
    // CurrentProject is still the null set just above.
    GuardedCommand([this] { NewProject("Project"); });
    if (!CurrentProject) // out of memory for the grid: a project without cells still beats none
        CurrentProject = new TProject;
    // Nothing the start-up did so far counts as a user change.
    Modified = 0;
    // 9. Plug-ins.
    ScanPlugins();
    // 10. A project named on the command line.
    OpenCommandLineProject(options_.Arguments);
}

TMainForm::~TMainForm()
{
    // FormClose returns at once when closeEvent already ran it, so the teardown happens once
    // either way.
    FormClose();
    // Child windows still pending deletion must not call back into a window being destroyed.
    for (const auto& connection : childConnections_)
        disconnect(connection);
    // Put the earlier sink back before freeing this one, so reports made after this point never
    // reach a deleted sink.
    if (sinkInstalled_)
        SetStatusSink(previousSink_);
    delete sink_;
    // Only the form that is published clears the global and the change handler; another form's
    // destructor leaves them alone.
    if (MainForm == this) {
        MainForm = nullptr;
        SetProjectChangedHandler({});
    }
}

void TMainForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    // Every menu command runs through GuardedCommand, so each handler gets the same guarded
    // treatment.
    auto item = [this](QMenu* menu, const QString& caption, auto handler) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, [handler] { GuardedCommand(handler); });
        return action;
    };

    SystemMenu = bar->addMenu(QStringLiteral("&System"));
    SystemPreferencesMenuItem = item(SystemMenu, QStringLiteral("&Preferences"), [this] { SystemPreferencesClick(); });
    DebugMenuItem = item(SystemMenu, QStringLiteral("Debug"), [this] { DebugClick(); });
    DebugMenuItem->setVisible(false);
    item(SystemMenu, QStringLiteral("E&xit"), [this] { ExitMenuItemClick(); });

    ProjectsMenu = bar->addMenu(QStringLiteral("&Projects"));
    item(ProjectsMenu, QStringLiteral("&New Project..."), [this] { NewProjectMenuItemClick(); });
    item(ProjectsMenu, QStringLiteral("&Open Project..."), [this] { OpenProjectMenuItemClick(); });
    item(ProjectsMenu, QStringLiteral("&Edit Project Info..."), [this] { EditProjectInfoClick(); });
    ProjectsMenu->addSeparator();
    item(ProjectsMenu, QStringLiteral("&Save Project..."), [this] { SaveProjectMenuItemClick(); });
    item(ProjectsMenu, QStringLiteral("Save Project &As..."), [this] { SaveProjectAsMenuItemClick(); });
    ProjectsMenu->addSeparator();
    item(ProjectsMenu, QStringLiteral("E&xport Environment Settings..."), [this] { ExportSettingsClick(); });
    item(ProjectsMenu, QStringLiteral("&Import Environment Settings..."), [this] { ImportSettingsClick(); });
    EnvironmentalWizardMenuItem = item(ProjectsMenu, QStringLiteral("Environmental &Wizard..."),
                                       [this] { OpenChildWindow(TChildKind::EnvWizard); });
    // kindItems_ keeps one menu action per child kind, so opening, closing and registering a
    // window can enable or disable the matching item.
    kindItems_[index(TChildKind::EnvWizard)] = EnvironmentalWizardMenuItem;
    ProjectsMenu->addSeparator();
    item(ProjectsMenu, QStringLiteral("&Preferences"), [this] { PreferencesMenuItemClick(); });
    ProjectsMenu->addSeparator();

    // A top-level item of its own: brings the open renderer to the front.
    RenderMenuItem = bar->addAction(QStringLiteral("Render"));
    RenderMenuItem->setEnabled(false);
    connect(RenderMenuItem, &QAction::triggered, this, [this] { RenderMenuItemClick(); });

    ModulesMenu = bar->addMenu(QStringLiteral("&Modules"));
    const std::pair<const char*, TChildKind> modules[] = {
        {"&Atmosphere Editor...", TChildKind::Atmosphere}, {"Ca&mera/Target Editor...", TChildKind::Camera},
        {"&Clouds Editor...", TChildKind::Cloud},
    };
    // The kind is copied into each lambda, because the loop's structured binding does not outlive
    // the loop.
    for (const auto& [caption, kind] : modules)
        kindItems_[index(kind)] = item(ModulesMenu, QString::fromUtf8(caption), [this, kind = kind] { OpenChildWindow(kind); });
    EcologyEditorMenuItem = ModulesMenu->addAction(QStringLiteral("&Ecology Editor...")); // no ecology editor exists
    const std::pair<const char*, TChildKind> moreModules[] = {
        {"&Fractal Editor...", TChildKind::FractalParameters}, {"&Landscape Editor...", TChildKind::Landscape},
        {"&Overlay Editor...", TChildKind::Overlay},           {"Terrain &Placement Editor...", TChildKind::Placement},
        {"&Terrain Layers Editor...", TChildKind::Terrain},    {"&Vegetation Editor...", TChildKind::Actors},
        {"&Urban Editor...", TChildKind::Urban},
    };
    for (const auto& [caption, kind] : moreModules)
        kindItems_[index(kind)] = item(ModulesMenu, QString::fromUtf8(caption), [this, kind = kind] { OpenChildWindow(kind); });
    ModulesMenu->addSeparator();
    LevellerMenuItem = ModulesMenu->addAction(QStringLiteral("Levelle&r..."));
    // Modules, Rendering and Plugin Interfaces are built but hidden, so their actions exist for
    // the code that uses them but do not show on the menu bar.
    ModulesMenu->menuAction()->setVisible(false);

    RenderingMenu = bar->addMenu(QStringLiteral("&Rendering"));
    kindItems_[index(TChildKind::FractalRender)] =
        item(RenderingMenu, QStringLiteral("&Fractal Renderer..."), [this] { OpenChildWindow(TChildKind::FractalRender); });
    kindItems_[index(TChildKind::OverlayRender)] =
        item(RenderingMenu, QStringLiteral("&Overlay Renderer..."), [this] { OpenChildWindow(TChildKind::OverlayRender); });
    RenderingMenu->menuAction()->setVisible(false);

    PluginMenu = bar->addMenu(QStringLiteral("Plugin &Interfaces"));
    PluginMenu->menuAction()->setVisible(false);

    WindowMenu = bar->addMenu(QStringLiteral("&Window"));
    connect(WindowMenu, &QMenu::aboutToShow, this, [this] { FillWindowMenu(); });
    // Filled once now and again each time the menu is about to open, so the window list matches
    // the windows open at that moment.
    FillWindowMenu();

    HelpMenu = bar->addMenu(QStringLiteral("&Help"));
    item(HelpMenu, QStringLiteral("&Contents"), [this] { HelpContents(); })->setStatusTip(QStringLiteral("Display the help contents screen"));
    item(HelpMenu, QStringLiteral("&Search for Help On..."), [this] { HelpSearch(); })->setStatusTip(QStringLiteral("Search help file for a topic"));
    HintsAndTipsMenuItem = HelpMenu->addAction(QStringLiteral("Hints and Tips..."));
    item(HelpMenu, QStringLiteral("&About..."), [this] { HelpAbout(); })->setStatusTip(QStringLiteral("Show program information"));

    // Items of windows not registered yet stay disabled.
    for (int i = 0; i < ChildKindCount; ++i)
        if (kindItems_[i])
            kindItems_[i]->setEnabled(ChildWindowRegistered(static_cast<TChildKind>(i)));
}

void TMainForm::FillWindowMenu()
{
    // clear() deletes the actions the menu owns, together with their connections, before the list
    // is rebuilt.
    WindowMenu->clear();
    auto add = [this](const QString& caption, void (TMainForm::*handler)()) {
        connect(WindowMenu->addAction(caption), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    add(QStringLiteral("&Tile"), &TMainForm::Tile1Click);
    add(QStringLiteral("&Cascade"), &TMainForm::Cascade1Click);
    add(QStringLiteral("&Arrange All"), &TMainForm::ArrangeAll1Click);
    // In creation order, so the list stays stable however the windows are raised; the active
    // window is shown checked.
    const auto windows = MdiArea->subWindowList(QMdiArea::CreationOrder);
    if (!windows.isEmpty())
        WindowMenu->addSeparator();
    for (QMdiSubWindow* window : windows) {
        QAction* action = WindowMenu->addAction(window->windowTitle());
        action->setCheckable(true);
        action->setChecked(window == MdiArea->activeSubWindow());
        // Guarded, so a window closed after the menu was built arrives as null, and BringToFront
        // ignores null.
        QPointer<QMdiSubWindow> target(window);
        connect(action, &QAction::triggered, this, [this, target] { BringToFront(target); });
    }
}

// The bar's pictures, indexed by command number: a coloured disc with the caption's initial.
static TOutImageList OutBarImages(const std::vector<QString>& initials)
{
    TOutImageList images;
    images.Size = QSize(32, 32);
    for (size_t i = 0; i < initials.size(); ++i) {
        QPixmap picture(images.Size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
        // The hues are spread evenly over the colour wheel: with 16 initials, picture 4 gets hue 4
        // * 360 / 16 = 90.
        painter.setBrush(QColor::fromHsv(static_cast<int>(i * 360 / initials.size()), 150, 210));
        painter.drawEllipse(QRectF(2, 2, 28, 28));
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, initials[i]);
        painter.end();
        images.Images.push_back(picture);
    }
    return images;
}

void TMainForm::BuildOutBar()
{
    auto* dock = new QDockWidget(this);
    dock->setObjectName(QStringLiteral("OutBarDock"));
    // No features, so the dock cannot be closed, moved or floated.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // No title bar: an empty widget with a layout, whose size hint is 0 x 0 (a bare widget's hint
    // of -1 would make the dock's minimum height negative).
    auto* noTitle = new QWidget(dock);
    auto* noTitleLayout = new QHBoxLayout(noTitle);
    noTitleLayout->setContentsMargins(0, 0, 0, 0);
    dock->setTitleBarWidget(noTitle);
    OutBar = new TOutBar(dock);
    OutBar->setObjectName(QStringLiteral("OutBar"));
    OutBar->setMinimumWidth(150);
    OutBar->SmoothSpeed = 24;
    // Items may be deleted, moved and dragged: built-in items carry their command number and plug-in
    // items their plug-in's index wherever they stand, and the bar is built afresh at each start.
    // Commands 0 to 13 for the editors and renderers, 15 for plug-ins.
    OutBar->SetLargeImages(OutBarImages({"R", "O", "L", "C", "A", "C", "T", "W", "L", "P", "V", "E", "U", "O", "", "P"}));
    const TBarItem basics[] = {
        {"Landscape Renderer", 0},    {"Landscape Heightfield Editor", 2}, {"Camera / Target Editor", 3},
        {"Atmosphere Editor", 4},     {"Clouds Editor", 5},                {"Terrain Color/Texture Editor", 6},
        {"Water Editor", 7},
    };
    const TBarItem advanced[] = {
        {"Terrain Layers Editor", 8}, {"Terrain Placement Editor", 9}, {"Vegetation Editor", 10}, {"Urban Editor", 12},
    };
    // Adds one page and one item per entry; the item's image index is its command number, which
    // the click handler reads back.
    auto page = [this](const QString& caption, const TBarItem* items, size_t count) {
        TOutPage* outPage = OutBar->Pages()->AddPage();
        outPage->SetCaption(caption);
        for (size_t i = 0; i < count; ++i) {
            TOutItem* item = outPage->AddItem();
            item->SetCaption(QString::fromUtf8(items[i].caption));
            item->SetImageIndex(items[i].command);
        }
    };
    OutBar->BeginUpdate();
    page(QStringLiteral("Basics"), basics, std::size(basics));
    page(QStringLiteral("Advanced"), advanced, std::size(advanced));
    // Starts empty; ScanPlugins fills it through the host's AddEntry callback.
    page(QStringLiteral("Plugins"), nullptr, 0);
    OutBar->EndUpdate();
    // Show the Basics page at start-up.
    OutBar->SetActivePageIndex(BasicsPage);
    // Built-in items carry a command number from 0 to 13 as their image index. Plug-in items carry
    // 15 as their image index and their plug-in's index in Tag.
    connect(OutBar, &TCustomOutBar::OnClick, this, [this] {
        TOutItem* item = OutBar->GetSelectedItem();
        if (!item)
            return;
        // Items of the built-in commands 0 .. 13; anything else is a plug-in's, whose index it carries.
        if (item->ImageIndex() >= 0 && item->ImageIndex() <= 13)
            OutBarClick(item->ImageIndex());
        else
            RunPluginByIndex(item->Tag);
    });
    dock->setWidget(OutBar);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    // Empties every child slot, so no kind is counted as open before any window has been made.
    for (auto& child : children_)
        child = nullptr;
}

void TMainForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    // Panel 0 is the meter itself; panels_[0] is never assigned here, and SetPanelText and
    // PanelText only accept panels 1 to 3.
    meter_ = new TProgressMeter(bar);
    bar->addWidget(meter_);
    const int widths[4] = {100, 300, 200, 200};
    // Panel 1 takes operation text, panel 2 step text and control hints, and panel 3 the project
    // name.
    for (int i = 1; i < 4; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setFixedWidth(widths[i]);
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(panels_[i]);
    }
}

void TMainForm::LoadRecentProjects()
{
    TWinRegistry settings(QuarlexBaseKey);
    // Read in order, with each non-empty entry appended at the end, so Last1 stays at the top of
    // the recent list; empty entries are skipped.
    for (const char* name : {"Last1", "Last2", "Last3"}) {
        const std::string file = settings.ReadString("Menu", name, "");
        if (!file.empty())
            AddRecentItem(file, static_cast<int>(recentItems_.size()));
    }
}

void TMainForm::LoadOpenGL()
{
    // The stored name is kept as it was read, even when the choice below falls back to SGI.
    OpenGLImplementation = TWinRegistry(QuarlexBaseKey).ReadString("OpenGL", "Implementation", "SGI");
    // Only the exact names choose another pair; anything else is the SGI default.
    std::string pair = "SGI";
    // The match is case-sensitive: "mesa" loads the SGI pair.
    if (OpenGLImplementation == "Microsoft" || OpenGLImplementation == "Mesa")
        pair = OpenGLImplementation;
    const bool loaded = LoadOpenGLPair(pair);
    if (pair == "SGI") {
        // Written whether or not the load worked; a failure to write is not reported.
        TWinRegistry(TRegistryRoot::LocalMachine, SiliconGraphicsBaseKey).WriteInteger("OpenGL", "OverrideDispatch", 1);
    }
    if (!loaded)
        ::ShowMessage(OpenGLFailedMessage);
}

bool TMainForm::LoadOpenGLPair(const std::string& implementation)
{
    std::string error;
    bool loaded = false;
    try {
        // A loader in the options takes the place of the library loader. An exception counts as a
        // failed load.
        loaded = options_.LoadOpenGL ? options_.LoadOpenGL(implementation, &error) : LoadOpenGLLibraries(implementation, &error);
    } catch (...) {
        loaded = false;
    }
    // Recorded so that UnloadOpenGLPair unloads only after a successful load.
    openGLLoaded_ = loaded;
    return loaded;
}

void TMainForm::UnloadOpenGLPair()
{
    if (!openGLLoaded_)
        return;
    // An unloader in the options takes precedence. With a custom loader but no custom unloader
    // nothing is unloaded, because the libraries were never loaded through LoadOpenGLLibraries.
    if (options_.UnloadOpenGL)
        options_.UnloadOpenGL();
    else if (!options_.LoadOpenGL)
        UnloadOpenGLLibraries();
    openGLLoaded_ = false;
}

void TMainForm::OpenCommandLineProject(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return;
    std::string fileName;
    for (const std::string& argument : arguments)
        fileName += (fileName.empty() ? "" : " ") + argument;
    // Not added to the recent list, like a project opened from that list.
    GuardedCommand([&] { OpenProjectFile(fileName, false); });
}

// ---- Shut-down -------------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing is refused while a long operation runs, or when the user cancels the save prompt or
    // the save does not happen.
    if (RefuseWhileBusy() || !QuerySaveProject()) {
        event->ignore();
        return;
    }
    // The child windows go first: they hold the project's address.
    MdiArea->closeAllSubWindows();
    // A subwindow that refused to close is still shown; one refusal keeps the whole application
    // open.
    for (QMdiSubWindow* window : MdiArea->subWindowList())
        if (!window->isHidden()) { // it refused to close
            event->ignore();
            return;
        }
    // Only after every child is gone are the project, the plug-ins and OpenGL freed.
    FormClose();
    event->accept();
}

void TMainForm::FormClose()
{
    // closed_ makes the teardown run once, whether it is reached from closeEvent, the destructor,
    // or both.
    if (closed_)
        return;
    closed_ = true;
    for (QMdiSubWindow* window : MdiArea->subWindowList())
        delete window;
    // The remaining subwindows are deleted before the project, because they hold its address.
    delete CurrentProject;
    CurrentProject = nullptr;
    UnloadPlugins();
    UnloadOpenGLPair();
}

void TMainForm::ExitMenuItemClick() { close(); }

// ---- Long-operation guard ----------------------------------------------------------------------------

bool TMainForm::LongOperationRunning() const { return Busy != 0 || RenderLocked(); }

// Returns true when the caller must stop, after telling the user why; returns false when the
// command may go ahead.
bool TMainForm::RefuseWhileBusy()
{
    if (!LongOperationRunning())
        return false;
    ::ShowMessage(BusyMessage);
    return true;
}

// ---- Project commands --------------------------------------------------------------------------------

void TMainForm::NewProject(const std::string& name)
{
    THourglass hourglass;
    // The new project is built apart from the current one and swapped in only after the grid
    // exists, so a failed allocation leaves the current project in place and frees the partial
    // one.
    auto project = std::make_unique<TProject>();
    if (!project->NewGrid(258, 258, 30.0, 30.0))
        throw std::runtime_error("E0001 Memory Allocation Error");
    // A single raised cell of height 100, with the grid's height range set to match it, from 0 to
    // 100.
    project->Grid.Cells[127][127].Height = 100.0;
    project->Grid.MaxHeight = 100.0;
    project->Grid.MinHeight = 0.0;
    project->Header.Name = CutShortString(name);
    delete CurrentProject;
    CurrentProject = project.release();
    SetPanelText(3, CurrentProject->Header.Name);
    FileName.clear();
    // Each open child gets the address of the CurrentProject pointer, not the project itself.
    for (const auto& child : children_)
        if (child)
            child->SetProject(&CurrentProject);
    Modified = 0;
}

// Returns true when the caller may go on. The prompt appears only when the project has unsaved
// changes; Cancel and any other answer return false.
bool TMainForm::QuerySaveProject()
{
    if (!Modified)
        return true;
    switch (Prompt().Ask("Save changes to project?", {TAnswer::Yes, TAnswer::No, TAnswer::Cancel}, TMsgIcon::None)) {
    case TAnswer::Yes:
        // Going on after a save that did not happen (cancelled or failed) would drop the changes.
        return SaveProjectMenuItemClick();
    case TAnswer::No:
        return true;
    default:
        return false;
    }
}

void TMainForm::NewProjectMenuItemClick()
{
    if (RefuseWhileBusy() || !QuerySaveProject())
        return;
    // The dialogs are created lazily, so make sure the new-project dialog exists before it is
    // shown.
    CreateShellDialogs(this);
    if (FNewProject->exec() != QDialog::Accepted)
        return;
    NewProject(FNewProject->ProjectNameEdit->text().toStdString());
    UpdateAllEditors();
}

void TMainForm::OpenProjectMenuItemClick()
{
    if (RefuseWhileBusy() || !QuerySaveProject())
        return;
    // The open dialog starts in the folder of the current project file.
    const std::string file = Prompt().OpenFileName("Open Project", ProjectFileFilter, folderOf(FileName));
    if (file.empty())
        return;
    OpenProjectFile(file, true);
}

void TMainForm::RecentProjectClick(const std::string& fileName)
{
    if (RefuseWhileBusy() || !QuerySaveProject())
        return;
    OpenProjectFile(fileName, false);
}

bool TMainForm::OpenProjectFile(const std::string& fileName, bool addToRecent)
{
    // The file is loaded into the existing project object, so there must be one.
    if (!CurrentProject)
        return false;
    bool loaded = false;
    {
        TBusyScope busy(Busy);
        THourglass hourglass;
        // On failure the loader has shown its message and left the project as it was: so do we.
        {
            TProjectLoadScope reading;
            loaded = CurrentProject->LoadFromFile(fileName);
        }
        if (loaded) {
            FileName = fileName;
            // A freshly loaded project is marked as needing its shadows worked out again.
            CurrentProject->ShadowsOutOfDate = 1;
            SetPanelText(3, CurrentProject->Header.Name);
            UpdateAllEditors();
            // Cleared after the editors are refreshed, so the load ends unmodified whatever the
            // refresh reported.
            Modified = 0;
            if (addToRecent)
                AddRecentProject(fileName);
        }
    }
    // The busy flag and the wait cursor have already been released here, because their scope ended
    // above.
    return loaded;
}

bool TMainForm::SaveProjectTo(const std::string& fileName)
{
    TBusyScope busy(Busy);
    THourglass hourglass;
    // Fails without a project; the busy flag keeps other file commands out while the save runs.
    return CurrentProject && CurrentProject->SaveToFile(fileName);
}

bool TMainForm::SaveProjectMenuItemClick()
{
    // QuerySaveProject relies on this return value: true only when the file was written.
    if (Busy) { // saving only reads the project, so a render may go on meanwhile
        ::ShowMessage(BusyMessage);
        return false;
    }
    // A project never saved yet has no file name, so saving it means choosing one first.
    if (FileName.empty())
        return SaveProjectAsMenuItemClick();
    if (!SaveProjectTo(FileName))
        return false;
    Modified = 0;
    return true;
}

bool TMainForm::SaveProjectAsMenuItemClick()
{
    if (Busy) {
        ::ShowMessage(BusyMessage);
        return false;
    }
    const std::string file = Prompt().SaveFileName("Save Project As", ProjectFileFilter, folderOf(FileName));
    // An empty name means the dialog was cancelled.
    if (file.empty())
        return false;
    if (!SaveProjectTo(file))
        return false;
    // The name, the clean state and the recent list change only after a successful write.
    FileName = file;
    Modified = 0;
    AddRecentProject(file);
    return true;
}

void TMainForm::EditProjectInfoClick()
{
    if (RefuseWhileBusy() || !CurrentProject)
        return;
    CreateShellDialogs(this);
    FNewProject->ProjectNameEdit->setText(QString::fromStdString(CurrentProject->Header.Name));
    // The project is checked again after the dialog, because messages handled while it was open
    // could have freed it.
    if (FNewProject->exec() != QDialog::Accepted || !CurrentProject)
        return;
    CurrentProject->Header.Name = CutShortString(FNewProject->ProjectNameEdit->text().toStdString());
    SetPanelText(3, CurrentProject->Header.Name);
    Modified = 1;
}

void TMainForm::ExportSettingsClick()
{
    if (Busy) {
        ::ShowMessage(BusyMessage);
        return;
    }
    const std::string file = Prompt().SaveFileName("Export Environment Settings", SettingsFileFilter, folderOf(FileName));
    // Exporting writes a file without changing the project, so Modified stays as it was.
    if (file.empty() || !CurrentProject)
        return;
    CurrentProject->ExportEnvironmentSettings(file);
    UpdateAllEditors();
}

void TMainForm::ImportSettingsClick()
{
    if (RefuseWhileBusy())
        return;
    const std::string file = Prompt().OpenFileName("Import Environment Settings", SettingsFileFilter, folderOf(FileName));
    if (file.empty() || !CurrentProject)
        return;
    // Sections read before a refused one stay applied, so the editors are refreshed either way.
    CurrentProject->ImportEnvironmentSettings(file);
    UpdateAllEditors();
    Modified = 1;
}

void TMainForm::PreferencesMenuItemClick()
{
    // Also reached from a render (WM_RESETPATHS), so only a file operation refuses it.
    if (Busy) {
        ::ShowMessage(BusyMessage);
        return;
    }
    // The paths are read from the current project and, on acceptance, shortened and written back
    // to it.
    if (!CurrentProject)
        return;
    CreateShellDialogs(this);
    FPathDlg->VegetationEdit->setText(QString::fromStdString(CurrentProject->Actors.Directory));
    FPathDlg->ModelsEdit->setText(QString::fromStdString(CurrentProject->Models.Directory));
    FPathDlg->OverlaysEdit->setText(QString::fromStdString(CurrentProject->Overlays.Directory));
    // Checked again after the modal dialog, for the same reason as in EditProjectInfoClick.
    if (FPathDlg->exec() != QDialog::Accepted || !CurrentProject)
        return;
    CurrentProject->Actors.Directory = CutShortString(FPathDlg->VegetationEdit->text().toStdString());
    CurrentProject->Models.Directory = CutShortString(FPathDlg->ModelsEdit->text().toStdString());
    CurrentProject->Overlays.Directory = CutShortString(FPathDlg->OverlaysEdit->text().toStdString());
    Modified = 1;
}

void TMainForm::SystemPreferencesClick()
{
    CreateShellDialogs(this);
    TChooseOpenGLDlg& dialog = *ChooseOpenGLDlg;
    {
        TWinRegistry settings(QuarlexBaseKey);
        // The dialog is loaded from the stored settings, with defaults of SGI, no rendering to a
        // window and a refresh rate of 5.
        const std::string implementation = settings.ReadString("OpenGL", "Implementation", "SGI");
        dialog.LockOpenGL(false);
        dialog.RenderCheck->setChecked(settings.ReadBool("OpenGL", "RenderToWindow", false));
        dialog.RefreshTimerSpin->setValue(settings.ReadInteger("OpenGL", "RefreshRate", 5));
        dialog.TemplatesSourceEdit->setText(QString::fromStdString(ReadPathSetting("Templates")));
        dialog.RenderCheckClick();
        dialog.CheckImplementation(implementation);
    }
    // The libraries stay as they are while a renderer holds them.
    const bool rendererOpen = ChildWindow(TChildKind::FractalRender) || ChildWindow(TChildKind::OverlayRender);
    // Locked so that no other library can be chosen while a renderer is open.
    if (rendererOpen)
        dialog.LockOpenGL(true);

    if (dialog.exec() == QDialog::Accepted) {
        TWinRegistry settings(QuarlexBaseKey);
        settings.WriteBool("OpenGL", "RenderToWindow", dialog.RenderCheck->isChecked());
        settings.WriteInteger("OpenGL", "RefreshRate", dialog.RefreshTimerSpin->value());
        const std::string implementation = dialog.CheckedImplementation();
        settings.WriteString("OpenGL", "Implementation", implementation);
        // When a renderer is open the new name is only stored, and LoadOpenGL picks it up at the
        // next start; OpenGLImplementation changes only when the libraries are actually reloaded.
        bool loaded = true;
        if (!rendererOpen) {
            UnloadOpenGLPair();
            loaded = LoadOpenGLPair(implementation);
            OpenGLImplementation = implementation;
        }
        settings.WriteString("Paths", "Templates", dialog.TemplatesSourceEdit->text().toStdString());
        if (!loaded)
            ::ShowMessage(OpenGLFailedMessage);
    }
    // The editors are refreshed whether the dialog was accepted or cancelled.
    UpdateAllEditors();
}

// ---- Recent projects -----------------------------------------------------------------------------

std::vector<std::string> TMainForm::RecentProjects() const
{
    // In menu order, newest first; each action keeps its full path in its data, apart from the
    // escaped caption.
    std::vector<std::string> files;
    for (const QAction* action : recentItems_)
        files.push_back(action->data().toString().toStdString());
    return files;
}

QAction* TMainForm::AddRecentItem(const std::string& fileName, int position)
{
    auto* action = new QAction(menuCaption(fileName), ProjectsMenu);
    action->setData(QString::fromStdString(fileName));
    // Inserted before the action now at that position. Past the end, it is appended to the end of
    // the Projects menu, which is where the recent group sits.
    QAction* before = position < static_cast<int>(recentItems_.size()) ? recentItems_[position] : nullptr;
    ProjectsMenu->insertAction(before, action);
    recentItems_.insert(recentItems_.begin() + position, action);
    // The path is read from the action when it fires, and the open runs as a guarded command.
    connect(action, &QAction::triggered, this, [this, action] {
        const std::string file = action->data().toString().toStdString();
        GuardedCommand([this, file] { RecentProjectClick(file); });
    });
    return action;
}

void TMainForm::AddRecentProject(const std::string& fileName)
{
    // Comparison is exact string equality, so the same file written with a different case or
    // separator is listed again.
    for (const QAction* action : recentItems_)
        if (action->data().toString().toStdString() == fileName)
            return; // already listed: the order stays
    // The newest file goes to the top; past three entries the oldest at the bottom are removed
    // from the menu and released.
    AddRecentItem(fileName, 0);
    while (recentItems_.size() > 3) {
        QAction* oldest = recentItems_.back();
        recentItems_.pop_back();
        ProjectsMenu->removeAction(oldest);
        oldest->deleteLater();
    }
    WriteRecentSettings();
}

void TMainForm::WriteRecentSettings()
{
    TWinRegistry settings(QuarlexBaseKey);
    const char* names[3] = {"Last1", "Last2", "Last3"};
    // Writes at most three keys, in menu order, so Last1 always holds the newest.
    for (size_t i = 0; i < recentItems_.size() && i < 3; ++i)
        settings.WriteString("Menu", names[i], recentItems_[i]->data().toString().toStdString());
}

// ---- Child windows -------------------------------------------------------------------------------------

void TMainForm::RegisterChildWindow(TChildKind kind, TChildFactory factory)
{
    // Static, so windows can register before the main form exists. A second registration for the
    // same kind replaces the first factory.
    factories()[kind] = std::move(factory);
    // With a live form, the kind's menu item is enabled, unless a window of that kind is already
    // open.
    if (MainForm)
        if (QAction* item = MainForm->MenuItemOf(kind))
            item->setEnabled(!MainForm->ChildWindow(kind));
}

bool TMainForm::ChildWindowRegistered(TChildKind kind)
{
    auto it = factories().find(kind);
    // An empty factory counts as not registered.
    return it != factories().end() && it->second;
}

// The tracked pointer becomes null once the window is destroyed, so this answers whether a window
// of that kind is open now.
TFBaseForm* TMainForm::ChildWindow(TChildKind kind) const { return children_[index(kind)].data(); }

QMdiSubWindow* TMainForm::SubWindowOf(const TFBaseForm* form) const
{
    // A linear search of the subwindows; returns null when the form is not hosted in the area.
    for (QMdiSubWindow* window : MdiArea->subWindowList())
        if (window->widget() == form)
            return window;
    return nullptr;
}

// The viewport's own rectangle, so its origin is 0,0 in the coordinates that subwindow geometry
// uses.
QRect TMainForm::RendererArea() const { return MdiArea->viewport()->rect(); }

TFBaseForm* TMainForm::ShowChild(TChildKind kind, TFBaseForm* form)
{
    form->SetKind(kind);
    children_[index(kind)] = form;
    QMdiSubWindow* window = MdiArea->addSubWindow(form);
    // Closing the subwindow deletes it and the form with it, which fires destroyed and so
    // ChildClosed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The connection is kept so the destructor can cut it before child windows pending deletion
    // report back.
    childConnections_.push_back(connect(form, &QObject::destroyed, this, [this, kind] { ChildClosed(kind); }));
    // Landscape and Placement keep their items enabled; clicking one again only brings the open
    // window to the front.
    if (QAction* item = MenuItemOf(kind); item && kind != TChildKind::Landscape && kind != TChildKind::Placement)
        item->setEnabled(false);
    if (isRenderer(kind))
        RenderMenuItem->setEnabled(true);
    return form;
}

void TMainForm::ChildClosed(TChildKind kind)
{
    // Clears the slot, enables the item again if the kind still has a factory, and keeps Render
    // enabled only while some renderer remains open.
    children_[index(kind)] = nullptr;
    if (QAction* item = MenuItemOf(kind))
        item->setEnabled(ChildWindowRegistered(kind));
    if (isRenderer(kind))
        RenderMenuItem->setEnabled(ChildWindow(TChildKind::FractalRender) || ChildWindow(TChildKind::OverlayRender));
}

void TMainForm::BringToFront(QMdiSubWindow* window)
{
    // Ignores null pointers and windows that do not belong to this area.
    if (!window || !MdiArea->subWindowList().contains(window))
        return;
    // A maximised window keeps its size; a minimised one is restored, since an icon is not a window
    // in front. Activating it raises it above every other and gives it the keyboard; when the
    // window it replaces was maximised, the area maximises this one in its place.
    if (window->isMinimized())
        window->showNormal();
    else if (window->isHidden())
        window->show();
    MdiArea->setActiveSubWindow(window);
    window->raise();
}

// Steps in order: an open window of this kind is brought to the front; the two renderers exclude
// each other; an unregistered kind or a null form gives null; otherwise the new form is shown,
// placed, given the project and, for editors, filled from it.
TFBaseForm* TMainForm::OpenChildWindow(TChildKind kind)
{
    if (TFBaseForm* open = ChildWindow(kind)) {
        BringToFront(SubWindowOf(open));
        return open;
    }
    if (kind == TChildKind::OverlayRender && ChildWindow(TChildKind::FractalRender)) {
        ::ShowMessage("Please close fractal renderer before opening overlay renderer");
        return nullptr;
    }
    if (kind == TChildKind::FractalRender && ChildWindow(TChildKind::OverlayRender)) {
        ::ShowMessage("Please close overlay renderer before opening fractal renderer");
        return nullptr;
    }
    if (!ChildWindowRegistered(kind))
        return nullptr;
    // The recursive call is for EnvWizard, which is not a renderer, so it cannot loop back to this
    // branch.
    if (kind == TChildKind::FractalRender && ChildWindowRegistered(TChildKind::EnvWizard)
        && ReadEnvironmentWithRenderer())
        OpenChildWindow(TChildKind::EnvWizard);

    TFBaseForm* form = factories()[kind]();
    if (!form)
        return nullptr;
    ShowChild(kind, form);
    QMdiSubWindow* window = SubWindowOf(form);
    if (kind == TChildKind::OverlayRender) {
        window->setGeometry(RendererArea());
    } else if (kind == TChildKind::FractalRender) {
        const QRect area = RendererArea();
        TWinRegistry settings(QuarlexBaseKey);
        // The stored geometry wins, with the viewport as the default. Width and height are at
        // least 100, so a stored width of 40 opens 100 wide.
        window->setGeometry(settings.ReadInteger("FractalRender", "Left", area.left()),
                            settings.ReadInteger("FractalRender", "Top", area.top()),
                            std::max(100, settings.ReadInteger("FractalRender", "Width", area.width())),
                            std::max(100, settings.ReadInteger("FractalRender", "Height", area.height())));
    }
    window->show();
    form->SetProject(&CurrentProject);
    if (!isRenderer(kind)) {
        {
            TProjectLoadScope filling;
            form->RefreshFromProject();
        }
        // Opening an editor marks the project modified; the filling scope around the refresh is
        // separate from this.
        Modified = 1;
    }
    // Last, so that nothing the refresh let run (it may pump messages) leaves another in front.
    if (ChildWindow(kind) == form)
        BringToFront(window);
    // Read again rather than returning form, because the window may have been closed while the
    // refresh pumped messages; the result is then null.
    return ChildWindow(kind);
}

void TMainForm::OutBarClick(int command)
{
    // Command numbers are the image indexes of the bar items.
    static const std::map<int, TChildKind> commands = {
        {0, TChildKind::FractalRender}, {1, TChildKind::OverlayRender}, {2, TChildKind::Landscape},
        {3, TChildKind::Camera},        {4, TChildKind::Atmosphere},    {5, TChildKind::Cloud},
        {6, TChildKind::FractalParameters}, {7, TChildKind::Water},     {8, TChildKind::Terrain},
        {9, TChildKind::Placement},     {10, TChildKind::Actors},       {12, TChildKind::Urban},
        {13, TChildKind::Overlay},
    };
    auto it = commands.find(command);
    if (it != commands.end())
        GuardedCommand([this, kind = it->second] { OpenChildWindow(kind); });
    // 11 is the ecology editor, which does not exist; higher numbers belong to plug-ins.
}

void TMainForm::UpdateAllEditors()
{
    // The scope covers every refresh in the loop.
    TProjectLoadScope filling; // reloading the controls changes nothing
    for (QMdiSubWindow* window : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        // A guarded pointer, so a form deleted while an earlier one refreshed is skipped.
        QPointer<TFBaseForm> form = qobject_cast<TFBaseForm*>(window->widget());
        if (!form)
            continue;
        GuardedCommand([&] {
            // The fractal renderer takes only its render settings, the overlay renderer is left
            // alone, and every editor reloads from the project.
            switch (form->Kind()) {
            case TChildKind::FractalRender: form->RefreshRenderSettings(); break;
            case TChildKind::OverlayRender: break;
            default: form->RefreshFromProject(); break;
            }
        });
    }
}

void TMainForm::AppMessage(TAppMessage& message)
{
    // Visits the live forms in creation order, skipping subwindows whose widget is not a
    // TFBaseForm.
    auto eachChild = [this](auto&& action) {
        for (QMdiSubWindow* window : MdiArea->subWindowList(QMdiArea::CreationOrder))
            if (QPointer<TFBaseForm> form = qobject_cast<TFBaseForm*>(window->widget()))
                action(*form);
    };
    switch (message.Msg) {
    case WM_FORCELIMITEDREDRAW:
        // Only the terrain layers editor and the placement editor react to this message.
        eachChild([](TFBaseForm& form) {
            if (form.Kind() == TChildKind::Terrain)
                form.ShowLayerProperties();
            else if (form.Kind() == TChildKind::Placement)
                form.RefreshLayers();
        });
        break;
    case WM_RESETPATHS: PreferencesMenuItemClick(); break;
    case WM_FRACTALDEPTHCHANGED:
        // Marked as a project change first, and then the fractal editor and the fractal renderer
        // are refreshed.
        ProjectChanged(); // the renderer or the fractal editor changed the depth or the models switch
        eachChild([](TFBaseForm& form) {
            if (form.Kind() == TChildKind::FractalParameters)
                form.RefreshFractalDepth();
            else if (form.Kind() == TChildKind::FractalRender)
                form.RefreshRenderSettings();
        });
        break;
    case WM_REFRESHALL: UpdateAllEditors(); break;
    default: break;
    }
}

// ---- Status bar ----------------------------------------------------------------------------------------

void TMainForm::SetProgress(int percent)
{
    // 0 clears the meter every time and leaves LastPercent untouched. Any other value equal to
    // LastPercent is dropped without a repaint, so the stream 10, 10, 20 repaints twice.
    if (percent == 0) {
        meter_->SetFill(0); // LastPercent stays
        return;
    }
    if (percent == LastPercent)
        return;
    meter_->SetFill(percent);
    LastPercent = percent;
}

void TMainForm::SetPanelText(int panel, const std::string& text)
{
    // Out-of-range panels are ignored, panel 0 among them, because it is the meter and has no
    // text.
    if (panel >= 1 && panel <= 3)
        panels_[panel]->setText(QString::fromStdString(text));
}

std::string TMainForm::PanelText(int panel) const
{
    // Gives an empty string for any panel outside 1 to 3.
    return panel >= 1 && panel <= 3 ? panels_[panel]->text().toStdString() : std::string();
}

QWidget* TMainForm::ProgressPanel() const { return meter_; }

bool TMainForm::event(QEvent* event)
{
    // Tips from menus and from controls in this window arrive here. An empty tip, sent when the
    // mouse leaves, clears panel 2.
    if (event->type() == QEvent::StatusTip) {
        // ShowHint: the hint of the control under the mouse goes to panel 2.
        panels_[2]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// Installed on the application in the constructor, so it sees the events of every object; it only
// adjusts widgets of this window and never consumes an event.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Controls carry their hint as a tooltip; the widget announces its status tip when the mouse
    // enters it (and clears it when the mouse leaves), so a hint without a status tip gets one first.
    if (event->type() == QEvent::Enter && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The tooltip is copied once, and only when no status tip exists, so status tips set
        // explicitly, such as the Help items', are kept.
        if (widget->statusTip().isEmpty() && !widget->toolTip().isEmpty() && widget->window() == this)
            widget->setStatusTip(widget->toolTip());
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Help, windows and the shell dialogs ---------------------------------------------------------------

void TMainForm::HelpAbout()
{
    CreateShellDialogs(this);
    AboutQuarlex2->exec();
}

void TMainForm::HelpContents() { ShowHelpContents(); }
void TMainForm::HelpSearch() { ShowHelpIndex(); }
void TMainForm::FormHelp() { ShowHelpTopic(); }

void TMainForm::DebugClick()
{
    CreateShellDialogs(this);
    // Toggles the debug dialog: shows it when hidden and hides it when shown.
    DebugDlg->setVisible(!DebugDlg->isVisible());
}

void TMainForm::RenderMenuItemClick()
{
    // The fractal renderer is checked first, though only one renderer can be open at a time.
    for (TChildKind kind : {TChildKind::FractalRender, TChildKind::OverlayRender})
        if (TFBaseForm* form = ChildWindow(kind)) {
            BringToFront(SubWindowOf(form));
            return;
        }
}

void TMainForm::Tile1Click() { MdiArea->tileSubWindows(); }
void TMainForm::Cascade1Click() { MdiArea->cascadeSubWindows(); }

void TMainForm::ArrangeAll1Click()
{
    // Lines up the minimised windows along the bottom of the area.
    int x = 0;
    // Example: two minimised 160 x 30 windows in an 800 x 600 viewport, where bottom() is 599, go
    // to y = 599 - 30 + 1 = 570, at x = 0 and x = 160.
    const QRect area = MdiArea->viewport()->rect();
    for (QMdiSubWindow* window : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!window->isMinimized())
            continue;
        const QSize size = window->size();
        window->move(x, area.bottom() - size.height() + 1);
        x += size.width();
    }
}

// ---- Plug-ins ----------------------------------------------------------------------------------------

void TMainForm::ScanPlugins()
{
    // A new host for each scan, with callbacks that mirror every plug-in it finds as a menu action
    // and as an item on the Plugins page of the bar.
    plugins_ = std::make_unique<TPluginHost>(this);
    plugins_->AddEntry = [this](const std::string& name) {
        QAction* action = PluginMenu->addAction(QString::fromStdString(name));
        connect(action, &QAction::triggered, this, [this, action] { GuardedCommand([&] { PluginMenuItemClick(action); }); });
        OutBar->BeginUpdate();
        if (TOutPage* page = OutBar->Pages()->GetPage(PluginsPage)) {
            TOutItem* item = page->AddItem();
            item->SetCaption(QString::fromStdString(name));
            item->SetImageIndex(15);
            // The menu action was added just above, so the first plug-in gets Tag 0, the second
            // Tag 1, and so on: the same index RunPluginByIndex takes.
            item->Tag = PluginMenu->actions().size() - 1; // the plug-in's index, as for its menu item
        }
        OutBar->EndUpdate();
    };
    plugins_->RemoveEntries = [this] {
        const QList<QAction*> actions = PluginMenu->actions();
        for (QAction* action : actions) {
            PluginMenu->removeAction(action);
            delete action;
        }
    };
    // The folder named in the options wins; without one, the host's default folder is scanned.
    GuardedCommand([this] { plugins_->ScanPlugins(options_.PluginFolder.empty() ? TPluginHost::DefaultFolder() : options_.PluginFolder); });
    // What a plug-in changed while it was initialised is a change of the project like any other.
    if (TakePluginProjectChanged())
        Modified = 1;
}

void TMainForm::PluginMenuItemClick(QAction* item)
{
    if (!item)
        return;
    // The position is that of the last action with the same caption, so with duplicate captions
    // the later one runs.
    const QString caption = item->text();
    int position = -1;
    const QList<QAction*> actions = PluginMenu->actions();
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->text() == caption)
            position = i;
    if (position >= 0)
        RunPluginByIndex(position);
}

void TMainForm::RunPluginByIndex(int index)
{
    if (!plugins_ || RefuseWhileBusy())
        return;
    // The flag is read and its result dropped before the run, so that only what the run itself
    // changes can mark the project modified below.
    TakePluginProjectChanged();
    plugins_->RunPluginByIndex(index);
    if (TakePluginProjectChanged())
        Modified = 1;
}

void TMainForm::UnloadPlugins()
{
    // Does nothing when no plug-ins were scanned.
    if (plugins_)
        plugins_->UnloadPlugins();
}
