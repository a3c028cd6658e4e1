/*
 * Edits the project's atmosphere and lighting: seven intensity track bars, five colours, the sun's
 * altitude and azimuth, four distances and a quick-settings preset list. The kAtmosphereTracks
 * table ties each track bar to a TAtmosphereBlock field and its scale, and TrackChange and
 * AtmosphereTrackPosition convert between the two. RefreshFromProject fills every control under
 * the refreshing_ flag, then runs TrackChange on each bar so the stored intensities match the bar
 * positions. The sun picker and the spin boxes each write the project and update the other
 * control, and they flag the shadows as out of date.
 */
#include "editors/Atmosphere.h"

#include "controls/EnhTrackBar.h"
#include "controls/FloatEdit.h"
#include "controls/Hemibtn.h"
#include "controls/Hemisphere.h"
#include "editors/EditorPattern.h"
#include "project/MathUtils.h"
#include "project/Project.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

// Set at the end of the constructor and cleared by the destructor only while it still points at
// that window.
TFAtmosphere* FAtmosphere = nullptr;

// Each entry holds the field, the bar's minimum and maximum, and the divisor from bar position to
// stored value. Its order must match the texts in the constructor.
const TAtmosphereTrack kAtmosphereTracks[kAtmosphereTrackCount] = {
    {&TAtmosphereBlock::Ambient, 0, 100, 100},     {&TAtmosphereBlock::Diffuse, 0, 100, 100},
    {&TAtmosphereBlock::Blueing, 1, 200, 100},     {&TAtmosphereBlock::ShadowDepth, 0, 200, 100},
    {&TAtmosphereBlock::Glowing, 1, 200, 100},     {&TAtmosphereBlock::FogDensity, 0, 100, 101},
    {&TAtmosphereBlock::MistHeight, 0, 100, 100},
};

int AtmosphereTrackPosition(const TAtmosphereTrack& track, double field)
{
    return ClampedRound(field * track.Divisor, track.Min, track.Max);
}

namespace {

// Holds the values a quick setting replaces. The other atmosphere fields are fixed or left alone
// by ApplyQuickSetting.
struct TPreset {
    TFloatColor Sun, Sky, Horizon, Mist, Decay;
    double Ambient, Diffuse, Blueing, Glowing;
};

const TPreset kPresets[4] = {
    // Defaults: what a new project starts with.
    {{1.0f, 1.0f, 0.79f, 1.0f}, {0.55f, 0.64f, 1.0f, 1.0f}, {0.8f, 0.89f, 1.0f, 1.0f}, {0.96f, 0.96f, 1.0f, 1.0f},
     {0.25f, 0.51f, 1.0f, 1.0f}, 0.24, 0.92, 0.6, 0.42},
    // Azure Blue
    {{1.0f, 1.0f, 0.79f, 1.0f}, {0.7f, 0.85f, 0.98f, 1.0f}, {0.05f, 0.43f, 0.85f, 1.0f}, {0.96f, 0.96f, 1.0f, 1.0f},
     {0.41f, 0.5f, 1.0f, 1.0f}, 0.24, 0.92, 0.29, 0.42},
    // Dark Blue
    {{1.0f, 1.0f, 0.79f, 1.0f}, {0.59f, 0.64f, 0.73f, 1.0f}, {0.0f, 0.18f, 0.42f, 1.0f}, {0.96f, 0.96f, 1.0f, 1.0f},
     {0.33f, 0.5f, 1.0f, 1.0f}, 0.24, 0.92, 0.29, 0.42},
    // Poloroid Blue
    {{1.0f, 1.0f, 0.79f, 1.0f}, {0.79f, 0.79f, 1.0f, 1.0f}, {0.0f, 0.17f, 0.44f, 1.0f}, {0.96f, 0.96f, 1.0f, 1.0f},
     {0.31f, 0.38f, 0.62f, 1.0f}, 0.24, 0.92, 0.29, 1.57},
};

// One decimal, with the given lower bound and a shared upper bound.
TFloatEdit* DistanceEdit(QWidget* parent, double min)
{
    auto* e = new TFloatEdit(parent);
    e->SetDigits(1);
    e->SetMin(min);
    e->SetMax(99999999.9);
    return e;
}

THemisphereButton* ColourButton(QWidget* parent)
{
    auto* b = new THemisphereButton(parent);
    b->setFixedSize(32, 32);
    return b;
}

} // namespace

