#pragma once
// A batch handed out in order: items 0 to count-1 go one at a time through an
// unbuffered hand-off queue to a fixed number of workers, so no item waits in
// a backlog and items start strictly in order.
#include <cstddef>
#include <functional>

namespace sonarelo {

// Starts the workers (all of them, whatever the count), hands out every item,
// and returns once every worker has ended.
void HandOutInOrder(std::size_t count, int workers, const std::function<void(std::size_t)>& work);

// The window's measuring workers for a count of logical processors: half of
// them, at least 1 and at most 4, so the machine stays usable meanwhile.
int workerCount(int logicalProcessors);

// The logical processors this process may run on (its affinity), at least 1.
int usableProcessors();

}  // namespace sonarelo
