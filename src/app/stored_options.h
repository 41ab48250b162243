#pragma once
// The options the window remembers besides the volume, in "opciones.txt"
// beside the stored volume: one "name=value" line each. The stored-volume
// file itself keeps holding the number alone, so that every version reads it.
#include <string>

// The file's path; empty when there is no configuration folder.
std::string optionsFile();

// Each box is off unless the file says "<name>=1".
struct StoredOptions {
  bool exactSteps = false;  // "MP3 y MP4 sin recodificar": "sin-recodificar"
  bool byAlbum = false;     // "Nivelar por álbum": "por-album"
};

StoredOptions loadOptions();
// Writes the file anew; failures are silent, as for the volume.
void saveOptions(const StoredOptions& options);
