// The one place where the program installs what the lower layers call up through: the base
// layer's routine table, the family's lookups, the dialogs and the command groups. AppStartup
// calls them once each, in this order, around the framework start (see layerhooks.cpp).
#pragma once

// Before the framework start, after the program identity: the base layer's table and the
// family folder lookup.
void InstallLayerHooks();
// After the framework start: the dialogs (message boxes, progress, session questions, the
// window that owns boxes).
void InstallLayerInteraction();
// The interpreter's command groups (registrations, not hooks); no command runs before them.
void InstallCommandGroups();
