#pragma once
// The target volume: the slider's position is the value that counts; the
// number edit and the LUFS label follow it, and the last choice is kept in
// "config.txt" under %AppData%\Sonarelo.
#include <string>

extern bool updatingTarget;

std::string configFile();
double loadTargetVolume();
void saveTargetVolume(double v);
double targetVolume();
void updateLufsLabel();
void setTargetVolume(const std::string& source, double v);

// The handlers of the volume controls.
void onSliderChanged(int position);
void onVolumeEditChanged(double value);
void onVolumeEditFinished();
void onPreset(int volume);
