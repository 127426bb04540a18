// Writes the example program that a public header shows in its comments to a source file, so
// that the example the reader sees is the code that is compiled and run.
//
// In the header, an example starts with the line "// Example: <name>" and goes on with lines
// "//   <code>" (the code, indented by three blanks after the slashes) and empty comment lines
// "//"; the first other line ends it.
//
//   extract_example HEADER NAME OUTPUT
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: extract_example HEADER NAME OUTPUT\n";
        return 2;
    }
    const std::string header = argv[1];
    const std::string start = std::string("// Example: ") + argv[2];
    std::ifstream in(header);
    if (!in) {
        std::cerr << header << ": cannot be read\n";
        return 1;
    }
    std::vector<std::string> code;
    size_t firstLine = 0;
    bool inside = false;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!inside) {
            if (line == start) {
                if (firstLine) {
                    std::cerr << header << ":" << number << ": a second example " << argv[2] << "\n";
                    return 1;
                }
                inside = true;
                firstLine = number + 1;
            }
            continue;
        }
        if (line == "//")
            code.emplace_back();
        else if (line.rfind("//   ", 0) == 0)
            code.push_back(line.substr(5));
        else
            inside = false;
    }
    while (!code.empty() && code.back().empty())
        code.pop_back();
    if (code.empty()) {
        std::cerr << header << ": no example " << argv[2] << "\n";
        return 1;
    }
    std::ofstream out(argv[3]);
    // Errors in the example point at the header's lines.
    out << "#line " << firstLine << " \"" << header << "\"\n";
    for (const std::string& c : code)
        out << c << "\n";
    return out ? 0 : 1;
}
