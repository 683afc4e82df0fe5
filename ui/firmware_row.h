// One row of the external firmware list. UI thread only; held by FlasherApp::firmware_files.
#pragma once

#include "ui/bound_value.h"

class QWidget;

struct FirmwareRow {
    QWidget* frame = nullptr; // the row's container; deleting it deletes its five widgets
    BoundFlag use_var;        // the check box
    BoundText file_path;      // the path entry
    BoundText flash_addr;     // the address entry, exactly as typed

    bool in_use() const { return use_var.get() && !file_path.get().isEmpty(); }
};
