// A shared library that exports no plugMain: what a host must refuse as a plugin.
extern "C" __attribute__((visibility("default"))) int fxNotAPlugin() { return 1; }
