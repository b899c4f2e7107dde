#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The fuzz targets' bodies: each takes any bytes and must neither crash, hang nor trip a
// sanitizer. An Error (the program's own failure report) is an expected outcome and caught
// inside; any other exception escapes and counts as a finding. The libFuzzer entry points
// and the regression test of the ordinary build both call these.
namespace tessaly::fuzz {

using Bytes = std::span<const std::uint8_t>;

// Platform answers read into records, and the records laid out on a badge.
// First byte: which answer (login, app id, events, participants, tickets, theme).
void platformAnswer(Bytes data);
// A text frame from the print service, read as the client reads it.
void qzReply(Bytes data);
// Picture bytes prepared for a badge and written into a PDF.
// First byte: PNG, JPEG, or either turned black and white.
void picture(Bytes data);
// A settings file (badge settings, onboarding, language, legacy session), the stored session
// text, or a badge job file. First byte: which.
void settings(Bytes data);
// "config.json" in a configuration directory.
void config(Bytes data);
// Text fitting: the first bytes choose the box, the rest is the UTF-8 text.
void textFit(Bytes data);

struct Target {
    std::string_view name;
    void (*run)(Bytes);
};
// Every target, by the name its corpus and regression folders have.
std::span<const Target> targets();

} // namespace tessaly::fuzz
