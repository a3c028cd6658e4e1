/*
 * Shows the overlay renderer's picture in an OpenGL panel and offers copy, save, print, render and
 * script-run commands from a menu and a tool bar. A render goes through RefreshFromProject, which
 * sets the rendering flag, takes a TRenderLock and switches the controls for as long as the panel
 * redraws; the panel's draw callback then hands the panel to the engine. Script runs come from
 * outside through SetOverlayScriptRunner and are kept in one function-local runner, and
 * RunScriptClick holds its own lock and flag for the whole run. Closing is refused while a render
 * or a script is under way.
 */
#include "render/OverlayRender.h"

#include "platform/GLEntryPoints.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/WinReg.h"
#include "render/GLPanel.h"
#include "render/OverlayRendererEngine.h"
#include "render/script.h"

#include <QAction>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>

// The open window, set by the constructor and cleared by the destructor only while it still points
// there; SetOverlayScriptRunner reads it to refresh the Run Script item.
TFOverlayRender* FOverlayRender = nullptr;

namespace {

// A function-local static, built on first use; an empty runner converts to false, and every check
// below then keeps Run Script disabled or refused.
TOverlayScriptRunner& scriptRunner()
{
    static TOverlayScriptRunner runner;
    return runner;
}

// The button is parented to the bar, so Qt frees it with the bar.
QToolButton* toolButton(QToolBar* bar, const QString& text, const QString& hint)
{
    auto* button = new QToolButton(bar);
    button->setText(text);
    button->setToolTip(hint);
    bar->addWidget(button);
    return button;
}

} // namespace

void SetOverlayScriptRunner(TOverlayScriptRunner runner)
{
    // Replacing the runner also updates an open window's Run Script item: it is enabled only with
    // a runner set and neither a render nor a script running, the same rule SetRenderControls
    // applies.
    scriptRunner() = std::move(runner);
    if (FOverlayRender && FOverlayRender->RunScriptMenuItem)
        FOverlayRender->RunScriptMenuItem->setEnabled(bool(scriptRunner()) && !FOverlayRender->Rendering()
                                                      && !FOverlayRender->ScriptRunning());
}

TFOverlayRender::TFOverlayRender(QWidget* parent) : TFBaseForm(parent)
{
    FOverlayRender = this;
    setWindowTitle(QStringLiteral("Overlay Renderer"));
    resize(640, 480);
    // PrinterSetupMenuItemClick calls whatever is stored here; this default opens a print dialog
    // on the panel's printer and returns true only when it is accepted.
    ExecPrinterSetup = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Printer setup"));
        return dialog.exec() == QDialog::Accepted;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MenuBar = new QMenuBar(this);
    layout->setMenuBar(MenuBar);
    QMenu* menu = MenuBar->addMenu(QStringLiteral("&Overlay"));
    CopyMenuItem = menu->addAction(QStringLiteral("&Copy Picture"));
    SaveMenuItem = menu->addAction(QStringLiteral("&Save Picture"));
    SaveAsMenuItem = menu->addAction(QStringLiteral("Save Picture &As..."));
    menu->addSeparator();
    PrinterSetupMenuItem = menu->addAction(QStringLiteral("Printer set&up..."));
    PrintMenuItem = menu->addAction(QStringLiteral("&Print..."));
    menu->addSeparator();
    RenderMenuItem = menu->addAction(QStringLiteral("&Render Image"));
    RunScriptMenuItem = menu->addAction(QStringLiteral("R&un Script..."));
    menu->addSeparator();
    ExitMenuItem = menu->addAction(QStringLiteral("E&xit"));
    connect(CopyMenuItem, &QAction::triggered, this, [this] { CopyClick(); });
    connect(SaveMenuItem, &QAction::triggered, this, [this] { SaveClick(); });
    connect(SaveAsMenuItem, &QAction::triggered, this, [this] { SaveAsClick(); });
    connect(PrinterSetupMenuItem, &QAction::triggered, this, [this] { PrinterSetupMenuItemClick(); });
    connect(PrintMenuItem, &QAction::triggered, this, [this] { PrintMenuItemClick(); });
    connect(RenderMenuItem, &QAction::triggered, this, [this] { RedrawClick(); });
    connect(RunScriptMenuItem, &QAction::triggered, this, [this] { RunScriptClick(); });
    connect(ExitMenuItem, &QAction::triggered, this, [this] { CloseWindow(); });
    // The script run comes from elsewhere; without it the item cannot be chosen.
    RunScriptMenuItem->setEnabled(bool(scriptRunner()));

    auto* tools = new QToolBar(this);
    AbortToolButton = toolButton(tools, QStringLiteral("Abort"), QStringLiteral("Abort"));
    // Abort starts disabled; SetRenderControls enables it only while a render runs.
    AbortToolButton->setEnabled(false);
    RedrawToolButton = toolButton(tools, QStringLiteral("Redraw"), QStringLiteral("Redraw"));
    tools->addSeparator();
    SizeEdit = new QLineEdit(tools);
    // Read-only: UpdateSizeEdit writes the panel's size into it as width, " x ", height.
    SizeEdit->setReadOnly(true);
    SizeEdit->setMaximumWidth(110);
    tools->addWidget(SizeEdit);
    layout->addWidget(tools);
    connect(AbortToolButton, &QToolButton::clicked, this, [this] { AbortToolButtonClick(); });
    connect(RedrawToolButton, &QToolButton::clicked, this, [this] { RedrawToolButtonClick(); });

    // FormCreate: the panel fills the client area; the engine; the size; the drawing path.
    MainGLPanel = new TGLPanel(this);
    MainGLPanel->setObjectName(QStringLiteral("MainGLPanel"));
    layout->addWidget(MainGLPanel, 1);
    Engine = std::make_unique<TOverlayRenderEngine>();
    UpdateSizeEdit();
    // The registry flag picks between drawing to the window double-buffered with swap copy and
    // drawing to a bitmap with GDI support; when the value is missing, false selects the bitmap.
    const bool toWindow = TWinRegistry(QuarlexBaseKey).ReadBool("OpenGL", "RenderToWindow", false);
    MainGLPanel->SetGLFlags(toWindow ? SetOf(GLf_DOUBLEBUFFER) | SetOf(GLf_DRAW_TO_WINDOW) | SetOf(GLf_SUPPORT_OPENGL)
                                           | SetOf(GLf_SWAP_COPY)
                                     : SetOf(GLf_DRAW_TO_BITMAP) | SetOf(GLf_SUPPORT_GDI) | SetOf(GLf_SUPPORT_OPENGL));
    // Each callback calls into this window, so the destructor clears all three before the engine
    // and the window go.
    MainGLPanel->OnGLDraw = [this](TGLPanel&) { MainGLPanelGLDraw(); };
    MainGLPanel->OnGLInit = [this](TGLPanel&) { MainGLPanelGLInit(); };
    MainGLPanel->OnResize = [this](TGLPanel&) { MainGLPanelResize(); };
}