void ApplyQuickSetting(TProject& project, int item)
{
    // Any item outside 1..3, including -1, falls back to the defaults.
    const TPreset& p = kPresets[item >= 1 && item <= 3 ? item : 0];
    TAtmosphereBlock& a = project.Atmosphere;
    project.Lighting.PrimaryLightColor = p.Sun;
    a.SkyColor = p.Sky;
    a.HorizonColor = p.Horizon;
    a.FogColor = p.Mist;
    a.DecayColor = p.Decay;
    a.Ambient = p.Ambient;
    a.Diffuse = p.Diffuse;
    a.Blueing = p.Blueing;
    a.Glowing = p.Glowing;
    // These three values are the same for every preset. Ceiling, Floor, FogDensity, MistHeight and
    // the sun's angles are left unchanged.
    a.ShadowDepth = 0.5;
    a.Distance = 250.0;
    a.Infinity = 10000.0;
}

TFAtmosphere::TFAtmosphere(QWidget* parent) : TFBaseForm(parent)
{
    setWindowTitle(QStringLiteral("Atmosphere Editor"));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    // Intensities.
    auto* effects = new QGroupBox(QStringLiteral("Atmospheric Effects"), this);
    auto* eg = new QVBoxLayout(effects);
    eg->setSpacing(2);
    // Each text names its intensity and says what it does: it stands above its track bar.
    const char* texts[kAtmosphereTrackCount] = {
        "Background lighting.  Controls the intensity of light scattered by the atmosphere and clouds",
        "Direct light.  This controls the intensity of direct sunlight.",
        "Atmospheric scatter.  This controls the blue appearance of the sky.",
        "Shadow Depth.  Controls the intensity of cast shadows",
        "Atmospheric glow.  Glow effects cause simple haze and clouds to glare near the sun",
        "Mist Density.  Simulates atmospheric dust or water haze and gives a glow around the sun",
        "Mist Height.  The height of the mist layer relative to the atmosphere top and bottom",
    };
    for (int i = 0; i < kAtmosphereTrackCount; ++i) {
        auto* bar = new TEnhTrackBar(effects);
        bar->setOrientation(Qt::Horizontal);
        // The range comes from the table, so position 0 is unreachable on bars whose minimum is 1.
        bar->setRange(kAtmosphereTracks[i].Min, kAtmosphereTracks[i].Max);
        bar->setToolTip(QString::fromUtf8(texts[i]));
        auto* edit = new QLineEdit(effects);
        // The box only shows the raw bar position written by TrackChange, never the scaled value.
        edit->setReadOnly(true);
        edit->setFixedWidth(48);
        auto* text = new QLabel(QString::fromUtf8(texts[i]), effects);
        text->setWordWrap(true);
        text->setMinimumWidth(340);
        auto* row = new QHBoxLayout;
        row->addWidget(bar);
        row->addWidget(edit);
        if (i > 0)
            eg->addSpacing(8);
        eg->addWidget(text);
        eg->addLayout(row);
        tracks_[i] = bar;
        trackEdits_[i] = edit;
        // Bars moved by RefreshFromProject also land here, since TrackChange does not check
        // refreshing_.
        connect(bar, &QSlider::valueChanged, this, [this, i] { RunEdit([this, i] { TrackChange(i); }); });
    }
    // Each named member aliases the slot of the same order in kAtmosphereTracks.
    AmbientLight = tracks_[0], DiffuseLight = tracks_[1], BlueingLight = tracks_[2], ShadowDepth = tracks_[3];
    GlowingLight = tracks_[4], MistLevel = tracks_[5], MistHeight = tracks_[6];
    AmbientLightEdit = trackEdits_[0], DiffuseLightEdit = trackEdits_[1], BlueingLightEdit = trackEdits_[2];
    ShadowDepthEdit = trackEdits_[3], GlowingLightEdit = trackEdits_[4], MistEdit = trackEdits_[5];
    MistHeightEdit = trackEdits_[6];
    left->addWidget(effects);

    // Colours.
    auto* colours = new QGroupBox(QStringLiteral("Colors"), this);
    auto* cg = new QGridLayout(colours);
    SkyColorButton = ColourButton(colours);
    HorizonColorButton = ColourButton(colours);
    FogColorButton = ColourButton(colours);
    DecayButton = ColourButton(colours);
    PrimaryLightButton = ColourButton(colours);
    const struct {
        THemisphereButton* button;
        const char* caption;
        const char* text;
    } colourRows[] = {
        {SkyColorButton, "Sky", "This is the base color for the sky - either black (space) or light blues give best results"},
        {HorizonColorButton, "Horizon", "The color that that the atmosphere will tend towards at the horizon from light scatter"},
        {FogColorButton, "Mist", "Color of simple haze.  Normal dust/water would use white/ grey, or pink for a desert storm"},
        {DecayButton, "Decay", "Used for fine control of the light decay profile.  Generally set this to a similar value to the horizon"},
        {PrimaryLightButton, "Sun", "The color of the sun or local star"},
    };
    int row = 0;
    for (const auto& r : colourRows) {
        // The caption also serves as the button's tooltip, next to the longer label text.
        r.button->setToolTip(QString::fromUtf8(r.caption));
        auto* text = new QLabel(QString::fromUtf8(r.text), colours);
        text->setWordWrap(true);
        cg->addWidget(r.button, row, 0);
        cg->addWidget(new QLabel(QString::fromUtf8(r.caption), colours), row, 1);
        cg->addWidget(text, row, 2);
        ++row;
    }
    left->addWidget(colours);

    // The field is looked up from Project() at each click rather than bound once, so after the
    // project changes the button edits the current project's colour.
    auto colour = [this](THemisphereButton* button, std::function<TFloatColor&(TProject&)> field) {
        connect(button, &THemisphereButton::OnClick, this,
                [this, button, field] { RunEdit([&] { PickColour(button, field(Project())); }); });
    };
    colour(SkyColorButton, [](TProject& p) -> TFloatColor& { return p.Atmosphere.SkyColor; });
    colour(HorizonColorButton, [](TProject& p) -> TFloatColor& { return p.Atmosphere.HorizonColor; });
    colour(FogColorButton, [](TProject& p) -> TFloatColor& { return p.Atmosphere.FogColor; });
    colour(DecayButton, [](TProject& p) -> TFloatColor& { return p.Atmosphere.DecayColor; });
    colour(PrimaryLightButton, [](TProject& p) -> TFloatColor& { return p.Lighting.PrimaryLightColor; });

    // Sun position.
    auto* sun = new QGroupBox(QStringLiteral("Sun Position"), this);
    auto* sg = new QGridLayout(sun);
    LightHemisphere = new THemisphere(sun);
    LightHemisphere->setFixedSize(150, 300);
    LightAltSpinEdit = new QSpinBox(sun);
    LightAltSpinEdit->setRange(0, 90);
    LightAzSpinEdit = new QSpinBox(sun);
    LightAzSpinEdit->setRange(0, 359);
    sg->addWidget(LightHemisphere, 0, 0, 1, 2);
    sg->addWidget(new QLabel(QStringLiteral("Altitude Angle"), sun), 1, 0);
    sg->addWidget(LightAltSpinEdit, 1, 1);
    sg->addWidget(new QLabel(QStringLiteral("Azimuth Angle"), sun), 2, 0);
    sg->addWidget(LightAzSpinEdit, 2, 1);
    right->addWidget(sun);
    // Each pair of handlers keeps the picker and its spin box in step. SunAltitudeFromPicker and
    // its siblings return early while refreshing_ is set.
    connect(LightHemisphere, &THemisphere::OnAltChange, this, [this] { RunHandler([this] { SunAltitudeFromPicker(); }); });
    connect(LightHemisphere, &THemisphere::OnAzChange, this, [this] { RunHandler([this] { SunAzimuthFromPicker(); }); });
    connect(LightAltSpinEdit, &QSpinBox::valueChanged, this, [this] { RunHandler([this] { SunAltitudeFromSpin(); }); });
    connect(LightAzSpinEdit, &QSpinBox::valueChanged, this, [this] { RunHandler([this] { SunAzimuthFromSpin(); }); });

    // Distances of the atmosphere model.
    auto* advanced = new QGroupBox(QStringLiteral("Advanced Parameters"), this);
    auto* ag = new QGridLayout(advanced);
    CeilingFloatEdit = DistanceEdit(advanced, 0);
    FloorFloatEdit = DistanceEdit(advanced, -100000);
    DistanceFloatEdit = DistanceEdit(advanced, 0);
    InfinityFloatEdit = DistanceEdit(advanced, 0);
    const struct {
        TFloatEdit* edit;
        const char* caption;
        double TAtmosphereBlock::*field;
    } distances[] = {
        {CeilingFloatEdit, "Ceiling (top of the atmosphere)", &TAtmosphereBlock::Ceiling},
        {FloorFloatEdit, "Floor (bottom of the atmosphere)", &TAtmosphereBlock::Floor},
        {DistanceFloatEdit, "Distance (rate of the sky to horizon transition)", &TAtmosphereBlock::Distance},
        {InfinityFloatEdit, "Infinity (nominal distance to the sky)", &TAtmosphereBlock::Infinity},
    };
    row = 0;
    for (const auto& d : distances) {
        ag->addWidget(new QLabel(QString::fromUtf8(d.caption), advanced), row, 0);
        ag->addWidget(d.edit, row, 1);
        ++row;
        // The edit and the member pointer are copied into the handler, so each edit writes its own
        // field.
        connect(d.edit, &QLineEdit::textChanged, this, [this, edit = d.edit, field = d.field] {
            RunHandler([&] {
                // ShowFloatValue in RefreshFromProject also changes the text. The guard keeps that
                // from marking the project changed.
                if (refreshing_)
                    return;
                ProjectChanged();
                Project().Atmosphere.*field = edit->Value();
            });
        });
    }
    right->addWidget(advanced);

    auto* quick = new QGroupBox(QStringLiteral("Quick Settings"), this);
    auto* qg = new QVBoxLayout(quick);
    QuickSettingsCombo = new QComboBox(quick);
    // The item order must match kPresets, because the combo index is used as the preset index.
    QuickSettingsCombo->addItems({QStringLiteral("Defaults"), QStringLiteral("Azure Blue"), QStringLiteral("Dark Blue"),
                                  QStringLiteral("Poloroid Blue")});
    QuickSettingsCombo->setCurrentIndex(0);
    qg->addWidget(QuickSettingsCombo);
    right->addWidget(quick);
    right->addStretch();
    // activated is emitted only for a user choice, and also when the same item is picked again,
    // which reapplies that preset.
    connect(QuickSettingsCombo, &QComboBox::activated, this, [this](int item) { RunEdit([&] { QuickSettingsComboChange(item); }); });

    // The window keeps the size its layout asks for and cannot be resized.
    setFixedSize(sizeHint());
    FAtmosphere = this;
}

