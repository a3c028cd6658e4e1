/*
 * Tests the fractal render window against a scripted engine and the real one: how it loads and
 * writes back its settings, sizes its picture, handles Abort and Close during a render, reports
 * failures, saves pictures, runs camera scripts, and behaves as a child of the main window.
 * TScriptedEngine replaces the window's engine so a test decides what a render does,
 * TRecordingSink replaces the status sink so status texts and meter values can be compared, and
 * TMessageCounter counts broadcasts. Many render bodies post a zero-delay timer and then pump
 * messages, so the timer's lambda runs in the middle of the render, as a user's click would. The
 * fixture swaps in its prompt and sink in SetUp and puts the previous ones back in TearDown after
 * deleting the windows it opened.
 */
#include "render/FractalRender.h"

#include "platform/GLEntryPoints.h"
#include "platform/OwnGLContext.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/WinReg.h"
#include "render/FractalRendererEngine.h"
#include "render/GLBands.h"
#include "render/GLPanel.h"
#include "render/OverlayRender.h"
#include "render/SyntheticLandscape.h"
#include "shell/ShellFixture.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An engine whose render a test writes; without a body it is the real engine.
class TScriptedEngine : public TFractalRenderEngine {
public:
    // When set, Render calls this instead of the base render, and the body may still call the base
    // render itself; Open creates a fresh engine, so tests set the body after Open.
    std::function<void(TScriptedEngine&, TGLPanel&)> body;
    // Counts every call to Render, whether or not a body runs; script tests use it as the 1-based
    // number of the frame being rendered.
    int renders = 0;
    void Render(TGLPanel& panel) override
    {
        // Counted before the body runs, so a body sees its own render's number: the first render
        // reads 1.
        ++renders;
        if (body)
            body(*this, panel);
        else
            TFractalRenderEngine::Render(panel);
    }
    // What a long render does between its steps: let messages run until the user aborts.
    void PumpUntilAborted()
    {
        // Cleared first so that an Aborted flag left by an earlier render does not end the loop at
        // once; the 2000 rounds of at least 1 ms bound a render whose abort never arrives to
        // roughly two seconds.
        Aborted = 0;
        for (int i = 0; i < 2000 && !Aborted; ++i) {
            // Lets queued timers fire, including a zero-delay single shot that clicks Abort and
            // sets Aborted.
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
};

// Records every status text and meter value in the order they arrive, so a window render's reports
// can be compared with those of the engine alone.
class TRecordingSink : public IStatusSink {
public:
    std::vector<std::string> operations, steps;
    std::vector<int> progress;
    std::function<void()> onPump; // runs before the messages
    void SetOperationText(const std::string& text) override { operations.push_back(text); }
    void SetStepText(const std::string& text) override { steps.push_back(text); }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override
    {
        // Running the hook before the events lets a test act at an exact pump of the engine, for
        // instance clicking Abort once a given step has begun.
        if (onPump)
            onPump();
        QCoreApplication::processEvents();
    }
};

// Where the elapsed time that ends a completion text (" in h:mm:ss") starts; npos without one.
std::size_t ElapsedTimeAt(const std::string& text)
{
    // The last " in " is taken, so an earlier " in " inside the text does not matter; at least
    // seven characters must follow it, the shortest form being "h:mm:ss".
    const std::size_t at = text.rfind(" in ");
    if (at == std::string::npos || text.size() < at + 11)
        return std::string::npos;
    const std::string time = text.substr(at + 4);
    // The time always ends in ":mm:ss", six characters, so everything before them is the hours:
    // "12:03:45" has size 8, hours 2, and colons expected at 2 and 5; "0:00:07" has hours 1 and
    // colons at 1 and 4.
    const std::size_t hours = time.size() - 6; // digits up to the first colon
    // Every character other than the two colons must be a digit, so a text such as " in a:bc:de"
    // or one with trailing words yields npos.
    bool wellFormed = time[hours] == ':' && time[hours + 3] == ':';
    for (std::size_t i = 0; wellFormed && i < time.size(); ++i)
        wellFormed = i == hours || i == hours + 3 || std::isdigit(static_cast<unsigned char>(time[i]));
    return wellFormed ? at : std::string::npos;
}

// The texts as they read on any machine: how long the render took is the machine's, not the
// render's, so the elapsed time is masked.
std::vector<std::string> WithElapsedTimeMasked(std::vector<std::string> texts)
{
    // The texts arrive by value, so the caller's vector is left as it was; a text without a
    // well-formed ending is kept unchanged.
    for (std::string& text : texts)
        if (const std::size_t at = ElapsedTimeAt(text); at != std::string::npos)
            text = text.substr(0, at) + " in h:mm:ss";
    return texts;
}

// Counts the broadcasts of one message number.
class TMessageCounter : public QObject {
public:
    // The callback is tied to this object; only broadcasts of the given number are counted, and
    // each one's WParam and LParam are kept so a test can check them.
    explicit TMessageCounter(uint32_t number)
    {
        RegisterMessageForm(this, [this, number](TAppMessage& message) {
            if (message.Msg == number) {
                ++count;
                parameters.push_back({message.WParam, message.LParam});
            }
        });
    }
    int count = 0;
    std::vector<std::pair<uint32_t, uint32_t>> parameters;
};

// Each test starts from cleared settings, a 16 x 16 grid with MaxHeight 100, and the recording
// prompt and sink installed in place of the previous ones.
class FractalRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared so that settings written by a previous test, such as RenderToWindow, do not
        // carry into this one.
        shelltest::ClearSettings();
        std::string error;
        // An assertion in SetUp ends the test here, so no test runs without the OpenGL libraries.
        ASSERT_TRUE(LoadOpenGLLibraries("SGI", &error)) << error;
        previousPrompt_ = SetPrompt(&prompt);
        previousSink_ = SetStatusSink(&sink);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->NewGrid(16, 16, 30.0, 30.0));
        project->Grid.MaxHeight = 100;
        // Windows receive the address of this pointer, not the project itself, so replacing the
        // project through UseSyntheticLandscape is seen by windows opened afterwards.
        current = project.get();
    }
    void TearDown() override
    {
        // QPointer reads null for a window that already deleted itself on close, and deleting null
        // does nothing, so each window is deleted at most once.
        for (QPointer<TFFractalRender>& window : windows_)
            delete window.data();
        // Lets events posted while the windows were deleted run while the recording prompt and
        // sink are still installed.
        QCoreApplication::processEvents();
        // Restored in the reverse order of SetUp.
        SetStatusSink(previousSink_);
        SetPrompt(previousPrompt_);
        UnloadOpenGLLibraries();
        shelltest::ClearSettings();
    }
    // The fixture's project becomes a small synthetic landscape (18 x 18) at this fractal depth.
    bool UseSyntheticLandscape(int depth)
    {
        // Reassigning project destroys the previous one, and current is pointed at the new one;
        // the result is false when MakeSyntheticLandscape returns null.
        TSyntheticLandscapeOptions options;
        options.Size = 18;
        options.FractalDepth = depth;
        project = MakeSyntheticLandscape(options);
        current = project.get();
        return current != nullptr;
    }
    // A window on the fixture's project, with a scripted engine.
    TFFractalRender& Open()
    {
        // The window is tracked through windows_ and deleted in TearDown; engine points at the
        // newest window's engine, so after several Open calls it refers to the last window only.
        auto* window = new TFFractalRender;
        windows_.push_back(window);
        auto scripted = std::make_unique<TScriptedEngine>();
        engine = scripted.get();
        // The engine is replaced before SetProject is called on the window.
        window->ReplaceEngine(std::move(scripted));
        window->SetProject(&current);
        return *window;
    }
    // Gives the window a client area of width x height below its menu bar.
    static void SetClientSize(TFFractalRender& window, int width, int height)
    {
        // The menu bar's hinted height is added so that ClientWidth and ClientHeight come out
        // exactly as requested, 400 x 328 in PictureSizeFollowsTheClientArea.
        window.resize(width, height + window.MenuBar->sizeHint().height());
    }
    static bool Idle(const TFFractalRender& window)
    {
        // Idle means Redraw and both menu commands are enabled, Abort is disabled, and the global
        // render lock is released.
        return window.RedrawToolButton->isEnabled() && !window.AbortToolButton->isEnabled()
               && window.RenderImageItem->isEnabled() && window.RunScriptItem->isEnabled() && !RenderLocked();
    }

    shelltest::TRecordingPrompt prompt;
    TRecordingSink sink;
    // Temporary directory for scripts and saved pictures.
    qxtest::TempDir dir;
    std::unique_ptr<TProject> project;
    TProject* current = nullptr;
    // Not owned here; the window owns the engine once ReplaceEngine has been called.
    TScriptedEngine* engine = nullptr;