TFOverlayRender::~TFOverlayRender()
{
    // The main window re-enables its renderer items itself when this window goes.
    MainGLPanel->OnGLDraw = nullptr;
    MainGLPanel->OnGLInit = nullptr;
    MainGLPanel->OnResize = nullptr;
    // The callbacks are already cleared, so the panel no longer reaches this window's handlers
    // while the engine is freed.
    Engine.reset();
    // Another window may have taken the global since; only a pointer to this one is cleared.
    if (FOverlayRender == this)
        FOverlayRender = nullptr;
}

void TFOverlayRender::SetProject(TProject** project)
{
    TFBaseForm::SetProject(project);
    Engine->SetProject(project);
    // A null pointer or null project skips the shadow flag, but the panel is still marked as
    // having its object loaded.
    if (project && *project)
        (*project)->ShadowsOutOfDate = 1;
    MainGLPanel->GLObjectLoaded = true;
}

void TFOverlayRender::SetRenderControls(bool rendering)
{
    // Abort is always the opposite of the others; Run Script also needs no script running and a
    // runner present.
    RedrawToolButton->setEnabled(!rendering);
    AbortToolButton->setEnabled(rendering);
    RenderMenuItem->setEnabled(!rendering);
    RunScriptMenuItem->setEnabled(!rendering && !scriptRunning_ && bool(scriptRunner()));
}

void TFOverlayRender::RefreshFromProject()
{
    // The render pumps messages, so a second request can arrive meanwhile; it would end with the
    // buttons of an idle window while the first render still runs.
    if (rendering_)
        return;
    // Without OpenGL ready nothing happens, and the controls keep their idle state.
    if (!TRenderEngine::OpenGLReady())
        return;
    // The scope sets the flag and controls on entry and restores them in its destructor, so an
    // exception or an early return still leaves the window idle; the lock is a member, so it is
    // released only after the destructor body has reset the controls.
    struct TRenderingScope {
        TFOverlayRender& form;
        TRenderLock lock;
        explicit TRenderingScope(TFOverlayRender& f) : form(f)
        {
            form.rendering_ = true;
            form.SetRenderControls(true);
        }
        ~TRenderingScope()
        {
            form.SetRenderControls(false);
            form.rendering_ = false;
        }
    } scope(*this);
    // Any exception from the redraw becomes a "crashed" message instead of leaving this handler.
    try {
        MainGLPanel->Redraw();
    } catch (const std::exception&) {
        ShowError("crashed");
    } catch (...) {
        ShowError("crashed");
    }
}

void TFOverlayRender::MainGLPanelGLDraw()
{
    // Every draw asks the panel to fetch its context again and re-enables depth testing and
    // back-face culling before the engine renders.
    MainGLPanel->ReGetContext = true;
    MainGLPanelGLInit();
    update();
    Engine->Render(*MainGLPanel);
}

