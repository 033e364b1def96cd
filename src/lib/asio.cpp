// Asio's own functions, compiled once here: every other file sees only their declarations
// (ASIO_SEPARATE_COMPILATION, set for the whole project), instead of compiling them again in each translation unit.
#include <asio/impl/src.hpp>
