#pragma once
// The maker's three web sites: the one place where they are configured.
// The window shows them in its header (long captions) and footer (short
// captions); both front ends end the summary of a leveling run with them.
#include <array>
#include <string_view>

namespace sonarelo {

struct Site {
  std::string_view longCaption;   // the address in its longer displayed form
  std::string_view shortCaption;  // the bare host name
  std::string_view url;           // what a click opens
};

inline constexpr std::array<Site, 3> sites = {{
    {"www.valtrena.example", "valtrena.example", "https://www.valtrena.example/"},
    {"sonarelo.valtrena.example", "sonarelo.example", "https://sonarelo.valtrena.example/"},
    {"ayuda.valtrena.example", "ayuda.example", "https://ayuda.valtrena.example/"},
}};

}  // namespace sonarelo
