#pragma once
// The window names the maker's sites without the engine's namespace.
#include "engine/sites.h"

using sonarelo::Site;
using sonarelo::sites;
