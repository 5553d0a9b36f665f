// The typefaces shipped with the program, registered once from the resources.
#pragma once

#include <QString>

namespace Fonts {
// Registers the bundled files (idempotent) and returns the family names they report.
QString montserrat();
QString jost();
// Chinese texts fall back to this family; fontconfig alone may pick Japanese glyph forms.
inline constexpr char kCjkFallback[] = "Noto Sans CJK SC";
}  // namespace Fonts
