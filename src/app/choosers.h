#pragma once
// The dialogs that add files and folders to the list, the choice of where
// leveled files go (the output folder and the replace box), and the line that
// tells it. GUI thread only.
#include <string>

#include "app/choices.h"

// "Agregar archivos": the open-file dialog; the chosen files go to addFiles.
void chooseFiles();
// "Agregar carpeta": the folder browser; the chosen folder goes to addFiles.
void chooseFolderToAdd();
// Asks for the output folder; sets outDir and outLabel when one is chosen.
void chooseOutDir();
// The output folder's button: chooseOutDir (not while busy), then the replace
// box is unchecked whatever the answer.
void onOutDirButton();
// The replace box changed: outLabel says where the files will go.
void onReplaceChanged();
