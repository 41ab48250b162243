#pragma once
// The maker's three web sites: the one place where they are configured.
// Shown in the header (long captions), the footer (short captions) and on
// the last line of the summary after a leveling run.
#include <array>
#include <string_view>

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
