#pragma once
// The widgets other parts of the program read or change. Set once while the
// window is built, in tree order, and never changed afterwards.
#include <array>

namespace gui {
class CheckBox;
class ImageView;
class Label;
class MainWindow;
class NumberEdit;
class ProgressBar;
class PushButton;
class Slider;
class TableView;
}  // namespace gui

extern gui::MainWindow* mainWindow;
extern gui::ImageView* logoView;
extern gui::ImageView* stripView;
extern gui::TableView* tableView;
extern gui::PushButton* addFilesButton;
extern gui::PushButton* addFolderButton;
extern gui::PushButton* removeButton;
extern gui::PushButton* clearButton;
extern gui::Label* countLabel;
extern gui::Slider* volumeSlider;
extern gui::NumberEdit* volumeEdit;
extern gui::Label* lufsLabel;
extern gui::CheckBox* limitCheck;
extern gui::CheckBox* losslessCheck;
extern gui::CheckBox* albumCheck;
extern gui::CheckBox* replaceCheck;
extern gui::PushButton* outDirButton;
extern gui::Label* outLabel;
extern gui::ProgressBar* progressBar;
extern gui::PushButton* levelButton;
extern std::array<gui::PushButton*, 6> presetButtons;
