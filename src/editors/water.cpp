/*
 * Builds the water editor window and binds each control to a field of the project's Water block.
 * RefreshFromProject fills every control from the project inside a refresh scope, limiting values
 * to what the controls can show. The handlers then write through Write, which ignores changes made
 * during that fill, marks the project modified and applies the change to Project().Water. The two
 * colour buttons open the colour dialog through PickColour and store the chosen colour as floats
 * in the water surface material.
 */
#include "editors/water.h"

#include "controls/FloatEdit.h"
#include "controls/Hemibtn.h"
#include "controls/Hemisphere.h"
#include "editors/EditorPattern.h"
#include "project/MathUtils.h"
#include "project/Project.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>


TFWater* FWater = nullptr;

namespace {

// Digits 0 shows whole numbers; the field's own range check uses min and max.
TFloatEdit* NumberField(QWidget* parent, double min, double max)
{
    auto* e = new TFloatEdit(parent);
    e->SetDigits(0);
    e->SetMin(min);
    e->SetMax(max);
    return e;
}

// Spin box from 0 to max with a tooltip hint; QSpinBox clamps any value set outside that range.
QSpinBox* SpinEdit(QWidget* parent, int max, const char* hint)
{
    auto* s = new QSpinBox(parent);
    s->setRange(0, max);
    s->setToolTip(QString::fromUtf8(hint));
    return s;
}

} // namespace

