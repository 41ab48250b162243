#pragma once
// The target volume: the slider's position is the value that counts; the
// number edit and the LUFS label follow it, and the last choice is kept in
// "config.txt" under %AppData%\Sonarelo.
#include <string>

extern bool updatingVolume;

std::string configFile();
double loadVolume();
void saveVolume(double v);
double curVolume();
void updateLufsLabel();
void setVolume(const std::string& source, double v);

// The handlers of the volume controls.
void onSliderChanged(int position);
void onVolumeEditChanged(double value);
void onVolumeEditFinished();
void onPreset(int volume);
