// Compiles the precompiled headers of cmake/VekPch.cmake. The test headers'
// host is an executable (tests are built -fPIE), hence the empty main; no
// other target links this file.
int main() { return 0; }