private:
    std::vector<QPointer<TFFractalRender>> windows_;
    IPrompt* previousPrompt_ = nullptr;
    IStatusSink* previousSink_ = nullptr;
};

// Three cases: no stored setting, stored false and stored true; an absent setting gives the same
// flags as false.
TEST_F(FractalRenderTest, RenderToWindowSettingChoosesThePanelFlags)
{
    struct Case {
        int stored; // -1: not stored
        TPFDFlags flags;
    };
    for (const Case& c : {Case{-1, 56u}, Case{0, 56u}, Case{1, 1061u}}) {
        // Cleared in each round so that the previous case's stored value does not reach this one.
        shelltest::ClearSettings();
        if (c.stored >= 0)
            TWinRegistry(QuarlexBaseKey).WriteBool("OpenGL", "RenderToWindow", c.stored == 1);
        // A bare window without Open, so the flags come from construction alone.
        TFFractalRender window;
        EXPECT_EQ(window.MainGLPanel->GLFlags(), c.flags) << c.stored;
    }
}

// A depth outside the spin edit's range shows as 4 while the project keeps 7, so loading the
// controls writes nothing back; DrawNoModels is shown inverted, 0 checked; SetProject itself sets
// ShadowsOutOfDate to 1.
TEST_F(FractalRenderTest, SetProjectLoadsTheControlsWithoutWritingBack)
{
    TMessageCounter messages(WM_FRACTALDEPTHCHANGED);
    project->Fractal.FractalDepth = 7; // outside the spin edit's range
    project->Fractal.DrawNoModels = 0;
    project->Fractal.PreviewMode = 1;
    project->ShadowsOutOfDate = 0;
    TFFractalRender& window = Open();
    EXPECT_EQ(window.FractalDepthEdit->value(), 4);
    EXPECT_TRUE(window.DrawNoModelsCheck->isChecked());
    EXPECT_TRUE(window.PreviewModeCheck->isChecked());
    EXPECT_EQ(project->Fractal.FractalDepth, 7);
    EXPECT_EQ(project->ShadowsOutOfDate, 1);
    EXPECT_TRUE(window.MainGLPanel->GLObjectLoaded);
    // The reverse direction: another window changed the settings and the main window refreshes.
    project->Fractal.FractalDepth = 2;
    project->Fractal.DrawNoModels = 1;
    // RefreshRenderSettings reloads the controls from the project, again without a broadcast, as
    // the final count of zero shows.
    window.RefreshRenderSettings();
    EXPECT_EQ(window.FractalDepthEdit->value(), 2);
    EXPECT_FALSE(window.DrawNoModelsCheck->isChecked());
    EXPECT_EQ(messages.count, 0);
}

