#pragma once
// A batch handed out in order: items 0 to count-1 go one at a time through an
// unbuffered hand-off queue to a fixed number of workers, so no item waits in
// a backlog and items start strictly in order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sonarelo {

// Starts the workers (all of them, whatever the count), hands out every item,
// and returns once every worker has ended.
void HandOutInOrder(std::size_t count, int workers, const std::function<void(std::size_t)>& work);

// The order in which to hand out a batch so that it ends soonest: the largest
// items first (the largest started last would keep one worker busy alone at
// the end), ties in list order. Items of one group (group[i] names it; items
// with equal values share it) keep their list order among themselves: the
// group's places in that order go to its members in list order, so an item
// that waits for an earlier one of its group is never handed out before it.
std::vector<std::size_t> LargestFirst(const std::vector<std::uint64_t>& sizes,
                                      const std::vector<std::size_t>& group);

// LargestFirst for files, by their sizes on disk (a file that cannot be read
// counts as empty); with no groups given, every file is a group of its own.
std::vector<std::size_t> LargestFilesFirst(const std::vector<std::string>& paths,
                                           std::vector<std::size_t> group = {});

// The window's measuring workers for a count of logical processors: half of
// them, at least 1 and at most 4, so the machine stays usable meanwhile.
int workerCount(int logicalProcessors);

// The logical processors this process may run on (its affinity), at least 1.
int usableProcessors();

// The logical processors this process may use, as counted at program start
// (usableProcessors then), unless a test set another count.
int logicalProcessors();
// For tests: the count that logicalProcessors gives from now on (0 counts again).
void setLogicalProcessorsForTests(int count);

}  // namespace sonarelo
