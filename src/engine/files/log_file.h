#pragma once
#include <string>

namespace sonarelo {

// Appends bytes to the file at path in one write, creating it (0644) when
// missing; the file is opened and closed by this call. Failures are silent.
void appendLine(const std::string& path, const std::string& bytes);

}  // namespace sonarelo
