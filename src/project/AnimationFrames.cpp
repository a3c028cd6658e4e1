/*
 * Applies one frame of an animation script to the project: an INI file whose "Path Data" section
 * holds colon-separated fields under FRAME-n, LIGHT-n and CLOUDS-n. These fields set the camera,
 * the sun and atmosphere, and the first cloud layer. ApplyAnimationFrame converts and checks every
 * field before it assigns any, so a Malformed frame leaves the project as it was. A camera key
 * without nine fields makes the frame Missing, while light or cloud keys of another length are
 * simply passed over.
 */
#include "project/AnimationFrames.h"

#include "project/MathUtils.h"
#include "project/StrStuff.h"

#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr const char* kSection = "Path Data";

// An absent key reads as an empty value; when SplitWords gives nothing, the result is an empty
// list, which fails each caller's size check.
std::vector<std::string> Fields(const TIniFile& script, const std::string& key)
{
    auto words = SplitWords(script.ReadString(kSection, key, ""), ":");
    return words ? *words : std::vector<std::string>{};
}

// Fields first .. first + count - 1 as reals into out (indexed like the fields).
bool Reals(const std::vector<std::string>& fields, double* out, size_t first, size_t count)
{
    // fields must hold at least first + count entries and out as many slots, since out[i] takes
    // field i. Reals(light, sun, 4, 5) fills sun[4]..sun[8] and leaves sun[2] and sun[3], the
    // colour fields, at zero.
    for (size_t i = first; i < first + count; ++i) {
        auto v = ParseReal(fields[i]);
        if (!v)
            return false;
        out[i] = *v;
    }
    return true;
}

std::optional<uint32_t> ColourValue(const std::string& text)
{
    auto v = ParseInteger(text, false);
    // Negative numbers are refused. 16777217 (0x1000001) passes and keeps only 0x000001.
    if (!v || *v < 0)
        return std::nullopt;
    // Bits above the 24 of a colour are dropped, as the colour conversion does.
    return static_cast<uint32_t>(*v) & 0xFFFFFFu;
}

} // namespace

TProject::TFrameResult ApplyAnimationFrame(const TIniFile& script, int frame, TProject& project)
{
    using R = TProject::TFrameResult;
    const std::string n = std::to_string(frame);

    const std::vector<std::string> camera = Fields(script, "FRAME-" + n);
    // Fields 0..2 are the eye and 3..5 the target in geographic coordinates; 6..8 are the three
    // path values.
    if (camera.size() != 9)
        return R::Missing;
    std::array<double, 9> cam{};
    if (!Reals(camera, cam.data(), 0, 9))
        return R::Malformed;
    // The camera is stored in singles: a position beyond their range is no position.
    const TVector3 eye = project.GeoToWorld({cam[0], cam[1], cam[2]});
    const TVector3 target = project.GeoToWorld({cam[3], cam[4], cam[5]});
    // Checked before anything is assigned, so a frame whose camera falls outside the single range
    // changes nothing.
    for (float v : {eye.X, eye.Y, eye.Z, target.X, target.Y, target.Z})
        if (!std::isfinite(v))
            return R::Malformed;

    const std::vector<std::string> light = Fields(script, "LIGHT-" + n);
    const bool hasLight = light.size() == 9;
    std::array<double, 9> sun{};
    uint32_t sky = 0, horizon = 0;
    if (hasLight) {
        auto skyValue = ColourValue(light[2]);
        auto horizonValue = ColourValue(light[3]);
        // Fields 2 and 3 are colours, so the reals are read in two runs: 0..1 for the sun's
        // altitude and azimuth, and 4..8 for the atmosphere values.
        if (!Reals(light, sun.data(), 0, 2) || !skyValue || !horizonValue || !Reals(light, sun.data(), 4, 5))
            return R::Malformed;
        sky = *skyValue;
        horizon = *horizonValue;
    }

    const std::vector<std::string> clouds = Fields(script, "CLOUDS-" + n);
    const bool hasClouds = clouds.size() == 5 && !project.Clouds.Items.empty();
    std::array<double, 5> offsets{};
    std::array<int32_t, 3> cloudInts{};
    // Five cloud fields are checked even when the project has no cloud layer to take them, so a
    // malformed CLOUDS key still fails the frame.
    if (clouds.size() == 5) {
        if (!Reals(clouds, offsets.data(), 0, 2))
            return R::Malformed;
        for (size_t i = 0; i < 3; ++i) {
            auto v = ParseInteger(clouds[2 + i], false);
            if (!v)
                return R::Malformed;
            cloudInts[i] = *v;
        }
    }

    // Everything converted: apply.
    project.Camera.Eye = eye;
    project.Camera.Target = target;
    project.Camera.PathValue1 = cam[6];
    project.Camera.PathValue2 = cam[7];
    project.Camera.PathValue3 = cam[8];
    if (hasLight) {
        // A light key flags the shadows as out of date; frames without one leave the flag alone.
        project.ShadowsOutOfDate = 1;
        project.Lighting.LightAltitude = sun[0];
        project.Lighting.LightAzimuth = sun[1];
        project.Atmosphere.SkyColor = ColorRefToFloat(sky);
        project.Atmosphere.HorizonColor = ColorRefToFloat(horizon);
        project.Atmosphere.Ambient = sun[4];
        project.Atmosphere.Diffuse = sun[5];
        project.Atmosphere.Blueing = sun[6];
        project.Atmosphere.Glowing = sun[7];
        project.Atmosphere.ShadowDepth = sun[8];
    }
    if (hasClouds) {
        TCloud& c = project.Clouds.Items[0];
        c.XOffset = offsets[0];
        c.YOffset = offsets[1];
        c.Cover = cloudInts[0];
        c.Density = cloudInts[1];
        c.Size = cloudInts[2];
    }
    return R::Applied;
}

TProject::TFrameResult TProject::LoadAnimationFrame(const std::string& fileName, int frame)
{
    TIniFile script;
    // A file that cannot be loaded reports Missing, the same as an absent frame.
    if (!script.LoadFromFile(fileName))
        return TFrameResult::Missing;
    return ApplyAnimationFrame(script, frame, *this);
}
