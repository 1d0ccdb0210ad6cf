// Nothing of its own: the target it belongs to compiles GoogleTest's header
// once, for every test program to use (tests/CMakeLists.txt).
