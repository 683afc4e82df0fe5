// The built-in image and the firmware source that chooses it. Pure, any thread.
//
// The built-in MicroPython image ships in the resource directory, is offered only for its own
// chip and only when it was found at start-up, and is always written at the same address.
#pragma once

#include <QString>
#include <QStringView>

namespace builtin_image {
inline constexpr QStringView chip = u"esp32c5";
inline constexpr QStringView file_name = u"ESP32-C5_mpy.bin";
inline constexpr QStringView address = u"0x2000";
} // namespace builtin_image

// The two values of the firmware source.
namespace firmware_source {
inline constexpr QStringView builtin = u"default";
inline constexpr QStringView external = u"external";
} // namespace firmware_source

// Whether the built-in image is offered while `chip` is selected.
inline bool builtin_image_offered(QStringView chip, bool image_found) {
    return image_found && chip == builtin_image::chip;
}

// Whether a flash job writes the built-in image: the source chooses it while it is offered.
inline bool builtin_image_is_source(QStringView source, QStringView chip, bool image_found) {
    return source == firmware_source::builtin && builtin_image_offered(chip, image_found);
}
