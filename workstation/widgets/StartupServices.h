#pragma once
// The program-wide services the folders offer, installed once at start-up.

namespace ws {

// Installs, after the QApplication exists: the translation of widgets and of Qt's standard texts, the
// zip component's progress form and questions, the printer's paper list, the report designer window,
// and windows that fit the screen they show on.
void installApplicationServices();

// Every folder's table of resource strings, once each, as the program does at start-up.
void registerAllResourceStrings();

} // namespace ws
