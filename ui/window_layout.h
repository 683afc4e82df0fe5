// The window's widgets and their places: one fixed-size window, from the title at the top to
// the status line at the bottom. UI thread only.
#pragma once

#include "ui/bound_value.h"

#include <QString>

class FirmwareList;
class FirmwareSourceBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class RootWindow;

// What the layout ties its controls to.
struct WindowValues {
    BoundText chip_type;     // the chip drop-down
    BoundText baud_rate;     // the baud rate drop-down
    BoundText firmware_mode; // the firmware source radio buttons
    BoundText status;        // the status line
    // The built-in image, when one was found: its panel shows the file's size. Empty: the
    // window has no built-in image panel.
    QString builtin_image_path;
};

// The widgets that the application connects to and changes later.
struct WindowWidgets {
    QComboBox* chip_combo = nullptr;
    QComboBox* baud_combo = nullptr;
    FirmwareSourceBox* mode_frame = nullptr;
    QGroupBox* file_frame = nullptr;
    QPushButton* add_button = nullptr;
    FirmwareList* firmware_files_frame = nullptr; // empty: the application adds the rows
    QGroupBox* default_info_frame = nullptr;      // null without a built-in image
    QPushButton* flash_button = nullptr;
    QPushButton* erase_button = nullptr;
    QPlainTextEdit* output_text = nullptr;
    QProgressBar* progress = nullptr;
};

// Builds every widget of the window inside `root`, as its content with the log pane, and ties
// the controls to `values`. The firmware source box is left without radio buttons and the list
// without rows; nothing is connected to a handler.
WindowWidgets build_window(RootWindow* root, const WindowValues& values);
