// Data/ of the program folder, the user-data folder: there from the start where the program log
// goes into it, else made when a file is first written in it (or copied or moved to its name),
// so that the commands find it as though it had always been there.
#pragma once

// Once the log's settings are loaded. A run that does not hold its program folder (a processor
// made elsewhere, a test) works by the names and makes nothing.
void PrepareDataFolder();