TFAtmosphere::~TFAtmosphere()
{
    if (FAtmosphere == this)
        FAtmosphere = nullptr;
}

void TFAtmosphere::RefreshFromProject()
{
    TProject& p = Project();
    {
        TRefreshScope scope(refreshing_);
        const TAtmosphereBlock& a = p.Atmosphere;
        SkyColorButton->SetFaceColor(ColorRefToQColor(FaceColorRef(a.SkyColor)));
        HorizonColorButton->SetFaceColor(ColorRefToQColor(FaceColorRef(a.HorizonColor)));
        FogColorButton->SetFaceColor(ColorRefToQColor(FaceColorRef(a.FogColor)));
        DecayButton->SetFaceColor(ColorRefToQColor(FaceColorRef(a.DecayColor)));
        PrimaryLightButton->SetFaceColor(ColorRefToQColor(FaceColorRef(p.Lighting.PrimaryLightColor)));
        // A setValue that clamps or rounds changes the bar, but the scaled field is only written
        // back by the TrackChange loop that follows.
        for (int i = 0; i < kAtmosphereTrackCount; ++i)
            tracks_[i]->setValue(AtmosphereTrackPosition(kAtmosphereTracks[i], a.*kAtmosphereTracks[i].Field));
        // Altitude is clamped to 0..90, the spin box's own range. Azimuth is only rounded here and
        // then limited by each control.
        const int altitude = ClampedRound(p.Lighting.LightAltitude, 0, 90);
        const int azimuth = ClampedRound(p.Lighting.LightAzimuth, -1, 100000);
        LightHemisphere->SetAltitude(altitude);
        LightHemisphere->SetAzimuth(azimuth);
        LightAltSpinEdit->setValue(altitude);
        LightAzSpinEdit->setValue(azimuth);
        ShowFloatValue(*CeilingFloatEdit, a.Ceiling);
        ShowFloatValue(*FloorFloatEdit, a.Floor);
        ShowFloatValue(*DistanceFloatEdit, a.Distance);
        ShowFloatValue(*InfinityFloatEdit, a.Infinity);
    }
    // The intensities then hold what their track bars show.
    for (int i = 0; i < kAtmosphereTrackCount; ++i)
        TrackChange(i);
}

