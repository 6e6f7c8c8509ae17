// The program that owns the test programs' precompiled headers: nothing of its own to compile.
