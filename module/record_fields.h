// Writing into the host's fixed-width text fields.
#pragma once

#include <cstddef>
#include <cstring>

// A text from constant data goes over the whole field: the text, then zero
// bytes to the end.  The text must be shorter than the field.
template <size_t N>
void WriteConstantField(char (&field)[N], const char* text) {
    size_t n = std::strlen(text);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, N - n);
}
