#pragma once
// Shortening a text that names a path to a given width, as Explorer does: the start and
// the last element stay, the middle gives way to an ellipsis ("C:\Usuarios\…\final").
#include <functional>
#include <string>
#include <string_view>

namespace gui {

// Width of a text in pixels, in whatever font the caller draws it.
using MeasureText = std::function<int(std::wstring_view)>;

// `text` itself when it fits `width`; otherwise as much of its start as fits, cut after
// a backslash or slash where one lies past the first, then "…" and the last path element
// (or, when even that is too wide, "…" and as much of the end as fits).
std::wstring ElidePath(std::wstring_view text, int width, const MeasureText& measure);

}  // namespace gui
