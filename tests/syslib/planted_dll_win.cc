// Stands in for a DLL that someone dropped next to the executable.
extern "C" __declspec(dllexport) int VelmoraPlanted() { return 42; }
