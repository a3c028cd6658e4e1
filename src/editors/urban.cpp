/*
 * Builds the urban plans window over the project's Urban block and keeps it in step with the
 * selected list row. RefreshFromProject rebuilds the list from the plans in use and restores the
 * selected row. PlanListBoxClick then fills the property controls and loads the three bitmap
 * previews from the models folder. Control edits go through Write, which ignores changes while
 * refreshing_ is set, marks the project modified and applies the change to the plan that Selected
 * finds; the file buttons and New go through RunEdit instead. Name edits and new plans broadcast a
 * limited redraw to the other forms.
 */
#include "editors/urban.h"

#include "controls/FloatEdit.h"
#include "editors/Actors.h"
#include "editors/EditorPattern.h"
#include "models/GraphicEx.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/StrStuff.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

TFUrbanPlan* FUrbanPlan = nullptr;

namespace {

TFloatEdit* SizeEdit(QWidget* parent)
{
    auto* e = new TFloatEdit(parent);
    e->SetDigits(2);
    e->SetMin(0.0);
    e->SetMax(99999999.9);
    return e;
}

QLabel* Preview(QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Fixed 96 x 96 box; setScaledContents stretches any bitmap to fill it.
    l->setFixedSize(96, 96);
    l->setScaledContents(true);
    l->setFrameShape(QFrame::Box);
    return l;
}

} // namespace

size_t AddUrbanPlan(TUrbanBlock& block)
{
    TUrbanPlanDef plan;
    plan.ID = FreeID(block.NextID, block.Items);
    plan.PlanName = "Unassigned";
    plan.PlanXSize = 1000.0;
    plan.PlanYSize = 1000.0;
    plan.PlanHeightSize = 100.0;
    plan.PlanZone = 0;
    // AppendInUse drops entries past Count first, so with Count 0 and one unused entry the new
    // plan takes index 0 and Count becomes 1.
    const int index = AppendInUse(block.Count, block.Items, plan);
    // Moving NextID past the ID just used keeps the next call from starting at the same value.
    block.NextID = plan.ID + 1;
    return size_t(index);
}

