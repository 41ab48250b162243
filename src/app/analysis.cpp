#include "app/analysis.h"

// Measuring in the background arrives with the analysis workers; until then
// new items stay in their waiting state.
void startAnalysis(std::vector<ItemRef> /*batch*/) {}
