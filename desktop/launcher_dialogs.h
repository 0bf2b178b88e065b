// The launcher's windows, through GTK (opened on first use): the file chooser it shows when
// started without a file, and the dialog that says why a run failed. Texts from outside
// (file names, the player's reason) are shown as valid UTF-8 with control bytes escaped.
//
// With MORAVEL_TRACE set, a failure dialog shown is traced there as one line, as the
// platform traces what a user sees.
#pragma once

#include <optional>
#include <string>

// Opens the display; false when there is none.
bool dialogs_open();

// Asks for a movie (AVI files, or all files); nullopt when the user cancels.
std::optional<std::string> dialogs_choose_movie();

// Shows why playing FILE ("" when there was none) failed, naming LOG ("" without one) and
// offering to open it; returns once the user has closed it.
void dialogs_show_failure(const std::string& file, const std::string& reason,
                          const std::string& log);