TEST_F(FractalRenderTest, DepthAndModelsChangesBroadcastOnlyRealChanges)
{
    struct Case {
        const char* name;
        std::function<void(TFFractalRender&)> change;
        int messages;
        int depth;
        uint8_t drawNoModels;
    };
    // Each case starts at depth 2 with DrawNoModels 1: setting the held depth broadcasts nothing,
    // ticking and unticking the box broadcasts twice and ends at 1 again, and the preview switch
    // never broadcasts.
    const Case cases[] = {
        {"depth set to the value held", [](TFFractalRender& w) { w.FractalDepthEdit->setValue(2); }, 0, 2, 1},
        {"depth set to another value", [](TFFractalRender& w) { w.FractalDepthEdit->setValue(3); }, 1, 3, 1},
        {"models box ticked", [](TFFractalRender& w) { w.DrawNoModelsCheck->setChecked(true); }, 1, 2, 0},
        {"models box ticked and unticked", [](TFFractalRender& w) {
             w.DrawNoModelsCheck->setChecked(true);
             w.DrawNoModelsCheck->setChecked(false);
         }, 2, 2, 1},
        {"preview switched", [](TFFractalRender& w) { w.PreviewModeCheck->setChecked(true); }, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->Fractal.FractalDepth = 2;
        project->Fractal.DrawNoModels = 1;
        // A fresh window per case, with the counter created after it, so the broadcasts of loading
        // the controls are not counted.
        TFFractalRender& window = Open();
        TMessageCounter messages(WM_FRACTALDEPTHCHANGED);
        c.change(window);
        EXPECT_EQ(messages.count, c.messages);
        // Every broadcast carries zero in both parameters.
        for (const auto& [wParam, lParam] : messages.parameters) {
            EXPECT_EQ(wParam, 0u);
            EXPECT_EQ(lParam, 0u);
        }
        EXPECT_EQ(project->Fractal.FractalDepth, c.depth);
        EXPECT_EQ(project->Fractal.DrawNoModels, c.drawNoModels);
    }
    // Switching preview mode writes PreviewMode to the project even though it sends no broadcast.
    TFFractalRender& window = Open();
    window.PreviewModeCheck->setChecked(true);
    EXPECT_EQ(project->Fractal.PreviewMode, 1);
}

TEST_F(FractalRenderTest, PictureSizeFollowsTheClientArea)
{
    TFFractalRender& window = Open();
    SetClientSize(window, 400, 328);
    ASSERT_EQ(window.ClientWidth(), 400);
    ASSERT_EQ(window.ClientHeight(), 328);
    struct Case {
        QAction* item;
        QSize picture;
    };
    // Widths are the factor times 400; heights fit factor × 328 − 28: 2 × 328 − 28 = 628, 3 × 328
    // − 28 = 956, and 1 × 328 − 28 = 300 for window size.
    const Case cases[] = {
        {window.N2XItem, {800, 628}},
        {window.N3XItem, {1200, 956}},
        {window.NWindowSizeItem, {400, 300}},
    };
    for (const Case& c : cases) {
        // Triggering a size item updates the size edit's "width x height" text before any render.
        c.item->trigger();
        EXPECT_EQ(window.SizeEdit->text().toStdString(),
                  std::to_string(c.picture.width()) + " x " + std::to_string(c.picture.height()));
        // The render itself produces a picture of the chosen size, not only the text.
        ASSERT_TRUE(window.RenderPicture());
        EXPECT_EQ(window.MainGLPanel->Picture().size(), c.picture);
    }
}

TEST_F(FractalRenderTest, ClosingIsRefusedUntilTheAbortedRenderEnds)
{
    TFFractalRender& window = Open();
    QPointer<TFFractalRender> alive(&window);
    bool closeRefused = false, commandsDisabled = false, locked = false;
    // The zero-delay timer fires inside PumpUntilAborted, so the close attempt, the command states
    // and the lock are all observed while the render runs; the Abort click then ends the loop.
    engine->body = [&](TScriptedEngine& e, TGLPanel&) {
        QTimer::singleShot(0, [&] {
            closeRefused = !window.close();
            commandsDisabled = !window.RedrawToolButton->isEnabled() && window.AbortToolButton->isEnabled()
                               && !window.RenderImageItem->isEnabled() && !window.RunScriptItem->isEnabled();
            locked = RenderLocked();
            window.AbortToolButton->click();
        });
        e.PumpUntilAborted();
    };
    EXPECT_TRUE(window.RenderPicture()); // an aborted render is no failure
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(commandsDisabled);
    EXPECT_TRUE(locked);
    EXPECT_EQ(engine->Aborted, 1);
    // After an aborted render the window must still exist, be idle and now accept close.
    ASSERT_TRUE(alive);
    EXPECT_TRUE(Idle(window));
    EXPECT_TRUE(window.close());
    // Processing deferred deletions shows that a closed window deletes itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

// The same project rendered by an engine alone into a bare panel of the given size.
QImage EngineAlonePicture(TProject*& project, int width, int height)
{
    // Renders without a window: the engine draws into a bare panel through OnGLDraw on Redraw;
    // GLObjectLoaded is set by hand because no window sets it here.
    TFractalRenderEngine engine;
    // The engine keeps the address of the caller's pointer, so it reads whatever project that
    // pointer holds when it renders.
    engine.SetProject(&project);
    TGLPanel panel;
    panel.resize(width, height);
    panel.GLObjectLoaded = true;
    panel.OnGLDraw = [&](TGLPanel& p) { engine.Render(p); };
    // Set to 1 as the window's SetProject does, so both renders recompute shadows alike.
    project->ShadowsOutOfDate = 1;
    panel.Redraw();
    EXPECT_TRUE(engine.LastError.empty()) << engine.LastError;
    // Converted to RGB32 so pixels can be compared one by one with the window's picture.
    return panel.Picture().convertToFormat(QImage::Format_RGB32);
}

TEST_F(FractalRenderTest, WindowShowsThePictureTheEngineDrawsAlone)
{
    ASSERT_TRUE(UseSyntheticLandscape(2));
    // Water mirrors the colours that the render before left on the grid: every compared render
    // follows one of the same picture.
    EngineAlonePicture(current, 160, 120);
    // This second render follows one of the same picture, as each window render below does.
    const QImage alone = EngineAlonePicture(current, 160, 120);
    ASSERT_EQ(alone.size(), QSize(160, 120));
    // A picture worth comparing: land, water and sky, not one cleared colour.
    std::vector<QRgb> colours(reinterpret_cast<const QRgb*>(alone.constBits()),
                              reinterpret_cast<const QRgb*>(alone.constBits()) + 160 * 120);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50);

    // Both panel paths must show the engine's picture exactly.
    for (const bool toWindow : {false, true}) {
        SCOPED_TRACE(toWindow ? "drawn to the window" : "drawn to a bitmap");
        TWinRegistry(QuarlexBaseKey).WriteBool("OpenGL", "RenderToWindow", toWindow);
        TFFractalRender& window = Open();
        // A null body makes the scripted engine run the real render.
        engine->body = nullptr;
        window.SetRenderSize(160, 120);
        current->ShadowsOutOfDate = 1;
        ASSERT_TRUE(window.RenderPicture());
        const QImage shown = window.MainGLPanel->Picture().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), alone.size());
        int differ = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differ += (shown.pixel(x, y) & 0xFFFFFF) != (alone.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(FractalRenderTest, StatusReportsOfAWindowRenderAreTheEnginesInOrder)
{
    ASSERT_TRUE(UseSyntheticLandscape(1));
    // With the recording sink installed, the engine-alone render's reports land in sink and are
    // copied to alone before sink is cleared.
    EngineAlonePicture(current, 64, 48);
    const TRecordingSink alone = sink;
    ASSERT_FALSE(alone.progress.empty());

    sink.operations.clear();
    sink.steps.clear();
    sink.progress.clear();
    TFFractalRender& window = Open();
    engine->body = nullptr;
    window.SetRenderSize(64, 48);
    current->ShadowsOutOfDate = 1;
    ASSERT_TRUE(window.RenderPicture());
    // Every text, the completion text last (its triangle count included, its elapsed time being
    // the machine's); the meter may skip values but never invents one, never goes back, and is
    // cleared at the end.
    EXPECT_EQ(WithElapsedTimeMasked(sink.operations), WithElapsedTimeMasked(alone.operations));
    EXPECT_EQ(sink.steps, alone.steps);
    ASSERT_FALSE(sink.operations.empty());
    EXPECT_EQ(sink.operations.back().rfind("Completed: ", 0), 0u) << sink.operations.back();
    EXPECT_NE(ElapsedTimeAt(sink.operations.back()), std::string::npos) << sink.operations.back();
    ASSERT_FALSE(sink.progress.empty());
    EXPECT_EQ(sink.progress.back(), 0);
    // The window's meter values must form a subsequence of the engine's: each value is searched
    // from just after the previous match, so engine values 0, 25, 50 accept 25, 50 but reject 50,
    // 25 and any value the engine never sent.
    auto from = alone.progress.begin();
    for (int percent : sink.progress) {
        from = std::find(from, alone.progress.end(), percent);
        ASSERT_NE(from, alone.progress.end()) << "meter value " << percent << " out of order or made up";
        ++from;
    }
}

TEST_F(FractalRenderTest, AbortReachesARenderThatPumpsThroughTheStatusInterface)
{
    TFFractalRender& window = Open();
    int pumps = 0;
    // The body pumps only through the status sink, as the engine does, sleeping 1 ms every 100
    // pumps so the zero-delay Abort click gets to run.
    engine->body = [&](TScriptedEngine& e, TGLPanel&) {
        e.Aborted = 0;
        QTimer::singleShot(0, [&] { window.AbortToolButton->click(); });
        // As the engine asks between cells: far more often than messages need to run.
        for (; pumps < 100000 && !e.Aborted; ++pumps) {
            StatusSink().ProcessMessages();
            if (pumps % 100 == 99)
                QThread::msleep(1);
        }
    };
    EXPECT_TRUE(window.RenderPicture());
    EXPECT_EQ(engine->Aborted, 1);
    // The abort must arrive well before the 100000-pump bound ends the loop.
    EXPECT_LT(pumps, 100000);
    EXPECT_TRUE(Idle(window));
}

// A real render of a dense forest: Abort is on while it runs, and a click on it once plants are
// being drawn ends the render with no plant drawn after it; the window is idle again.
TEST_F(FractalRenderTest, AbortClickedWhilePlantsAreDrawnEndsTheRender)
{
    // A planted landscape, so the render has a plant-drawing phase that can be aborted.
    ASSERT_TRUE(UseSyntheticLandscape(2));
    ASSERT_TRUE(PlantSyntheticLandscape(*current, dir.path().string(), 3000.0, 12.0, 0.0, 0.0, 1.0, 1.0));
    TFFractalRender& window = Open();
    window.SetRenderSize(160, 120);
    engine->PumpInterval = std::chrono::milliseconds(0);
    int64_t drawnAtClick = -1;
    bool abortOn = false;
    // Acts once only, during the "Drawing fractal surface" step: it waits while no plant has been
    // drawn, then records whether Abort is enabled and how many plants are drawn, and clicks
    // Abort.
    sink.onPump = [&] {
        if (drawnAtClick >= 0 || sink.steps.empty() || sink.steps.back() != "Drawing fractal surface")
            return;
        if (engine->PlantsDrawn == 0) {
            // Longer than the window keeps pumps apart: the engine's next one comes through.
            QThread::msleep(12);
            return;
        }
        abortOn = window.AbortToolButton->isEnabled();
        drawnAtClick = engine->PlantsDrawn;
        window.AbortToolButton->click();
    };
    EXPECT_TRUE(window.RenderPicture());
    // Cleared because the hook captures locals of this test.
    sink.onPump = nullptr;
    EXPECT_TRUE(abortOn);
    EXPECT_GT(drawnAtClick, 0);
    EXPECT_EQ(engine->Aborted, 1);
    // No plant may be drawn after the click; the abort is neither an error nor a missing
    // completion text.
    EXPECT_EQ(engine->PlantsDrawn, drawnAtClick);
    EXPECT_EQ(engine->LastError, "");
    EXPECT_EQ(engine->CompletionText.rfind("Completed: ", 0), 0u) << engine->CompletionText;
    EXPECT_TRUE(Idle(window));
}

TEST_F(FractalRenderTest, FailedRenderIsNotTakenForAFinishedOne)
{
    struct Case {
        const char* name;
        std::function<void(TScriptedEngine&, TGLPanel&)> body;
        bool boxShown; // by the window (a failing engine reports itself)
    };
    // An engine that sets LastError reports the error itself, so the window shows no box; an
    // exception is caught by the window, which shows exactly one box.
    const Case cases[] = {
        {"engine reports an error", [](TScriptedEngine& e, TGLPanel&) { e.LastError = "E9999 broken"; }, false},
        {"engine throws", [](TScriptedEngine&, TGLPanel&) { throw std::runtime_error("E9998 thrown"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.messages.clear();
        sink.operations.clear();
        TFFractalRender& window = Open();
        engine->body = c.body;
        EXPECT_FALSE(window.RenderPicture());
        EXPECT_TRUE(Idle(window));
        EXPECT_EQ(prompt.messages.size(), c.boxShown ? 1u : 0u);
        // A failed render must never report a text beginning with "Completed".
        for (const std::string& text : sink.operations)
            EXPECT_NE(text.rfind("Completed", 0), 0u) << text;
    }
    // No project at all: the engine's initialisation error reaches the user.
    prompt.messages.clear();
    // A null project given through a local pointer: the real engine fails to initialise and its
    // error reaches the prompt.
    TProject* none = nullptr;
    TFFractalRender& window = Open();
    window.SetProject(&none);
    engine->body = nullptr;
    EXPECT_FALSE(window.RenderPicture());
    EXPECT_TRUE(Idle(window));
    EXPECT_TRUE(prompt.Showed("E0101 Internal Initialization Error"));
    // Without a project the switches and the script run do nothing, and nothing escapes.
    EXPECT_NO_THROW({
        window.FractalDepthEdit->setValue(3);
        window.DrawNoModelsCheck->toggle();
        window.PreviewModeCheck->toggle();
    });
    prompt.messages.clear();
    // A default script choice with no project neither finishes nor throws, and exactly one message
    // is shown.
    const TScriptRun run = window.RunScript(TScriptChoice{});
    EXPECT_NE(run.End, TScriptEnd::Finished);
    EXPECT_EQ(prompt.messages.size(), 1u);
    EXPECT_TRUE(Idle(window));
}

TEST_F(FractalRenderTest, SaveAsksForANameOnceAndThenReusesIt)
{
    TFFractalRender& window = Open();
    window.SetRenderSize(64, 48);
    ASSERT_TRUE(window.RenderPicture());
    const std::string picture = dir.file("view.bmp");

    // An empty name stands for a cancelled dialog: the dialog is counted, nothing is saved and no
    // name is kept.
    prompt.saveNames = {""}; // cancelled: nothing saved, nothing remembered
    window.SaveClick();
    EXPECT_EQ(prompt.fileDialogs, 1);
    EXPECT_TRUE(window.PictureFileName.empty());

    // Typed without an extension, the name gets ".bmp", giving view.bmp at the render's 64 x 48.
    prompt.saveNames = {dir.file("view")}; // the extension is added
    window.SaveClick();
    EXPECT_EQ(prompt.fileDialogs, 2);
    ASSERT_TRUE(std::filesystem::exists(picture));
    EXPECT_EQ(QImage(QString::fromStdString(picture)).size(), QSize(64, 48));

    // The file is removed first, so its presence afterwards proves SaveClick wrote it again
    // without a dialog.
    std::filesystem::remove(picture);
    window.SaveClick(); // silently to the same file
    EXPECT_EQ(prompt.fileDialogs, 2);
    EXPECT_TRUE(std::filesystem::exists(picture));

    prompt.saveNames = {dir.file("other.bmp")}; // Save As always asks
    window.SaveAsClick();
    EXPECT_EQ(prompt.fileDialogs, 3);
    // Save As replaces the remembered name with the new one.
    EXPECT_EQ(window.PictureFileName, dir.file("other.bmp"));
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(FractalRenderTest, ScriptRunSavesEachFrameAndStopsAfterAnAbortedOne)
{
    std::filesystem::create_directory(dir.path() / "out");
    std::string script = "[Path Data]\n";
    for (int n = 0; n < 4; ++n)
        script += "FRAME-" + std::to_string(n) + "=100:" + std::to_string(40 + n) + ":200:0:40:0:0:0:0\n";
    qxtest::WriteFileText(dir.file("fly.srp"), script);
    TScriptChoice choice;
    choice.ScriptFile = dir.file("fly.srp");
    choice.Directory = dir.file("out");
    choice.Prefix = "shot";
    // Frame n is saved as shot<n>.bmp in the out directory, counting from 0.
    const auto frame = [&](int n) { return dir.file("out") + "/shot" + std::to_string(n) + ".bmp"; };

    struct Case {
        const char* name;
        int abortOnRender, failOnRender; // 1-based, 0: never
        TScriptEnd end;
        int renders, saved;
    };
    // Aborting frame 2 stops the run after 2 renders with both frames saved, the aborted one
    // included; failing frame 2 stops it after 2 renders with only frame 1 saved.
    const Case cases[] = {
        {"all frames", 0, 0, TScriptEnd::Finished, 4, 4},
        {"aborted during the second frame", 2, 0, TScriptEnd::Aborted, 2, 2},
        {"second frame fails", 0, 2, TScriptEnd::RenderFailed, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output directory is emptied for each case, so files left by a previous case cannot
        // pass the existence checks.
        std::filesystem::remove_all(dir.path() / "out");
        std::filesystem::create_directory(dir.path() / "out");
        TFFractalRender& window = Open();
        window.SetRenderSize(48, 32);
        std::vector<float> altitudes;
        // The body records the altitude, renders for real, then aborts or fails by render number,
        // so a picture exists before the abort or error takes effect.
        engine->body = [&](TScriptedEngine& e, TGLPanel& panel) {
            altitudes.push_back(project->Camera.Eye.Y);
            e.TFractalRenderEngine::Render(panel);
            if (e.renders == c.abortOnRender)
                window.AbortToolButtonClick();
            if (e.renders == c.failOnRender)
                e.LastError = "E9999 broken";
        };
        const TScriptRun run = window.RunScript(choice);
        EXPECT_EQ(run.End, c.end);
        EXPECT_EQ(engine->renders, c.renders);
        EXPECT_EQ(run.FramesSaved, c.saved);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(std::filesystem::exists(frame(n)), n < c.saved) << n;
        // The first frame is saved at the render size in every case, since no case stops before
        // it.
        EXPECT_EQ(QImage(QString::fromStdString(frame(0))).size(), QSize(48, 32));
        for (int n = 0; n < c.renders; ++n)
            EXPECT_FLOAT_EQ(altitudes[n], 40.0f + n);
        EXPECT_TRUE(Idle(window));
    }
}

TEST_F(FractalRenderTest, RunScriptCommandRendersOnlyWhenTheDialogIsConfirmed)
{
    std::filesystem::create_directory(dir.path() / "out");
    qxtest::WriteFileText(dir.file("one.srp"), "[Path Data]\nFRAME-0=100:40:200:0:40:0:0:0:0\n");
    TFFractalRender& window = Open();
    window.SetRenderSize(32, 32);
    // The dialog's fields are filled before the command runs; the modal answer then decides only
    // between OK and Cancel.
    TRunScriptDlg& dialog = EnsureRunScriptDlg();
    dialog.ScriptSourceEdit->setText(QString::fromStdString(dir.file("one.srp")));
    dialog.DirectoryEdit->setText(QString::fromStdString(dir.file("out")));
    dialog.PrefixEdit->setText("take");
    for (bool confirm : {false, true}) {
        // Cancel in the first round, OK in the second: only the confirmed run renders once and
        // writes take0.bmp.
        shelltest::AnswerNextModal([confirm](QWidget* modal) {
            auto* shown = qobject_cast<TRunScriptDlg*>(modal);
            ASSERT_NE(shown, nullptr);
            (confirm ? shown->OKBtn : shown->CancelBtn)->click();
        });
        window.RunScriptItem->trigger();
        EXPECT_EQ(engine->renders, confirm ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(dir.file("out") + "/take0.bmp"), confirm);
    }
    // Deleting the dialog lets later tests create a new one instead of reusing this one's fields.
    delete RunScriptDlg.data();
}

// ---- Inside the main window --------------------------------------------------------------------

class FractalRenderShellTest : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        shelltest::ShellTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadOpenGLLibraries("SGI", &error)) << error;
        // The main form creates fractal render windows through this factory.
        TMainForm::RegisterChildWindow(TChildKind::FractalRender, [] { return new TFFractalRender; });
    }
    void TearDown() override
    {
        shelltest::ShellTest::TearDown();
        UnloadOpenGLLibraries();
    }
};

// Closing the frame stores its geometry under "FractalRender", clears the global pointer and the
// main window's child entry, and dims the Render menu; opening again restores the same geometry.
TEST_F(FractalRenderShellTest, PlacementIsStoredAndRestored)
{
    TMainForm& main = Start();
    main.show();
    auto* window = dynamic_cast<TFFractalRender*>(main.OpenChildWindow(TChildKind::FractalRender));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FFractalRender, window);
    QMdiSubWindow* frame = main.SubWindowOf(window);
    ASSERT_NE(frame, nullptr);
    frame->setGeometry(30, 20, 520, 410);
    frame->close();
    // The frame deletes itself through a deferred deletion, which must be processed before the
    // child is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.ChildWindow(TChildKind::FractalRender), nullptr);
    EXPECT_EQ(FFractalRender, nullptr);
    EXPECT_FALSE(main.RenderMenuItem->isEnabled());

    TWinRegistry settings(QuarlexBaseKey);
    EXPECT_EQ(settings.ReadInteger("FractalRender", "Left", -1), 30);
    EXPECT_EQ(settings.ReadInteger("FractalRender", "Top", -1), 20);
    EXPECT_EQ(settings.ReadInteger("FractalRender", "Width", -1), 520);
    EXPECT_EQ(settings.ReadInteger("FractalRender", "Height", -1), 410);

    window = dynamic_cast<TFFractalRender*>(main.OpenChildWindow(TChildKind::FractalRender));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(main.SubWindowOf(window)->geometry(), QRect(30, 20, 520, 410));
    // The picture took the window's size when it opened.
    const int width = window->ClientWidth();
    // The panel width is the client width rounded down to a multiple of 4, so a width of 510 gives
    // 508; the height leaves room for the tool bar.
    EXPECT_EQ(window->MainGLPanel->width(), width - width % 4);
    EXPECT_EQ(window->MainGLPanel->height(), window->ClientHeight() - TFFractalRender::ToolBarHeight);
    EXPECT_TRUE(main.RenderMenuItem->isEnabled());
}

// Exit in a renderer's menu closes the window as its close button does: no empty frame stays on
// screen or in the Window menu, the Render menu goes dim and both renderers can be opened again.
// During a render the window stays, frame and all.
TEST_F(FractalRenderShellTest, ExitLeavesNoWindowAndNoWindowMenuEntry)
{
    TMainForm::RegisterChildWindow(TChildKind::OverlayRender, [] { return new TFOverlayRender; });
    TMainForm& main = Start();
    main.show();
    // Emitting aboutToShow makes the Window menu rebuild its entries before the renderer entries
    // are counted.
    const auto listed = [&] {
        emit main.WindowMenu->aboutToShow();
        int renderers = 0;
        for (QAction* action : main.WindowMenu->actions())
            renderers += action->text() == "Fractal Render" || action->text() == "Overlay Renderer";
        return renderers;
    };
    // Each renderer class names its exit action differently, so the action is chosen by the
    // window's class.
    const auto exitItem = [](TFBaseForm* form) {
        if (auto* fractal = dynamic_cast<TFFractalRender*>(form))
            return fractal->ExitItem;
        return dynamic_cast<TFOverlayRender*>(form)->ExitMenuItem;
    };
    for (TChildKind kind : {TChildKind::FractalRender, TChildKind::OverlayRender}) {
        SCOPED_TRACE(kind == TChildKind::FractalRender ? "fractal" : "overlay");
        // Two rounds per kind show the window can be opened again after Exit.
        for (int round = 0; round < 2; ++round) {
            QPointer<TFBaseForm> form = main.OpenChildWindow(kind);
            ASSERT_NE(form, nullptr);
            QCoreApplication::processEvents();
            EXPECT_EQ(main.MdiArea->subWindowList().size(), 1);
            EXPECT_EQ(listed(), 1);
            if (kind == TChildKind::FractalRender) {
                // Refused while a render runs.
                auto* window = dynamic_cast<TFFractalRender*>(form.data());
                auto scripted = std::make_unique<TScriptedEngine>();
                // Exit is triggered during the render and then Abort ends it; after deferred
                // deletions both the window and its frame must still be there.
                scripted->body = [&](TScriptedEngine& e, TGLPanel&) {
                    QTimer::singleShot(0, [&] {
                        window->ExitItem->trigger();
                        window->AbortToolButtonClick();
                    });
                    e.PumpUntilAborted();
                };
                window->ReplaceEngine(std::move(scripted));
                window->RenderPicture();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_NE(form, nullptr);
                EXPECT_NE(main.SubWindowOf(form), nullptr);
            }
            // With no render running, Exit closes the window and leaves no frame, no Window menu
            // entry and both renderers' menu items enabled.
            exitItem(form)->trigger();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(form, nullptr);
            EXPECT_TRUE(main.MdiArea->subWindowList().isEmpty());
            EXPECT_EQ(listed(), 0);
            EXPECT_EQ(main.ChildWindow(kind), nullptr);
            EXPECT_FALSE(main.RenderMenuItem->isEnabled());
            EXPECT_TRUE(main.MenuItemOf(TChildKind::FractalRender)->isEnabled());
            EXPECT_TRUE(main.MenuItemOf(TChildKind::OverlayRender)->isEnabled());
        }
    }
    EXPECT_EQ(FFractalRender, nullptr);
}

// The renderer's bands start with the first picture that needs them, not with the window, and
// closing the window stops every band thread and context it started.
TEST_F(FractalRenderShellTest, ClosingTheRendererStopsEveryBandThreadAndContext)
{
    TMainForm& main = Start();
    main.show();
    TSyntheticLandscapeOptions options;
    options.Size = 30;
    options.FractalDepth = 2;
    std::unique_ptr<TProject> wood = MakeSyntheticLandscape(options);
    ASSERT_NE(wood, nullptr);
    ASSERT_TRUE(PlantSyntheticLandscape(*wood, dir.path().string(), 3000.0, 12.0));
    // The old project is deleted and replaced by the planted landscape, which the new window uses.
    delete CurrentProject;
    CurrentProject = wood.release();
    // Live thread and context counts before opening, so that only what the renderer starts is
    // measured.
    const int threads = TGLBands::LiveThreads(), contexts = TOwnGLContext::Live();
    QPointer<TFBaseForm> form = main.OpenChildWindow(TChildKind::FractalRender);
    auto* window = dynamic_cast<TFFractalRender*>(form.data());
    ASSERT_NE(window, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(TGLBands::LiveThreads(), threads) << "the window open";
    window->SetRenderSize(320, 200);
    // A zero threshold sends the picture to the bands however few plant triangles there are.
    window->Engine().BandPlantTriangles = 0; // whatever its plants, the picture goes to the bands
    ASSERT_TRUE(window->RenderPicture());
    ASSERT_NE(window->MainGLPanel->Bands(), nullptr);
    // The count of bands that drew last is the default count, capped at 5.
    EXPECT_EQ(window->MainGLPanel->Bands()->DrewLast(), std::min(TGLBands::DefaultCount(), 5));
    EXPECT_GT(TGLBands::LiveThreads(), threads);
    EXPECT_GT(TOwnGLContext::Live(), contexts);
    window->ExitItem->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form, nullptr);
    // After Exit and deferred deletion, every band thread and context the renderer started has
    // ended.
    EXPECT_EQ(TGLBands::LiveThreads(), threads);
    EXPECT_EQ(TOwnGLContext::Live(), contexts);
}

// A user's afternoon in a maximised renderer, on both panel paths: a picture saved at window size,
// a render at 3x aborted and one completed, another at 2x, each longer than the refresh interval
// (partial pictures shown meanwhile), saved under names typed with and without the extension.
// Every picture is saved at its size, as drawn last.
TEST_F(FractalRenderShellTest, BigPicturesSaveAtTheirSizeAfterLongRenders)
{
    for (int toWindow : {0, 1}) {
        SCOPED_TRACE(toWindow ? "window path" : "bitmap path");
        shelltest::ClearSettings();
        TWinRegistry(QuarlexBaseKey).WriteBool("OpenGL", "RenderToWindow", toWindow == 1);
        // A refresh rate of 1 together with renders of up to 1200 ms makes the window show partial
        // pictures meanwhile.
        TWinRegistry(QuarlexBaseKey).WriteInteger("OpenGL", "RefreshRate", 1);
        TMainForm& main = Start();
        main.resize(1000, 760);
        main.show();
        auto* window = dynamic_cast<TFFractalRender*>(main.OpenChildWindow(TChildKind::FractalRender));
        ASSERT_NE(window, nullptr);
        main.SubWindowOf(window)->showMaximized();
        QCoreApplication::processEvents();
        auto scripted = std::make_unique<TScriptedEngine>();
        TScriptedEngine* engine = scripted.get();
        window->ReplaceEngine(std::move(scripted));
        // Each render clears to a colour of its own, then works on past the refresh interval.
        const auto colourOf = [](int render) { return qRgb(40 * render, 255 - 40 * render, 128); };
        bool abortNext = false;
        engine->body = [&](TScriptedEngine& e, TGLPanel& panel) {
            e.Aborted = 0; // as every render starts
            const QRgb colour = colourOf(e.renders);
            GL().glViewport(0, 0, panel.width(), panel.height());
            GL().glClearColor(qRed(colour) / 255.0f, qGreen(colour) / 255.0f, qBlue(colour) / 255.0f, 1.0f);
            GL().glClear(GL_COLOR_BUFFER_BIT);
            if (abortNext)
                QTimer::singleShot(100, window, [window] { window->AbortToolButton->click(); });
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
            // Works until aborted or until 1200 ms have passed, pumping every 5 ms so the refresh
            // timer and the Abort click can run.
            while (!e.Aborted && std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
        };
        struct Step {
            int factor;        // of the window's size
            bool abort;
            std::string typed; // "" saves nothing
        };
        // Window size first, then an aborted 3x render saved under no name, a completed 3x, a 2x,
        // and a final 3x saved again as view, overwriting the first view.bmp.
        const Step steps[] = {
            {1, false, "view"}, {3, true, ""}, {3, false, "big3x.bmp"}, {2, false, "big2x"}, {3, false, "view"},
        };
        for (const Step& step : steps) {
            if (step.factor == 1)
                window->NWindowSizeClick();
            else if (step.factor == 2)
                window->N2XClick();
            else
                window->N3XClick();
            QCoreApplication::processEvents();
            abortNext = step.abort;
            EXPECT_TRUE(window->RenderPicture());
            // Only the step meant to abort ends aborted.
            EXPECT_EQ(engine->Aborted != 0, step.abort);
            if (step.typed.empty())
                continue;
            const QSize size = window->MainGLPanel->size();
            ASSERT_GT(size.width(), 0);
            prompt.saveNames = {dir.file(step.typed)};
            window->SaveAsClick();
            // ".bmp" is added only when the typed name lacks it: "big2x" is saved as big2x.bmp,
            // "big3x.bmp" as itself.
            const std::string file = dir.file(step.typed) + (step.typed.ends_with(".bmp") ? "" : ".bmp");
            SCOPED_TRACE(file);
            const QImage saved(QString::fromStdString(file));
            EXPECT_EQ(saved.size(), size);
            // The centre pixel must have the colour of the latest render, so the saved picture is
            // the last one drawn at its full size.
            EXPECT_EQ(saved.pixel(size.width() / 2, size.height() / 2), colourOf(engine->renders));
        }
        EXPECT_TRUE(prompt.messages.empty());
        form.reset();
    }
}

TEST_F(FractalRenderShellTest, ANewRendererShowsTheClearedPanelBeforeItsFirstRender)
{
    // On both panel paths, opened as the user opens it over another window: every pixel of its
    // panel is painted white, none is left as what lay beneath it.
    for (int toWindow : {0, 1}) {
        SCOPED_TRACE(toWindow);
        shelltest::ClearSettings();
        TWinRegistry(QuarlexBaseKey).WriteBool("OpenGL", "RenderToWindow", toWindow == 1);
        // A probe form opened as the landscape window first, so the renderer opens over another
        // window.
        shelltest::RegisterProbe<shelltest::TProbeForm>(TChildKind::Landscape);
        TMainForm& main = Start();
        main.resize(1000, 800);
        main.show();
        main.OpenChildWindow(TChildKind::Landscape);
        auto* window = dynamic_cast<TFFractalRender*>(main.OpenChildWindow(TChildKind::FractalRender));
        ASSERT_NE(window, nullptr);
        QCoreApplication::processEvents();
        TGLPanel& panel = *window->MainGLPanel;
        ASSERT_GT(panel.width(), 200);
        ASSERT_GT(panel.height(), 200);
        // A colour no painting would produce fills the image first, so any pixel the panel leaves
        // unpainted keeps it and fails the white count.
        const QRgb beneath = qRgb(1, 2, 3);
        QImage screen(panel.size(), QImage::Format_RGB32);
        screen.fill(beneath);
        panel.render(&screen, QPoint(), QRegion(), QWidget::RenderFlags()); // the panel's own painting only
        int white = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                white += screen.pixel(x, y) == qRgb(255, 255, 255);
        // Every pixel must be white.
        EXPECT_EQ(white, screen.width() * screen.height());
        form.reset();
    }
}

TEST_F(FractalRenderShellTest, MainWindowRefusesProjectCommandsWhileRendering)
{
    TMainForm& main = Start();
    main.show();
    auto* window = dynamic_cast<TFFractalRender*>(main.OpenChildWindow(TChildKind::FractalRender));
    ASSERT_NE(window, nullptr);
    auto scripted = std::make_unique<TScriptedEngine>();
    TScriptedEngine* engine = scripted.get();
    window->ReplaceEngine(std::move(scripted));
    TProject* before = CurrentProject;
    bool subWindowStayed = false;
    // During the render the timer tries a new project and closes the renderer's frame, records
    // whether the renderer is still the main window's child, then aborts.
    engine->body = [&](TScriptedEngine& e, TGLPanel&) {
        QTimer::singleShot(0, [&] {
            main.NewProjectMenuItemClick();
            main.SubWindowOf(window)->close();
            subWindowStayed = main.ChildWindow(TChildKind::FractalRender) == window;
            window->AbortToolButtonClick();
        });
        e.PumpUntilAborted();
    };
    window->RenderPicture();
    // The new-project command is refused with the busy message and the current project stays the
    // same.
    EXPECT_TRUE(prompt.Showed(BusyMessage));
    EXPECT_EQ(CurrentProject, before);
    EXPECT_TRUE(subWindowStayed);
}

} // namespace
