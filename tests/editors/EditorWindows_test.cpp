// The four environment editors as the main window opens, refreshes and closes them.
#include "shell/ShellFixture.h"
#include "EditorWindowCases.h"

#include "controls/Flatimge.h"
#include "controls/EnhTrackBar.h"
#include "editors/Atmosphere.h"
#include "editors/Camera.h"
#include "editors/Clouds.h"
#include "editors/water.h"
#include "controls/FloatEdit.h"
#include "controls/Hemisphere.h"

#include <QMdiSubWindow>
#include <QEnterEvent>
#include <QLabel>
#include <QSpinBox>

using namespace shelltest;

namespace {

class EditorWindowsTest : public ShellTest {
protected:
    // Runs the shell fixture's own setup first and only then registers the environment editors, so
    // each test body that calls Start() finds them registered.
    void SetUp() override
    {
        ShellTest::SetUp();
        editortest::RegisterEnvironmentEditors();
    }
};

} // namespace

TEST_F(EditorWindowsTest, CommandsOpenEachEditorOnceIntoItsGlobal)
{
    TMainForm& main = Start();
    // Each case pairs a command number with the child kind it opens and a lambda that reads the
    // matching global when called, so the check sees the pointer as it is after the editor opens.
    const std::vector<editortest::TEditorCommand> cases = {
        {3, TChildKind::Camera, [] { return FCamera; }},
        {4, TChildKind::Atmosphere, [] { return FAtmosphere; }},
        {5, TChildKind::Cloud, [] { return FCloud; }},
        {7, TChildKind::Water, [] { return FWater; }},
    };
    editortest::ExpectEachCommandOpensItsEditorOnce(main, cases);
    // Opening the four editors must not put up any message through the fixture's prompt.
    EXPECT_TRUE(prompt.messages.empty());
    // The first project's 258 x 258 grid is on the camera's map.
    EXPECT_EQ(FCamera->FlatImage->size(), QSize(250, 250));

    for (const editortest::TEditorCommand& c : cases) {
        main.SubWindowOf(main.ChildWindow(c.kind))->close();
        // Deletion of a closed window can be deferred; flushing the posted DeferredDelete events
        // destroys the editor now, so the check below sees its global after the editor is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(c.global(), nullptr);
        // Not every kind need have a menu item; where one exists it must be enabled once its
        // editor is closed.
        if (QAction* item = main.MenuItemOf(c.kind)) {
            EXPECT_TRUE(item->isEnabled());
        }
    }
}

TEST_F(EditorWindowsTest, OpenEditorsFollowAReplacedProject)
{
    TMainForm& main = Start();
    // Commands 5 and 7 open the cloud and water editors, as the first test's cases pair them.
    main.OutBarClick(5);
    main.OutBarClick(7);
    ASSERT_NE(FCloud, nullptr);
    ASSERT_NE(FWater, nullptr);

    // The editors stay open while the project is replaced, so the checks below show they read from
    // and write to the new CurrentProject.
    main.NewProject("Second");
    CurrentProject->Water.WaveHeight = 33;
    CurrentProject->Clouds.Items[0].Height = 60;
    main.UpdateAllEditors();
    EXPECT_EQ(FWater->WaveHeightSpinEdit->value(), 33);
    // The stored cloud height of 60 is expected as a track bar value of 20, so the bar does not
    // show the height one to one.
    EXPECT_EQ(FCloud->HeightTrackBar->value(), 20);
    FWater->WaterTurbulanceSpinEdit->setValue(77);
    EXPECT_EQ(CurrentProject->Water.WaterTurbulance, 77);
}

TEST_F(EditorWindowsTest, TheHintOfTheControlUnderTheMouseShowsInTheStepPanel)
{
    TMainForm& main = Start();
    main.OutBarClick(7); // the water editor
    ASSERT_NE(FWater, nullptr);
    struct Case {
        QWidget* control;
        const char* hint;
    } cases[] = {{FWater->WaterRoughness, "Non-wave roughness"},
                 {FWater->WaveDirectionHemisphere, "Wavesfront will be at rightangles"}};
    for (const Case& c : cases) {
        // Qt's enter event takes local, scene and global positions; any point inside the control
        // will do.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        // sendEvent delivers at once, so the panel text can be read on the next line.
        QCoreApplication::sendEvent(c.control, &enter);
        EXPECT_EQ(main.PanelText(2), c.hint);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(c.control, &leave);
        // Leaving the control must clear panel 2 again before the next case.
        EXPECT_EQ(main.PanelText(2), "");
    }
}

TEST_F(EditorWindowsTest, TheAtmosphereAndWaterEditorsShowWhatTheirControlsDo)
{
    TMainForm& main = Start();
    // A real size and show() give the layouts geometry and make isVisible() true, so the position
    // checks below measure a laid-out window.
    main.resize(1600, 1000);
    main.show();
    main.OutBarClick(4);
    main.OutBarClick(7);
    ASSERT_NE(FAtmosphere, nullptr);
    ASSERT_NE(FWater, nullptr);
    struct Case {
        QWidget* control;
        const char* text;
    } cases[] = {
        {FAtmosphere->AmbientLight, "Background lighting.  Controls the intensity of light scattered by the atmosphere and clouds"},
        {FAtmosphere->DiffuseLight, "Direct light.  This controls the intensity of direct sunlight."},
        {FAtmosphere->BlueingLight, "Atmospheric scatter.  This controls the blue appearance of the sky."},
        {FAtmosphere->ShadowDepth, "Shadow Depth.  Controls the intensity of cast shadows"},
        {FAtmosphere->GlowingLight, "Atmospheric glow.  Glow effects cause simple haze and clouds to glare near the sun"},
        {FAtmosphere->MistLevel, "Mist Density.  Simulates atmospheric dust or water haze and gives a glow around the sun"},
        {FAtmosphere->MistHeight, "Mist Height.  The height of the mist layer relative to the atmosphere top and bottom"},
        {FWater->WaterRoughness, "Non-wave roughness"},
        {FWater->WaterEmission, "Increase in atmospheric glow reflected from water"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One label in the control's own group shows the text, whole: every wrapped line fits,
        // and the label lies beside or just above its control.
        QLabel* shown = nullptr;
        // Only direct children of the control's parent are searched, so a matching label in
        // another group does not count; if several match, the last is kept.
        for (QLabel* label : c.control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->text() == QString::fromUtf8(c.text))
                shown = label;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        // heightForWidth is the height the wrapped text needs at the label's width, so a shorter
        // label would cut off lines.
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
        const QRect label = shown->geometry(), control = c.control->geometry();
        const bool beside = label.left() >= control.right() && label.top() <= control.bottom() && label.bottom() >= control.top();
        // For a control top of 100, a label bottom of 90 is 10 pixels above and passes; one of 85
        // is 15 above and fails.
        const bool above = label.bottom() <= control.top() && control.top() - label.bottom() < 12;
        EXPECT_TRUE(beside || above);
    }
}
