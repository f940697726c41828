/* A shared object for the module-loading tests: one function, one variable. */
__attribute__((visibility("default"))) int zan_test_module_answer(void) { return 42; }

__attribute__((visibility("default"))) int zan_test_module_value = 7;
