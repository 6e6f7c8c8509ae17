// Plug-ins linked into the test program, standing for the program's built-in ones: keys
// "quovera.Lumeyard.AboutDialogPlugin" (a dialog), "quovera.Lumeyard.LoggerPlugin" (a dock) and
// "quovera.Lumeyard.ModuleTreePlugin" (a dock and a tool bar). One file each, as each carries
// its own metadata.
#pragma once

// Live objects of the built-in log window stand-in, so a test sees when the manager deletes it.
int builtInLoggerPluginsAlive();
