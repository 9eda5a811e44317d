// json_lines [FIELD...] < LINES: every line must be one JSON object (valid
// UTF-8 included); prints, per line, the fields asked for, tab-separated
// (strings as they are, other values as JSON, "-" for a missing field).
// Exit status 1 at the first line that is no JSON object.
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
    std::string line;
    for (int number = 1; std::getline(std::cin, line); ++number) {
        nlohmann::json object;
        try {
            object = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception& e) {
            std::cerr << "line " << number << " is no JSON: " << e.what() << "\n" << line << "\n";
            return 1;
        }
        if (!object.is_object()) {
            std::cerr << "line " << number << " is no JSON object\n";
            return 1;
        }
        for (int i = 1; i < argc; ++i) {
            const nlohmann::json* value = &object;
            for (const char* key = argv[i]; value != nullptr && *key;) {
                const std::string part(key, key + std::strcspn(key, "."));
                value = value->is_object() && value->contains(part) ? &(*value)[part] : nullptr;
                key += part.size() + (key[part.size()] == '.' ? 1 : 0);
            }
            if (i > 1) std::cout << '\t';
            if (value == nullptr)
                std::cout << '-';
            else if (value->is_string())
                std::cout << value->get<std::string>();
            else
                std::cout << value->dump();
        }
        if (argc > 1) std::cout << '\n';
    }
    return 0;
}
