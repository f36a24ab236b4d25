// The settings of the XML routines: section "XML" of "qzxml.ini" in the user-data settings
// folder, read once at program start before any XML work.
#pragma once

// Reads "options" (default empty), "NodePathSeparator" ("\"), "NodePathParamSepar" ("|") and
// "NodePathParamAttribSepar" (";") into the process-wide XML settings; nothing is written
// back. A missing or empty value keeps the default.
void LoadQZXMLSettings();
