#pragma once
// Shortest round-trip float text in the layout the records use: "3.0",
// "100000.0", "1e16", "1.5e-7", "0.0001".
#include <string>

namespace brinvalk::core::json {

void append_f64(std::string& out, double v);  // finite values only
void append_f32(std::string& out, float v);   // finite values only
std::string format_f64(double v);             // "NaN", "inf", "-inf" when not finite
// The same digits without an exponent, as reader messages show a number met:
// "10000000000000000.0", "0.00000015".
std::string format_f64_plain(double v);       // "NaN", "inf", "-inf" when not finite

}  // namespace brinvalk::core::json