TFUrbanPlan::TFUrbanPlan(QWidget* parent) : TFBaseForm(parent)
{
    setWindowTitle(QStringLiteral("Urban Plans"));
    auto* top = new QHBoxLayout(this);

    auto* plans = new QGroupBox(QStringLiteral("Urban Plans"), this);
    auto* pl = new QVBoxLayout(plans);
    PlanListBox = new QListWidget(plans);
    pl->addWidget(PlanListBox);
    auto* buttons = new QHBoxLayout;
    NewButton = new QPushButton(QStringLiteral("New"), plans);
    DeleteButton = new QPushButton(QStringLiteral("Delete"), plans);
    DeleteButton->setVisible(false);
    buttons->addWidget(NewButton);
    buttons->addWidget(DeleteButton);
    pl->addLayout(buttons);
    top->addWidget(plans);

    auto* props = new QGroupBox(QStringLiteral("Properties"), this);
    auto* g = new QGridLayout(props);
    PlanNameEdit = new QLineEdit(props);
    PlanNameEdit->setMaxLength(255);
    g->addWidget(new QLabel(QStringLiteral("Name"), props), 0, 0);
    g->addWidget(PlanNameEdit, 0, 1, 1, 3);

    const char* captions[3] = {"Height Plan", "Wall Color Plan", "Roof Color Plan"};
    QLineEdit** edits[3] = {&PlanHeightSourceEdit, &PlanWallColorSourceEdit, &PlanRoofColorSourceEdit};
    QPushButton** fileButtons[3] = {&HeightFileButton, &WallColorFileButton, &RoofColorFileButton};
    QLabel** previews[3] = {&PlanHeightImage, &PlanWallColorImage, &PlanRoofColorImage};
    // Builds the three picture groups in one loop, and the pointer arrays let each pass assign the
    // matching member. i is captured by value, so each button reports its own index.
    for (int i = 0; i < 3; ++i) {
        auto* box = new QGroupBox(QString::fromLatin1(captions[i]), props);
        auto* bl = new QGridLayout(box);
        *edits[i] = new QLineEdit(box);
        (*edits[i])->setReadOnly(true);
        *fileButtons[i] = new QPushButton(QStringLiteral("..."), box);
        (*fileButtons[i])->setEnabled(false);
        *previews[i] = Preview(box);
        bl->addWidget(*edits[i], 0, 0);
        bl->addWidget(*fileButtons[i], 0, 1);
        bl->addWidget(*previews[i], 1, 0, 1, 2);
        g->addWidget(box, 1, i);
        connect(*fileButtons[i], &QPushButton::clicked, this, [this, i] { RunEdit([this, i] { FileButtonClick(i); }); });
    }

    auto* size = new QGroupBox(QStringLiteral("Plan Size (metres)"), props);
    auto* sl = new QGridLayout(size);
    PlanXSizeEdit = SizeEdit(size);
    PlanYSizeEdit = SizeEdit(size);
    PlanHeightSizeEdit = SizeEdit(size);
    sl->addWidget(new QLabel(QStringLiteral("x:"), size), 0, 0);
    sl->addWidget(PlanXSizeEdit, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("y:"), size), 1, 0);
    sl->addWidget(PlanYSizeEdit, 1, 1);
    sl->addWidget(new QLabel(QStringLiteral("Height:"), size), 2, 0);
    sl->addWidget(PlanHeightSizeEdit, 2, 1);
    g->addWidget(size, 2, 0, 1, 2);

    PlanZoneComboBox = new QComboBox(props);
    PlanZoneComboBox->addItems({QStringLiteral("Suburban"), QStringLiteral("Urban"), QStringLiteral("Industrial")});
    g->addWidget(new QLabel(QStringLiteral("Urban Type"), props), 2, 2);
    g->addWidget(PlanZoneComboBox, 2, 3);
    ModelPathButton = new QPushButton(QStringLiteral("Set Model Directory"), props);
    g->addWidget(ModelPathButton, 3, 0, 1, 2);
    top->addWidget(props);

    // clear, addItem and setCurrentRow during a refresh also fire currentRowChanged; the guard
    // keeps those from reloading the controls midway.
    connect(PlanListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!refreshing_)
            RunHandler([this] { PlanListBoxClick(); });
    });
    connect(NewButton, &QPushButton::clicked, this, [this] { RunEdit([this] { NewButtonClick(); }); });
    connect(ModelPathButton, &QPushButton::clicked, this, [this] { RunEdit([this] { ModelPathButtonClick(); }); });
    // textEdited fires only when the user types, not on the setText calls of PlanListBoxClick.
    connect(PlanNameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        Write([this, &text](TUrbanPlanDef& plan) {
            plan.PlanName = CutShortString(text.toStdString());
            // The list row shows the stored name, after CutShortString, rather than the raw text.
            PlanListBox->item(PlanListBox->currentRow())->setText(QString::fromStdString(plan.PlanName));
            SendForceLimitedRedraw();
        });
    });
    // Binds one size field to one double member of the plan through a member pointer. textChanged
    // also fires on setText, which Write ignores while refreshing_ is set.
    auto size_ = [this](TFloatEdit* edit, double TUrbanPlanDef::*field) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit, field] {
            Write([edit, field](TUrbanPlanDef& plan) { plan.*field = edit->Value(); });
        });
    };
    size_(PlanXSizeEdit, &TUrbanPlanDef::PlanXSize);
    size_(PlanYSizeEdit, &TUrbanPlanDef::PlanYSize);
    size_(PlanHeightSizeEdit, &TUrbanPlanDef::PlanHeightSize);
    // Index -1 (no item chosen) is never written as a zone.
    connect(PlanZoneComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            Write([index](TUrbanPlanDef& plan) { plan.PlanZone = index; });
    });

    FUrbanPlan = this;
}

TFUrbanPlan::~TFUrbanPlan()
{
    if (FUrbanPlan == this)
        FUrbanPlan = nullptr;
}

// Null when there is no project or the row is outside the plans in use, for example -1 with no
// selection or a row past Count.
TUrbanPlanDef* TFUrbanPlan::Selected() const
{
    if (!ProjectVar() || !*ProjectVar())
        return nullptr;
    TProject& p = Project();
    const int row = PlanListBox->currentRow();
    if (row < 0 || row >= InUse(p.Urban.Count, p.Urban.Items))
        return nullptr;
    return &p.Urban.Items[size_t(row)];
}

template <class F>
void TFUrbanPlan::Write(F&& change)
{
    // Changes fired while the controls are being filled are dropped, so showing a plan never
    // writes it back.
    if (refreshing_)
        return;
    ProjectChanged();
    // The change runs inside RunHandler, so an exception becomes an error box; with no selected
    // plan nothing is changed.
    RunHandler([&] {
        if (TUrbanPlanDef* plan = Selected())
            change(*plan);
    });
}

void TFUrbanPlan::SetFileButtonsEnabled(bool on)
{
    HeightFileButton->setEnabled(on);
    WallColorFileButton->setEnabled(on);
    RoofColorFileButton->setEnabled(on);
}

void TFUrbanPlan::RefreshFromProject()
{
    TProject& p = Project();
    TBusyCursor busy;
    // The selected row is read before clear resets it and restored only if it still exists. Row 2
    // stays with three plans but is dropped when only two remain.
    const int row = PlanListBox->currentRow();
    {
        TRefreshScope scope(refreshing_);
        // The file buttons stay disabled while the list has no plan and are turned on below once
        // at least one plan is in use.
        SetFileButtonsEnabled(false);
        PlanListBox->clear();
        // The plans in use: a new project's list holds one unused entry.
        for (int i = 0; i < InUse(p.Urban.Count, p.Urban.Items); ++i)
            PlanListBox->addItem(QString::fromStdString(p.Urban.Items[size_t(i)].PlanName));
        if (row >= 0 && row < PlanListBox->count())
            PlanListBox->setCurrentRow(row);
    }
    if (InUse(p.Urban.Count, p.Urban.Items) > 0)
        SetFileButtonsEnabled(true);
    // Called after the scope closes; it opens its own scope for the controls and loads the
    // previews outside it.
    PlanListBoxClick();
}

