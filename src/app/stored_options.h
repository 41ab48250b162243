#pragma once
// The options the window remembers besides the volume, in "opciones.txt"
// beside the stored volume: one "name=value" line each. The stored-volume
// file itself keeps holding the number alone, so that every version reads it.
#include <string>

// The file's path; empty when there is no configuration folder.
std::string optionsFile();

// "MP3 y MP4 sin recodificar": off unless the file says "sin-recodificar=1".
bool loadLosslessMp3();
// Writes the file anew; failures are silent, as for the volume.
void saveLosslessMp3(bool on);
