/*
 * Defines the named palette colours as lazily built statics. Each accessor returns a reference to
 * one DynamicColor, created on its first call and kept for the program's life, so callers may hold
 * the reference.
 */
#include "app/Palette.h"

namespace {

// Components are fractions from 0 to 1, with alpha defaulting to opaque.
QColor rgb(float r, float g, float b, float a = 1.0f)
{
    return QColor::fromRgbF(r, g, b, a);
}

// A grey of level w with alpha a: white(0, 0.12f) is black at 12 percent, white(1, 0.5f) is white
// at half strength.
QColor white(float w, float a)
{
    return QColor::fromRgbF(w, w, w, a);
}

} // namespace

namespace Palette {

DynamicColor dynamic(const QColor &light, const QColor &dark)
{
    // The arguments are passed to DynamicColor in reverse order, dark first, so the table below
    // can list light before dark.
    return DynamicColor(dark, light);
}

// Each use expands to an accessor with a function-local static, which the language initialises
// exactly once even with concurrent first callers.
#define VOREZARA_COLOR(name, light, dark)                                                          \
    const DynamicColor &name()                                                                     \
    {                                                                                              \
        static const DynamicColor color = dynamic(light, dark);                                    \
        return color;                                                                              \
    }

VOREZARA_COLOR(background, rgb(1, 1, 1), rgb(0.075f, 0.085f, 0.085f))
VOREZARA_COLOR(text, rgb(0.125f, 0.149f, 0.129f), white(0.92f, 1))
VOREZARA_COLOR(strongText, rgb(0.06f, 0.08f, 0.07f), white(1, 1))
VOREZARA_COLOR(muted, rgb(0.42f, 0.45f, 0.42f), white(1, 0.5f))
VOREZARA_COLOR(faint, rgb(0.62f, 0.64f, 0.62f), white(1, 0.28f))
VOREZARA_COLOR(accent, rgb(0.22f, 0.39f, 0.27f), rgb(0.67f, 0.91f, 0.66f))
VOREZARA_COLOR(unread, rgb(0.85f, 0.2f, 0.17f), rgb(0.67f, 0.91f, 0.66f))
VOREZARA_COLOR(highlight, rgb(1, 0.86f, 0.3f, 0.6f), rgb(0.98f, 0.84f, 0.35f, 0.45f))
VOREZARA_COLOR(selection, rgb(0.22f, 0.39f, 0.27f, 0.18f), rgb(0.67f, 0.91f, 0.66f, 0.25f))
VOREZARA_COLOR(link, rgb(0.12f, 0.38f, 0.75f), rgb(0.58f, 0.74f, 0.96f))
VOREZARA_COLOR(line, white(0, 0.12f), white(1, 0.12f))
VOREZARA_COLOR(tint, white(0, 0.04f), white(1, 0.05f))
VOREZARA_COLOR(codeBackground, white(0, 0.05f), white(0, 0.28f))
VOREZARA_COLOR(inlineCode, white(0, 0.06f), white(1, 0.08f))
VOREZARA_COLOR(raised, rgb(0.96f, 0.96f, 0.95f), rgb(0.12f, 0.13f, 0.13f))
VOREZARA_COLOR(popup, rgb(1, 1, 1), rgb(0.1f, 0.11f, 0.11f))
VOREZARA_COLOR(added, rgb(0.18f, 0.55f, 0.25f), rgb(0.67f, 0.91f, 0.66f))
VOREZARA_COLOR(modified, rgb(0.15f, 0.4f, 0.85f), rgb(0.5f, 0.7f, 0.98f))
VOREZARA_COLOR(removed, rgb(0.8f, 0.2f, 0.2f), rgb(0.95f, 0.45f, 0.45f))

#undef VOREZARA_COLOR

} // namespace Palette
