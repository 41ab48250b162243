#pragma once
#include <vector>

#include "app/file_list.h"

// Starts measuring a batch of newly listed items in the background and
// returns at once.
void startAnalysis(std::vector<ItemRef> batch);
