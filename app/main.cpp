#include "shell/StartUp.h"

int main(int argc, char** argv)
{
    return runLumeyard(argc, argv, defaultStartUpHooks());
}
