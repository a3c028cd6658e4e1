/*
 * Implements the editor helpers declared alongside. It covers conversion between 24-bit colour
 * values and QColor, the colour dialog reached through the prompt interface, rounding and limiting
 * of stored values for display, the busy cursor, and the error box used by RunHandler.
 */
#include "editors/EditorPattern.h"

#include "controls/FloatEdit.h"
#include "project/Messages.h"

#include <algorithm>
#include <cmath>

// Red sits in the low byte and blue in bits 16..23, so 0x0000FF is pure red.
QColor ColorRefToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

uint32_t QColorToColorRef(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

bool ChooseEditorColour(uint32_t start, uint32_t& chosen)
{
    int colour = static_cast<int>(start & 0xFFFFFF);
    if (!Prompt().ChooseColor(colour))
        return false;
    chosen = static_cast<uint32_t>(colour) & 0xFFFFFF;
    return true;
}

int ClampedRound(double value, int lo, int hi)
{
    if (std::isnan(value))
        return lo;
    // Clamping comes before rounding, so the int cast never leaves lo..hi: 1000.6 with hi 1000
    // gives 1000.
    const double r = std::nearbyint(std::clamp(value, double(lo), double(hi)));
    return static_cast<int>(r);
}

void ShowFloatValue(TFloatEdit& edit, double value)
{
    if (std::isnan(value))
        value = 0.0;
    value = std::clamp(value, edit.Min(), edit.Max());
    edit.setText(FloatEditFormat(value, edit.Digits(), edit.DecimalSeparator()));
}

TBusyCursor::TBusyCursor() { StatusSink().SetBusyCursor(true); }
TBusyCursor::~TBusyCursor() { StatusSink().SetBusyCursor(false); }

void ReportHandlerError(const char* what) { ShowError(what ? what : "Unexpected error"); }
