#pragma once
// Building a Windows command line that the C runtime (and CommandLineToArgvW)
// splits back into exactly the given arguments. Pure text, testable anywhere.
#include <string>
#include <string_view>
#include <vector>

namespace sonarelo {

// One argument quoted by the C runtime's rules: left alone when it is not
// empty and holds no blank, tab, line break or quote; otherwise enclosed in
// quotes, with every quote escaped and the backslashes before a quote or the
// closing quote doubled.
std::string quoteArg(std::string_view arg);

// The program followed by the arguments, each quoted, separated by one blank.
std::string buildCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace sonarelo
