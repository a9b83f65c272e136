// The set-up step: data folder, library file, AppState, the window "main",
// the restore thread and the first scan, in that order. It stands above the
// shell, the services and the state it builds; main hands it to the shell.
#pragma once

#include <string>

#include "app/shell/config.h"
#include "app/shell/shell.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

// Tells the user on standard error that data cannot be saved: "Vellumtide
// cannot save its data: " and `problem`.
void report_cannot_save(const std::string& problem);

// Runs once on the UI thread when the event loop is ready. Any error is fatal
// to the program ("Failed to setup app: " + the text). A SetupStep.
glyphbase::Status setup_app(ShellHost& shell, const AppConfig& config);

}  // namespace vellumtide