void TFAtmosphere::TrackChange(int index)
{
    const int position = tracks_[index]->value();
    trackEdits_[index]->setText(QString::number(position));
    const TAtmosphereTrack& t = kAtmosphereTracks[index];
    // The stored value is position divided by divisor, so ShadowDepth at 150 gives 1.5.
    Project().Atmosphere.*t.Field = double(position) / t.Divisor;
}

void TFAtmosphere::PickColour(THemisphereButton* button, TFloatColor& field)
{
    uint32_t chosen = 0;
    // The picker starts from the stored colour. If it is cancelled, the field and the button stay
    // as they were.
    if (!ChooseEditorColour(FaceColorRef(field), chosen))
        return;
    field = ColorRefToFloat(chosen);
    // The button shows the stored value after conversion, not the raw picked colour.
    button->SetFaceColor(ColorRefToQColor(FaceColorRef(field)));
}

void TFAtmosphere::SunAltitudeFromPicker()
{
    if (refreshing_)
        return;
    ProjectChanged();
    TProject& p = Project();
    p.Lighting.LightAltitude = LightHemisphere->Altitude();
    LightAltSpinEdit->setValue(LightHemisphere->Altitude());
    // Moving the sun makes existing shadows stale. Setting the spin box then runs
    // SunAltitudeFromSpin with the same value.
    p.ShadowsOutOfDate = 1;
}

