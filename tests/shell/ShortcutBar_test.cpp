// The main window's shortcut bar: its pages and items, and clicks that open the windows.
#include "ShellFixture.h"

#include "controls/uOutBar.h"

#include <QTest>

using namespace shelltest;

namespace {

class ShortcutBarTest : public ShellTest {
protected:
    // The main window shown, every window it opens a probe, the bar switching pages at once.
    TMainForm& StartShown()
    {
        for (int i = 0; i < ChildKindCount; ++i)
            RegisterProbe<TProbeForm>(static_cast<TChildKind>(i));
        TMainForm& main = Start();
        main.resize(1000, 900);
        main.show();
        main.OutBar->SmoothSpeed = 0;
        return main;
    }
};

TEST_F(ShortcutBarTest, PagesHoldTheItemsWithTheirCommands)
{
    TMainForm& main = Start();
    TOutBar* bar = main.OutBar;
    ASSERT_NE(bar, nullptr);
    struct Entry { int page; const char* caption; int command; };
    const Entry entries[] = {
        {0, "Landscape Renderer", 0},    {0, "Landscape Heightfield Editor", 2}, {0, "Camera / Target Editor", 3},
        {0, "Atmosphere Editor", 4},     {0, "Clouds Editor", 5},                {0, "Terrain Color/Texture Editor", 6},
        {0, "Water Editor", 7},          {1, "Terrain Layers Editor", 8},        {1, "Terrain Placement Editor", 9},
        {1, "Vegetation Editor", 10},    {1, "Urban Editor", 12},
    };
    int index[3] = {};
    for (const Entry& e : entries) {
        TOutItem* item = bar->Pages()->GetPage(e.page)->Item(index[e.page]++);
        ASSERT_NE(item, nullptr) << e.caption;
        EXPECT_EQ(item->Caption().toStdString(), e.caption);
        EXPECT_EQ(item->ImageIndex(), e.command);
    }
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(bar->Pages()->GetPage(p)->Count(), index[p]);
    EXPECT_EQ(bar->ActivePageIndex(), TMainForm::BasicsPage);
    EXPECT_EQ(bar->SmoothSpeed, 24);
    EXPECT_EQ(bar->imgShellFile, -1); // the main window's bar takes no dropped files
}

TEST_F(ShortcutBarTest, ClickingAnItemOpensItsWindow)
{
    TMainForm& main = StartShown();
    TOutBar* bar = main.OutBar;
    struct Case { int page; int item; TChildKind kind; };
    const Case cases[] = {
        {0, 1, TChildKind::Landscape}, {0, 2, TChildKind::Camera}, {1, 0, TChildKind::Terrain},
        {1, 3, TChildKind::Urban},
    };
    for (const Case& c : cases) {
        bar->SetActivePageIndex(c.page);
        TOutItem* item = bar->Pages()->GetPage(c.page)->Item(c.item);
        bar->LayoutBar();
        ASSERT_TRUE(item->LaidOut()) << item->Caption().toStdString();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, item->BoundsRect.center());
        EXPECT_NE(main.ChildWindow(c.kind), nullptr) << item->Caption().toStdString();
        EXPECT_EQ(bar->GetSelectedItem(), item);
    }
    // The selected item clicked from the keyboard.
    bar->SetActivePageIndex(0);
    bar->Pages()->GetPage(0)->SetSelectedItem(bar->Pages()->GetPage(0)->Item(4));
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_NE(main.ChildWindow(TChildKind::Cloud), nullptr);
}

// Records the item a bar is dragging whenever the bar gains a child (a drag object does when the
// drag begins).
class TDragWatch : public QObject {
public:
    explicit TDragWatch(TCustomOutBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    TOutItem* Dragged = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && bar_->DraggedItem())
            Dragged = bar_->DraggedItem();
        return false;
    }

private:
    TCustomOutBar* bar_;
};

TEST_F(ShortcutBarTest, ItemsAreDeletedMovedAndDraggedAndKeepTheirCommands)
{
    TMainForm& main = StartShown();
    TOutBar* bar = main.OutBar;
    bar->Delay = 24 * 3600 * 1000; // the test delivers the delayed messages itself
    TOutPage* basics = bar->Pages()->GetPage(0);
    TOutPage* advanced = bar->Pages()->GetPage(1);
    const auto find = [&](TOutPage* page, const char* caption) -> TOutItem* {
        for (int i = 0; i < page->Count(); ++i)
            if (page->Item(i)->Caption() == QString::fromUtf8(caption))
                return page->Item(i);
        return nullptr;
    };
    const auto click = [&](TOutItem* item) {
        bar->SetActivePageIndex(item->Page()->Index());
        bar->LayoutBar();
        ASSERT_TRUE(item->LaidOut()) << item->Caption().toStdString();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, item->BoundsRect.center());
    };
    bar->setFocus();

    // Delete takes the selected item away.
    basics->SetSelectedItem(find(basics, "Camera / Target Editor"));
    QTest::keyClick(bar, Qt::Key_Delete);
    EXPECT_EQ(basics->Count(), 6);
    EXPECT_EQ(find(basics, "Camera / Target Editor"), nullptr);

    // Ctrl+Insert marks, Shift+Insert moves the marked item before the selected one of the page.
    TOutItem* water = find(basics, "Water Editor");
    basics->SetSelectedItem(water);
    QTest::keyClick(bar, Qt::Key_Insert, Qt::ControlModifier);
    bar->SetActivePageIndex(1);
    advanced->SetSelectedItem(advanced->Item(0));
    QTest::keyClick(bar, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(advanced->Item(0), water);
    EXPECT_EQ(basics->Count(), 5);
    click(water);
    EXPECT_NE(main.ChildWindow(TChildKind::Water), nullptr);
    EXPECT_EQ(main.ChildWindow(TChildKind::Camera), nullptr);

    // Held for the delay, an item is dragged; dropped on the header of the first page it goes to
    // that page's end.
    TOutItem* urban = find(advanced, "Urban Editor");
    TDragWatch watch(bar);
    bar->SetActivePageIndex(1);
    bar->LayoutBar();
    const QPoint held = urban->BoundsRect.center();
    QTest::mouseMove(bar, held);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, held);
    bar->DelayMessage(1, reinterpret_cast<quintptr>(urban));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, held);
    ASSERT_EQ(watch.Dragged, urban);
    bar->LayoutBar();
    ASSERT_TRUE(bar->DropItem(watch.Dragged, basics->BoundsRect.center()));
    EXPECT_EQ(basics->Item(basics->Count() - 1), urban);
    EXPECT_EQ(main.ChildWindow(TChildKind::Urban), nullptr);
    click(urban);
    EXPECT_NE(main.ChildWindow(TChildKind::Urban), nullptr);
}

} // namespace
