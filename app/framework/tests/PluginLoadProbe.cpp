// Loads the plug-ins that belong to the application folder given, and nothing else, then ends
// them and writes the settings as the program does at its end: a plug-in file may end this
// process, as it would end the program.
#include <cstdio>

#include "framework/PluginManager.h"
#include "framework/Settings.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_load_probe <application folder>\n");
        return 2;
    }
    {
        const liblumeyard::PluginManager manager(QString::fromLocal8Bit(argv[1]));
    }
    return Settings::instance().sync() ? 0 : 1;
}