void TFOverlayRender::MainGLPanelGLInit()
{
    const TGLEntryPoints& gl = GL();
    gl.glEnable(GL_DEPTH_TEST);
    gl.glEnable(GL_CULL_FACE);
}

void TFOverlayRender::MainGLPanelResize()
{
    UpdateSizeEdit();
    update();
}

void TFOverlayRender::RedrawClick() { RefreshFromProject(); }
void TFOverlayRender::RedrawToolButtonClick() { RefreshFromProject(); }
// Only sets the engine's flag; FrameAborted reads it, and nothing in this file sets it back to
// zero.
void TFOverlayRender::AbortToolButtonClick() { Engine->Aborted = 1; }

void TFOverlayRender::SaveClick()
{
    // With no remembered name, Save behaves as Save As.
    if (pictureFileName_.empty())
        SaveAsClick();
    else
        MainGLPanel->SaveImageToFile(pictureFileName_);
}

void TFOverlayRender::SaveAsClick()
{
    // The dialog opens in the folder of the last saved picture, or with no start folder when
    // nothing was saved yet.
    const std::string start =
        pictureFileName_.empty() ? std::string() : std::filesystem::path(pictureFileName_).parent_path().string();
    std::string name = Prompt().SaveFileName("Save Picture As", "Bitmaps (*.bmp)", start);
    if (name.empty())
        return;
    // A name without an extension gets ".bmp", so "view" becomes "view.bmp", while "view.png" is
    // kept as typed.
    if (std::filesystem::path(name).extension().empty())
        name += ".bmp";
    // Only a name that could be written is kept, so a later Save never retries a bad one silently.
    if (MainGLPanel->SaveImageToFile(name))
        pictureFileName_ = name;
}

void TFOverlayRender::CopyClick() { MainGLPanel->CopyToClipboard(); }
void TFOverlayRender::PrintMenuItemClick() { MainGLPanel->Print(); }

void TFOverlayRender::PrinterSetupMenuItemClick()
{
    if (ExecPrinterSetup)
        ExecPrinterSetup(MainGLPanel->Printer());
}

void TFOverlayRender::RunScriptClick()
{
    // Refused while a render or another script runs, or when no runner is set.
    if (rendering_ || scriptRunning_ || !scriptRunner())
        return;
    // The whole run, frames and saves between the renders included, keeps the project and the
    // window in place.
    struct TScriptScope {
        TFOverlayRender& form;
        TRenderLock lock;
        // On exit the item comes back only when no render is running and a runner is still set;
        // the lock is released after that.
        explicit TScriptScope(TFOverlayRender& f) : form(f)
        {
            form.scriptRunning_ = true;
            form.RunScriptMenuItem->setEnabled(false);
        }
        ~TScriptScope()
        {
            form.scriptRunning_ = false;
            form.RunScriptMenuItem->setEnabled(!form.rendering_ && bool(scriptRunner()));
        }
    } scope(*this);
    try {
        // The runner gets this window and may render and save through it many times within this
        // one scope.
        scriptRunner()(*this);
    } catch (...) {
        ShowError("crashed");
    }
}

void TFOverlayRender::closeEvent(QCloseEvent* event)
{
    // Freeing the window under a running render would pull the panel away from it.
    if (rendering_ || scriptRunning_ || !RedrawToolButton->isEnabled()) {
        event->ignore();
        return;
    }
    TFBaseForm::closeEvent(event);
}

void TFOverlayRender::resizeEvent(QResizeEvent* event)
{
    TFBaseForm::resizeEvent(event);
    UpdateSizeEdit();
}

void TFOverlayRender::UpdateSizeEdit()
{
    // The text follows the panel, not the window, so the menu bar and tool bar are not counted.
    SizeEdit->setText(QStringLiteral("%1 x %2").arg(MainGLPanel->width()).arg(MainGLPanel->height()));
}

// ---- Script runs ---------------------------------------------------------------------------------

void RunOverlayAnimation(TFOverlayRender& form)
{
    TRunScriptDlg& dialog = EnsureRunScriptDlg(form.window());
    // Cancelling the dialog ends the run before any frame is rendered.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Adapts the window to the animation script: each frame is a full RefreshFromProject, a frame
    // succeeds when the engine's LastError is empty, saving goes through the panel, and the
    // engine's Aborted flag reports an abort.
    class TFrames : public IFrameRenderer {
    public:
        explicit TFrames(TFOverlayRender& window) : window_(window) {}
        bool RenderFrame() override
        {
            window_.RefreshFromProject();
            return window_.Engine->LastError.empty();
        }
        bool SaveFrame(const std::string& fileName) override { return window_.MainGLPanel->SaveImageToFile(fileName); }
        bool FrameAborted() const override { return window_.Engine->Aborted != 0; }

    private:
        TFOverlayRender& window_;
    } frames(form);
    // The dialog's choice and the window's project drive the run; the frames object borrows the
    // window, so it must outlive this call, which it does as a local.
    RunAnimationScript(form.Project(), dialog.Choice(), frames);
}
