#include "core/fatal_causes.h"

#include <array>

namespace {

struct CauseLine {
    QStringView fragment; // as esptool words it, case-sensitive
    FatalCause cause;
};

// How esptool v4.12.0 and v5.3.1 name a fatal cause other than the device's reach, built from
// their sources (the files and lines of the released packages, esptool/...). Each fragment
// stands in a line that the output filter passes: esptool prints a FatalError as
// "A fatal error occurred: {message}" (v4 __init__.py _main, v5 __init__.py _main), whose
// first line holds "error"; v4 prints a rejected argument in argparse's one line
// "{prog}: error: {message}"; v5 prints it in rich-click's framed box, whose title is "Error"
// and whose sides the filter passes. The fragments are tried in this order and the first that
// the log holds decides, so the narrower forms of a message come before the general ones.
constexpr std::array cause_lines{
    // An image file that cannot be opened: the OSError text after the argument's name.
    // v4 __init__.py:1349 (AddrFilenamePairAction: argparse.ArgumentError(self, e));
    // v5 cli_util.py:247 (AddrFilenamePairType: click.BadParameter(str(e))).
    CauseLine{u"<address> <filename>: [Errno", FatalCause::FileError},
    CauseLine{u"<address> <filename>...': [Errno", FatalCause::FileError},

    // v4 cmds.py:527, v5 cmds.py:1182 (write_flash): "... will not fit in N bytes of flash."
    CauseLine{u" will not fit in ", FatalCause::ImageTooLarge},

    // v4 __init__.py:1371 (AddrFilenamePairAction), v5 cli_util.py:265 (AddrFilenamePairType).
    CauseLine{u"Detected overlap at address", FatalCause::Overlap},

    // The chip answered a flash or erase command with a failure: check_command's
    // "Failed to {operation}" (v4 loader.py:536, v5 loader.py:636).
    // v4 loader.py:1016, v5 loader.py:1121 (flash_begin).
    CauseLine{u"Failed to enter Flash download mode", FatalCause::WriteRefused},
    CauseLine{u"Failed to enter flash download mode", FatalCause::WriteRefused},
    // v4 loader.py:1028, v5 loader.py:1137 (flash_block: "write [encrypted ]to target ...").
    CauseLine{u"to target Flash after seq", FatalCause::WriteRefused},
    CauseLine{u"to target flash after seq", FatalCause::WriteRefused},
    // v4 loader.py:1053, v5 loader.py:1158 (flash_finish).
    CauseLine{u"Failed to leave Flash mode", FatalCause::WriteRefused},
    CauseLine{u"Failed to leave flash download mode", FatalCause::WriteRefused},
    // v4 loader.py:1303, 1319, 1344; v5 loader.py:1477, 1493, 1518 (flash_defl_*).
    CauseLine{u"Failed to enter compressed flash mode", FatalCause::WriteRefused},
    CauseLine{u"Failed to write compressed data to flash after seq", FatalCause::WriteRefused},
    CauseLine{u"Failed to leave compressed flash mode", FatalCause::WriteRefused},
    // v4 loader.py:1383, 1390; v5 loader.py:1562, 1569 (erase_flash, erase_region).
    CauseLine{u"Failed to erase flash", FatalCause::WriteRefused},
    CauseLine{u"Failed to erase region", FatalCause::WriteRefused},
    // v4 cmds.py:753, v5 cmds.py:1571 (write_flash: the flash does not hold what was sent).
    CauseLine{u"MD5 of file does not match data in flash", FatalCause::WriteRefused},
    // esptool refuses to write or erase for the chip's security state or the image's header.
    // v4 cmds.py:371, v5 cmds.py:988 (Secure Boot, write_flash).
    CauseLine{u"writing to flash regions < 0x8000 is disabled", FatalCause::WriteRefused},
    // v5 cmds.py:1003 (flash encryption with the key manager, write_flash).
    CauseLine{u"writing to flash region 0x0-0x2000 is disabled", FatalCause::WriteRefused},
    // v4 cmds.py:486, 498; v5 cmds.py:1140, 1153 (flash encryption, write_flash): the first
    // line of a message of several lines.
    CauseLine{u"Detected flash encryption and secure download mode enabled",
              FatalCause::WriteRefused},
    CauseLine{u"Detected flash encryption enabled and download manual encrypt disabled",
              FatalCause::WriteRefused},
    // v4 cmds.py:1252, 1282; v5 cmds.py:1913, 2013 (erase_flash, erase_region).
    CauseLine{u"erasing flash is disabled", FatalCause::WriteRefused},
    // An image for another chip, or for another chip revision: v4 cmds.py:387, 416, 429
    // ("Use --force to flash anyway."), v5 cmds.py:1020, 1050, 1064 ("Use the force argument
    // to flash anyway.").
    CauseLine{u"to flash anyway.", FatalCause::WriteRefused},

    // The command line rejected. v4: argparse's "{prog}: error: ", prog "esptool" (v4
    // __init__.py:108) and its commands "write_flash" (:329) and "erase_flash" (:610).
    CauseLine{u"esptool: error: ", FatalCause::OptionRejected},
    CauseLine{u"esptool write_flash: error: ", FatalCause::OptionRejected},
    CauseLine{u"esptool erase_flash: error: ", FatalCause::OptionRejected},
    // v5: click's usage errors (an unknown option or choice, click.BadParameter from
    // cli_util.py) in rich-click's box titled "Error"; drawn in ASCII when the output's
    // encoding is not UTF-8 (a Windows code page).
    CauseLine{u"╭─ Error ─", FatalCause::OptionRejected},
    CauseLine{u"+- Error -", FatalCause::OptionRejected},
};

} // namespace

std::optional<FatalCause> fatal_cause(const QString& log_text) {
    for (const CauseLine& line : cause_lines) {
        if (log_text.contains(line.fragment))
            return line.cause;
    }
    return std::nullopt;
}
