/* A shared library with the producer file suffix but none of the GenTL functions. */
__attribute__((visibility("default"))) int kestrel_test_not_a_producer(void)
{
    return 42;
}
