// The form a flash address must have before a flash job starts. Pure, any thread.
#pragma once

#include <QString>

// True for "0x" followed by hexadecimal digits (any Unicode decimal digit counts as the digit
// of its value; single underscores may separate digits or follow the prefix) and optional
// trailing white space; false for everything else.
bool validate_flash_address(const QString& address);