TFWater::TFWater(QWidget* parent) : TFBaseForm(parent)
{
    setWindowTitle(QStringLiteral("Water Editor"));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    auto* waves = new QGroupBox(QStringLiteral("Waves"), this);
    auto* wg = new QGridLayout(waves);
    WaveDirectionHemisphere = new THemisphere(waves);
    // Only the azimuth is editable; the wind direction has no altitude.
    WaveDirectionHemisphere->SetAzimuthOnly(true);
    WaveDirectionHemisphere->setFixedSize(150, 150);
    WaveDirectionHemisphere->setToolTip(QStringLiteral("Wavesfront will be at rightangles"));
    WaveHeightSpinEdit = SpinEdit(waves, 1000, "Wave height (top to bottom)");
    WaterWavelengthSpinEdit = SpinEdit(waves, 1000, "Distance between wavetops");
    wg->addWidget(new QLabel(QStringLiteral("Wind Direction"), waves), 0, 0, 1, 2);
    wg->addWidget(WaveDirectionHemisphere, 1, 0, 1, 2);
    wg->addWidget(new QLabel(QStringLiteral("Height"), waves), 2, 0);
    wg->addWidget(WaveHeightSpinEdit, 2, 1);
    wg->addWidget(new QLabel(QStringLiteral("Wavelength"), waves), 3, 0);
    wg->addWidget(WaterWavelengthSpinEdit, 3, 1);
    left->addWidget(waves);

    auto* turbulence = new QGroupBox(QStringLiteral("Turbulence"), this);
    auto* tg = new QGridLayout(turbulence);
    WaterTurbulanceSpinEdit = SpinEdit(turbulence, 100, "Water turbulence colouring");
    GPlaneSeed = NumberField(turbulence, 0, 32767);
    GFreqSeed = NumberField(turbulence, 100, 65536);
    tg->addWidget(new QLabel(QStringLiteral("Water Turbulence"), turbulence), 0, 0);
    tg->addWidget(WaterTurbulanceSpinEdit, 0, 1);
    tg->addWidget(new QLabel(QStringLiteral("Seed (plane)"), turbulence), 1, 0);
    tg->addWidget(GPlaneSeed, 1, 1);
    tg->addWidget(new QLabel(QStringLiteral("(Frequency)"), turbulence), 2, 0);
    tg->addWidget(GFreqSeed, 2, 1);
    left->addWidget(turbulence);

    auto* surface = new QGroupBox(QStringLiteral("Surface"), this);
    auto* sg = new QGridLayout(surface);
    auto* colours = new QGroupBox(QStringLiteral("Colours"), surface);
    auto* cg = new QGridLayout(colours);
    WaterPrimary = new THemisphereButton(colours);
    WaterPrimary->setFixedSize(32, 32);
    WaterSecondary = new THemisphereButton(colours);
    WaterSecondary->setFixedSize(32, 32);
    auto* colourText = new QLabel(QStringLiteral("Water reflectance color change.  These values determine how water absorbs light "
                                                 "when reflected from the surface.  Normally set both to dark grey or black."),
                                  colours);
    colourText->setWordWrap(true);
    colourText->setMinimumWidth(280);
    cg->addWidget(WaterPrimary, 0, 0);
    cg->addWidget(WaterSecondary, 0, 1);
    cg->addWidget(colourText, 1, 0, 1, 2);
    sg->addWidget(colours, 0, 0, 1, 3);
    WaterRoughness = NumberField(surface, 0, 9999);
    WaterRoughness->setToolTip(QStringLiteral("Non-wave roughness"));
    WaterShininess = NumberField(surface, 0, 100);
    WaterSpecularity = NumberField(surface, 0, 100);
    WaterEmission = NumberField(surface, 0, 100);
    WaterEmission->setToolTip(QStringLiteral("Increase in atmospheric glow reflected from water"));
    // A field's caption, the field, and where the caption alone does not say it, what it does.
    const struct {
        const char* caption;
        TFloatEdit* edit;
        const char* text;
    } fields[] = {{"Roughness", WaterRoughness, "Non-wave roughness"},
                  {"Shininess", WaterShininess, nullptr},
                  {"Specularity", WaterSpecularity, nullptr},
                  {"Glow", WaterEmission, "Increase in atmospheric glow reflected from water"}};
    // Row 0 holds the colours box, so the fields start at row 1.
    int row = 1;
    for (const auto& f : fields) {
        sg->addWidget(new QLabel(QString::fromUtf8(f.caption), surface), row, 0);
        sg->addWidget(f.edit, row, 1);
        if (f.text) {
            auto* text = new QLabel(QString::fromUtf8(f.text), surface);
            text->setWordWrap(true);
            sg->addWidget(text, row, 2);
        }
        ++row;
    }
    // Column 2, which holds the explanations, takes any extra width.
    sg->setColumnStretch(2, 1);
    right->addWidget(surface);
    right->addStretch();

    // The azimuth is stored as the hemisphere reports it, with no rounding.
    connect(WaveDirectionHemisphere, &THemisphere::OnAzChange, this,
            [this] { Write([this](TWaterBlock& w) { w.WindDirection = WaveDirectionHemisphere->Azimuth(); }); });
    // Only the azimuth counts: the altitude always returns to the rim.
    connect(WaveDirectionHemisphere, &THemisphere::OnAltChange, this, [this] { WaveDirectionHemisphere->SetAltitude(90); });
    // valueChanged also fires on the setValue calls in RefreshFromProject; Write drops those.
    connect(WaveHeightSpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Write([v](TWaterBlock& w) { w.WaveHeight = v; }); });
    connect(WaterWavelengthSpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Write([v](TWaterBlock& w) { w.WaveLength = v; }); });
    connect(WaterTurbulanceSpinEdit, &QSpinBox::valueChanged, this,
            [this](int v) { Write([v](TWaterBlock& w) { w.WaterTurbulance = v; }); });
    // The seeds are stored rounded to whole numbers, as is Shininess below; Roughness, Specularity
    // and Emission keep the field's value.
    connect(GPlaneSeed, &QLineEdit::textChanged, this, [this] { Write([this](TWaterBlock& w) { w.GPlaneSeed = Round(GPlaneSeed->Value()); }); });
    connect(GFreqSeed, &QLineEdit::textChanged, this, [this] { Write([this](TWaterBlock& w) { w.GFreqSeed = Round(GFreqSeed->Value()); }); });
    connect(WaterRoughness, &QLineEdit::textChanged, this,
            [this] { Write([this](TWaterBlock& w) { w.Surface.Roughness = WaterRoughness->Value(); }); });
    connect(WaterShininess, &QLineEdit::textChanged, this,
            [this] { Write([this](TWaterBlock& w) { w.Surface.Shininess = Round(WaterShininess->Value()); }); });
    connect(WaterSpecularity, &QLineEdit::textChanged, this,
            [this] { Write([this](TWaterBlock& w) { w.Surface.Specularity = WaterSpecularity->Value(); }); });
    connect(WaterEmission, &QLineEdit::textChanged, this,
            [this] { Write([this](TWaterBlock& w) { w.Surface.Emission = WaterEmission->Value(); }); });
    // Colour picks run through RunEdit, so an exception becomes an error box and the project is
    // marked modified afterwards.
    connect(WaterPrimary, &THemisphereButton::OnClick, this, [this] { RunEdit([this] { PickColour(WaterPrimary, true); }); });
    connect(WaterSecondary, &THemisphereButton::OnClick, this, [this] { RunEdit([this] { PickColour(WaterSecondary, false); }); });

    // Fixed at the layout's preferred size once all widgets exist, so the window cannot be
    // resized.
    setFixedSize(sizeHint());
    FWater = this;
}