void TFUrbanPlan::ShowPreview(QLabel* preview, const std::string& fileName)
{
    // Cleared first, so an empty name or a failed load leaves no stale picture.
    preview->clear();
    if (fileName.empty())
        return;
    const std::string path = FileInDirectory(Project().Models.Directory, fileName);
    QImage image;
    std::string error;
    // The path is looked up without regard to letter case before loading.
    if (!LoadPicture(FindFileCaseInsensitive(path), image, &error)) {
        ShowError(error.empty() ? "Cannot load " + path : error);
        return;
    }
    preview->setPixmap(QPixmap::fromImage(image));
}

void TFUrbanPlan::PlanListBoxClick()
{
    const TUrbanPlanDef* plan = Selected();
    // A default plan stands in when nothing is selected, so the controls show its defaults instead
    // of the previous plan's values.
    const TUrbanPlanDef none;
    const TUrbanPlanDef& shown = plan ? *plan : none;
    {
        TRefreshScope scope(refreshing_);
        PlanNameEdit->setText(QString::fromStdString(shown.PlanName));
        PlanHeightSourceEdit->setText(QString::fromStdString(shown.PlanHeightSource));
        PlanWallColorSourceEdit->setText(QString::fromStdString(shown.PlanWallColorSource));
        PlanRoofColorSourceEdit->setText(QString::fromStdString(shown.PlanRoofColorSource));
        ShowFloatValue(*PlanXSizeEdit, shown.PlanXSize);
        ShowFloatValue(*PlanYSizeEdit, shown.PlanYSize);
        ShowFloatValue(*PlanHeightSizeEdit, shown.PlanHeightSize);
        // A zone the list does not know shows no item rather than a wrong one.
        PlanZoneComboBox->setCurrentIndex(shown.PlanZone >= 0 && shown.PlanZone < 3 ? shown.PlanZone : -1);
    }
    // Each preview is tried even when another one fails.
    RunHandler([&] { ShowPreview(PlanHeightImage, shown.PlanHeightSource); });
    RunHandler([&] { ShowPreview(PlanWallColorImage, shown.PlanWallColorSource); });
    RunHandler([&] { ShowPreview(PlanRoofColorImage, shown.PlanRoofColorSource); });
}

void TFUrbanPlan::NewButtonClick()
{
    TProject& p = Project();
    // The list gets the new row inside a refresh scope, so any signal the addItem fires is
    // ignored.
    const size_t index = AddUrbanPlan(p.Urban);
    {
        TRefreshScope scope(refreshing_);
        PlanListBox->addItem(QString::fromStdString(p.Urban.Items[index].PlanName));
    }
    SetFileButtonsEnabled(true);
    SendForceLimitedRedraw();
}

void TFUrbanPlan::FileButtonClick(int which)
{
    TUrbanPlanDef* plan = Selected();
    // A which outside 0..2, or no selected plan, ends the click without a dialog.
    if (!plan || which < 0 || which > 2)
        return;
    TProject& p = Project();
    std::string TUrbanPlanDef::*fields[3] = {&TUrbanPlanDef::PlanHeightSource, &TUrbanPlanDef::PlanWallColorSource,
                                             &TUrbanPlanDef::PlanRoofColorSource};
    QLineEdit* edits[3] = {PlanHeightSourceEdit, PlanWallColorSourceEdit, PlanRoofColorSourceEdit};
    QLabel* previews[3] = {PlanHeightImage, PlanWallColorImage, PlanRoofColorImage};
    // The dialog opens in the models folder; an empty result means no file was chosen.
    const std::string chosen = Prompt().OpenFileName("Open", "Bitmaps (*.bmp)", p.Models.Directory);
    if (chosen.empty())
        return;
    std::string bare;
    // Only files inside the models folder are accepted. bare receives the form that is stored in
    // the plan and later joined to the models folder by ShowPreview.
    if (!FileInProjectFolder(chosen, p.Models.Directory, bare)) {
        ShowError("E0102 File path does not match project's Actor Directory");
        return;
    }
    edits[which]->setText(QString::fromStdString(CutShortString(bare)));
    // The plan takes the edit's text back, so the stored name and the shown one are the same
    // shortened string.
    plan->*fields[which] = edits[which]->text().toStdString();
    ShowPreview(previews[which], plan->*fields[which]);
}

// The project's three folders, the models folder among them (where the plan pictures are).
void TFUrbanPlan::ModelPathButtonClick() { EditProjectPaths(Project(), this); }

void TFUrbanPlan::SendForceLimitedRedraw() { BroadcastToForms(TAppMessage{WM_FORCELIMITEDREDRAW, 0, 0, 0}); }
