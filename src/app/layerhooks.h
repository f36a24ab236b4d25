// The one place where the program installs what the lower layers call up through: each
// layer's routine table (text, base, kelvo/server), the printing lookups, the dialogs and the
// command groups. AppStartup calls them once each, in this order, around the framework start
// (see layerhooks.cpp).
#pragma once

// First of all, before anything reads a settings file: which files are the program's own, so
// that another user's plant is never read as one, and how such a refusal is told.
void InstallOwnFileRules();
// Before the framework start, after the program identity: the layer tables and the printing
// lookups.
void InstallLayerHooks();
// After the framework start: the dialogs switched on (message boxes and the progress form, or
// the console progress), and the program log told of locks another process kept.
void InstallLayerInteraction();
// The interpreter's command groups (registrations, not hooks); no command runs before them.
void InstallCommandGroups();