TFWater::~TFWater()
{
    if (FWater == this)
        FWater = nullptr;
}

template <class F>
void TFWater::Write(F&& change)
{
    // Set during RefreshFromProject; returning here keeps the fill from writing values back or
    // marking the project modified.
    if (refreshing_)
        return;
    ProjectChanged();
    // RunHandler turns an exception from Project() or from the change into an error box.
    RunHandler([&] { change(Project().Water); });
}

void TFWater::RefreshFromProject()
{
    TProject& p = Project(); // EInitError without a project
    TBusyCursor busy;
    TRefreshScope scope(refreshing_);
    const TWaterBlock& w = p.Water;
    // Wave values are rounded and limited to 0..1000 for the spin boxes: 1500.7 shows as 1000,
    // 12.4 as 12 and NaN as 0. The stored value is not changed.
    WaveHeightSpinEdit->setValue(ClampedRound(w.WaveHeight, 0, 1000));
    WaterWavelengthSpinEdit->setValue(ClampedRound(w.WaveLength, 0, 1000));
    WaveDirectionHemisphere->SetAzimuth(w.WindDirection);
    // The altitude is put on the rim after the azimuth, matching the handler that keeps it there.
    WaveDirectionHemisphere->SetAltitude(90);
    WaterTurbulanceSpinEdit->setValue(w.WaterTurbulance);
    // Values are limited to each field's range for display only; for example, a plane seed of
    // 40000 shows as 32767.
    ShowFloatValue(*GPlaneSeed, w.GPlaneSeed);
    ShowFloatValue(*GFreqSeed, w.GFreqSeed);
    ShowFloatValue(*WaterRoughness, w.Surface.Roughness);
    ShowFloatValue(*WaterShininess, w.Surface.Shininess);
    ShowFloatValue(*WaterSpecularity, w.Surface.Specularity);
    ShowFloatValue(*WaterEmission, w.Surface.Emission);
    // Float colours become 24-bit values and then QColors for the button faces.
    WaterPrimary->SetFaceColor(ColorRefToQColor(FaceColorRef(w.Surface.PrimaryColor)));
    WaterSecondary->SetFaceColor(ColorRefToQColor(FaceColorRef(w.Surface.SecondaryColor)));
}

void TFWater::PickColour(THemisphereButton* button, bool primary)
{
    uint32_t chosen = 0;
    // The dialog starts at the button's current face; Cancel leaves both the button and the
    // project unchanged.
    if (!ChooseEditorColour(QColorToColorRef(button->FaceColor()), chosen))
        return;
    // The button face is updated before the project, from the same 24-bit value.
    button->SetFaceColor(ColorRefToQColor(chosen));
    TSurfaceMaterial& m = Project().Water.Surface;
    (primary ? m.PrimaryColor : m.SecondaryColor) = ColorRefToFloat(chosen);
}
