#pragma once
#include "gui/image.h"

// The 600 x 4 gradient under the header, from the links' blue (0, 98, 226)
// at the left to red (230, 25, 40) at the right.
gui::Image makeStripImage();
