#pragma once
// The handlers that the window's events call.
#include <functional>
#include <string>

#include "gui/widget.h"

// Volume controls.
void onSliderChanged(int position);
void onVolumeEditChanged(double value);
void onVolumeEditFinished();
void onPreset(int volume);

// Files, folders and the output folder.
void chooseFiles();
void chooseFolderToAdd();
// Asks for the output folder; sets outDir and outLabel when one is chosen.
void chooseOutDir();
void onReplaceChanged();
void onOutDirButton();

// "NIVELAR TODO", and "DETENER" while a run is going.
void startProcess();
void onLevelButton();

// Opens address with the shell ("open"); the result is not looked at.
void openURL(const std::string& address);
// The mouse-up handler of a link label: opens address whatever the button.
std::function<void(const gui::MouseEvent&)> webLink(const std::string& address);
