#pragma once

#include <string>
#include <vector>

// The text form of a list of values: '{1, 2, 3}' (quotes included). Floats
// and doubles use "%f", integers "%i", booleans "true" and "false".
std::string value_list_to_string(const std::vector<float>& values);
std::string value_list_to_string(const std::vector<double>& values);
std::string value_list_to_string(const std::vector<int>& values);
std::string value_list_to_string(const std::vector<bool>& values);

// Delete every space from `text` (the caller's string changes), then convert
// the comma-separated pieces between the first "{" and the following "}",
// appending to `out`. Text without "{" leaves `out` unchanged.
void parse_int_list(std::string& text, std::vector<int>& out);
void parse_float_list(std::string& text, std::vector<float>& out);
