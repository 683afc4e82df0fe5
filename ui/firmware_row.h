// One row of the external firmware list. UI thread only; held by FirmwareList.
#pragma once

#include "ui/bound_value.h"

class QWidget;

struct FirmwareRow {
    QWidget* frame = nullptr; // the row's container; deleting it deletes its five widgets
    BoundFlag use_var;        // the check box
    BoundText file_path;      // the path entry
    BoundText flash_addr;     // the address entry, exactly as typed
};
