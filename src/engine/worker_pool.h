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

}  // namespace sonarelo
