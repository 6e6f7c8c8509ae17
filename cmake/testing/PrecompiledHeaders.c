/* The C half of the program that owns the test programs' precompiled headers. */
typedef int lumeyard_test_pch_unit;
