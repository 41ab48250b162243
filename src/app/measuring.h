#pragma once
// Measuring newly listed files in the background: one batch per addFiles
// call, a coordinator handing the items in list order to 1 to 4 workers.
#include <string>
#include <vector>

#include "app/file_list.h"

// One batch, on its own background task: waits for batchMu, measures every
// item with the FFmpeg program ffmpeg, releases it.
void measureItems(const std::string& ffmpeg, std::vector<ItemRef> batch);
// Measures one item and writes the outcome into it (a worker's step).
void measureOne(const std::string& ffmpeg, const ItemRef& it);

// Starts measureItems with the FFmpeg the start-up located on a new
// background task and returns at once.
void startMeasuring(std::vector<ItemRef> batch);
