// The layout of a recorded tool transcript (tests/data): comment lines, "# exit code: N" among
// them, then the marker line, then the tool's output byte for byte. Standard C++ alone, so that
// the stand-in tool that plays a transcript and the tests that read one share this reader.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace transcript_format {

inline constexpr std::string_view marker = "# ---- exact output follows ----\n";
inline constexpr std::string_view exit_code_key = "# exit code: ";

// The tool's output: what follows the marker line; nothing when the text has no marker.
inline std::optional<std::string_view> output(std::string_view text) {
    const auto at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    return text.substr(at + marker.size());
}

// The exit code that the comment lines before the marker name; nothing when they name none.
inline std::optional<int> exit_code(std::string_view text) {
    const auto end = text.find(marker);
    const std::string_view header = text.substr(0, end);
    for (std::size_t at = 0; at < header.size();) {
        auto line_end = header.find('\n', at);
        if (line_end == std::string_view::npos)
            line_end = header.size();
        const std::string_view line = header.substr(at, line_end - at);
        if (line.substr(0, exit_code_key.size()) == exit_code_key) {
            const std::string_view digits = line.substr(exit_code_key.size());
            int code = 0;
            const auto [next, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code);
            if (error == std::errc())
                return code;
        }
        at = line_end + 1;
    }
    return std::nullopt;
}

} // namespace transcript_format
