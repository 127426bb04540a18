// The plugin's own interface: nothing of the library shows through it.
#pragma once

#include <string>

// The file's document as compact JSON text in UTF-8. Raises what loading raises.
__attribute__((visibility("default"))) std::string CompactJson(const std::string& fileName);
