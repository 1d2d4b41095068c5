#pragma once
// Every service the program resolves by interface. Each is made on first use from the
// container, so the order here only groups them by layer.

namespace qv {

class ISettings;
class TContainer;

void RegisterProgramServices(TContainer& container);

// The data manager's information texts (an essential file it cannot have) in an
// information box while a GUI application runs, in the log otherwise. Installed
// before any data manager is made.
void InstallInformationPrompt();

// At start: removes what saves killed half way left in the data folders and the
// settings folder; gives how many temporary files went.
int RemoveAbandonedSavesAtStart(ISettings& settings);

} // namespace qv