void TFAtmosphere::SunAzimuthFromPicker()
{
    if (refreshing_)
        return;
    ProjectChanged();
    TProject& p = Project();
    p.Lighting.LightAzimuth = LightHemisphere->Azimuth();
    // Setting the spin box then runs SunAzimuthFromSpin, which also stores the value and marks the
    // shadows stale.
    LightAzSpinEdit->setValue(LightHemisphere->Azimuth());
    p.ShadowsOutOfDate = 1;
}

void TFAtmosphere::SunAltitudeFromSpin()
{
    if (refreshing_)
        return;
    ProjectChanged();
    TProject& p = Project();
    p.Lighting.LightAltitude = LightAltSpinEdit->value();
    // This updates the picker to the spin box's value.
    LightHemisphere->SetAltitude(LightAltSpinEdit->value());
    p.ShadowsOutOfDate = 1;
}

void TFAtmosphere::SunAzimuthFromSpin()
{
    if (refreshing_)
        return;
    ProjectChanged();
    TProject& p = Project();
    p.Lighting.LightAzimuth = LightAzSpinEdit->value();
    // This updates the picker to the spin box's value.
    LightHemisphere->SetAzimuth(LightAzSpinEdit->value());
    p.ShadowsOutOfDate = 1;
}

void TFAtmosphere::QuickSettingsComboChange(int item)
{
    ApplyQuickSetting(Project(), item);
    // Refreshing shows the preset's values and rounds the intensities to the track bar steps.
    RefreshFromProject();
}
