// A library for the stand-in audio engine process to load under the effect's and engine's names.
extern "C" __declspec(dllexport) int binding_dummy_module() { return 1; }
